// amulet-exhaustive: the true worst case of the search in the bench's slot.
//
// The bench samples 1000 of the grid's 10,000 cells, so it misses a search's single worst cell
// nine times in ten. This runs the search against every cell instead, each hidden the way the
// bench hides it, in child processes that contain crashes and hangs, and learns every question
// and answer at the compass's door rather than from anything printed. `--cell ROW COL` replays
// one cell; with `--debug`, with the compass's narration and pauses.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

#include <CLI/CLI.hpp>

#include "judge/placement.h"
#include "judge/sweep.h"
#include "report/heatmap.h"
#include "report/region.h"
#include "report/report.h"
#include "report/result_json.h"
#include "report/summary.h"
#include "report/svg.h"

namespace {

using namespace amulet;

// What the command line asks for.
struct Options {
    std::vector<int> cell; // ROW COL when one cell is replayed
    bool debug = false;
    bool trace = false;
    bool map = false;
    std::string json;
    std::string svg;
    Limits limits;
};

// Shows which cell the sweep is on, on a terminal only.
void showProgress(Cell current, int done)
{
    std::cerr << "\rcell " << cellText(current) << ", " << done << "/" << kCells << " done\033[K"
              << std::flush;
}

// Writes text to a file; false, with a message, when it cannot.
bool writeFile(const std::string& path, const std::string& text)
{
    std::ofstream file(path);
    file << text;
    file.close();
    if (!file) {
        std::cerr << "amulet-exhaustive: could not write " << path << '\n';
    }
    return static_cast<bool>(file);
}

// The heat map, when asked for or when standard output is a terminal.
void showMap(const Options& options, const SweepResult& sweep)
{
    const bool terminal = isatty(STDOUT_FILENO) == 1;
    if (options.map || terminal) {
        std::cout << heatMap(sweep,
                             chooseMapStyle(terminal, std::getenv("NO_COLOR"), std::getenv("COLORTERM")))
                  << '\n';
    }
}

// Runs the search against every cell and reports; the exit status.
int evaluateAll(const Options& options, const std::string& program)
{
    const bool terminal = isatty(STDERR_FILENO) == 1;
    const SweepResult sweep =
        sweepAll(seedsForEveryCell(), options.limits, terminal ? Progress(showProgress) : Progress());
    if (terminal) {
        std::cerr << "\r\033[K" << std::flush;
    }
    // The files first and the map next, so that the report ends the output with its verdict.
    const bool written = (options.json.empty() || writeFile(options.json, toJson(sweep).dump(1) + "\n")) &&
                         (options.svg.empty() || writeFile(options.svg, heatMapSvg(sweep, "findAmulet")));
    showMap(options, sweep);
    writeReport(std::cout, sweep, program);
    return summarize(sweep).sound && written ? EXIT_SUCCESS : EXIT_FAILURE;
}

// Replays the search at one cell, its compass lines shown as they come; the exit status.
int replay(const Options& options)
{
    const Cell cell{options.cell.at(0), options.cell.at(1)};
    const unsigned seed = seedsForEveryCell().at(indexOf(cell));
    std::cout << "Replaying " << cellText(cell) << " (seed " << seed << ")"
              << (options.debug ? " in debug mode" : "") << std::endl;
    Trace trace;
    const auto step = [&trace](Cell asked, int answer) {
        std::cout << trace.step(asked, answer) << std::endl;
    };
    const auto close = [&trace] { std::cout << trace.closing() << std::endl; };
    const CellResult r = options.trace ? replayOne(cell, seed, options.debug, options.limits, step, close)
                                       : replayOne(cell, seed, options.debug, options.limits);
    std::cout << '\n' << cellText(cell) << ": " << describe(r, options.limits.timeLimitSeconds) << std::endl;
    return isSound(r) ? EXIT_SUCCESS : EXIT_FAILURE;
}

// Reads the options and runs; the exit status.
int runTool(int argc, char** argv)
{
    CLI::App app("The search in findAmulet against every cell of the grid, or one cell replayed.",
                 "amulet-exhaustive");
    Options options;
    app.add_option("--cell", options.cell, "Replay the search at one cell")
        ->expected(2)
        ->type_name("ROW COL")
        ->check(CLI::Range(0, kGridSize - 1));
    app.add_flag("--debug", options.debug, "With --cell: the compass narrates and pauses")->needs("--cell");
    app.add_flag("--trace", options.trace, "With --cell: the region still possible after each question")
        ->needs("--cell");
    app.add_flag("--map", options.map, "Draw the heat map of questions per cell, even when not on a terminal")
        ->excludes("--cell");
    app.add_option("--svg", options.svg, "Also write the heat map as an SVG picture")
        ->type_name("FILE")
        ->excludes("--cell");
    app.add_option("--time-limit", options.limits.timeLimitSeconds, "Stop a trial after this long")
        ->type_name("SECONDS")
        ->check(CLI::Range(0.001, 3600.0))
        ->capture_default_str();
    app.add_option("--memory-limit", options.limits.memoryLimitMiB, "The search's memory, 0 for no limit")
        ->type_name("MIB")
        ->check(CLI::Range(0L, 1L << 20))
        ->capture_default_str();
    app.add_option("--json", options.json, "Also write the result as JSON")
        ->type_name("FILE")
        ->excludes("--cell");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help();
        return EXIT_SUCCESS;
    } catch (const CLI::ParseError& e) {
        std::cerr << "amulet-exhaustive: " << e.what() << "\nRun with --help for more information.\n";
        return 2;
    }
    const int status = options.cell.empty() ? evaluateAll(options, argv[0]) : replay(options);
    if (!std::cout.flush()) {
        std::cerr << "amulet-exhaustive: could not write the report to standard output" << std::endl;
        return EXIT_FAILURE;
    }
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        return runTool(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "amulet-exhaustive: " << e.what() << std::endl;
        return EXIT_FAILURE;
    }
}
