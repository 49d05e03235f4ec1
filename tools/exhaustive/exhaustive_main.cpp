// amulet-exhaustive: the true worst case of the search in the bench's slot.
//
// The bench samples 1000 of the grid's 10,000 cells, so it misses a search's single worst cell
// nine times in ten. This runs the search against every cell instead, each hidden the way the
// bench hides it. It is the judge: the search runs in a sealed process of its own (the program
// beside this one, named like it with "-search" after), which asks every question over a channel;
// the hidden cell, the order of the cells and every count stay here, and crashes and hangs are
// contained. `--cell ROW COL` replays one cell; with `--debug`, with the compass's narration and
// pauses.
#include <array>
#include <chrono>
#include <climits>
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
    std::string search;   // the search's program
    std::string replayAs; // how the commands that the report prints name this program
    Limits limits;
};

// The search's program that this judge runs by default: the one beside it, named like it with
// "-search" after.
std::string searchBesideThis(const char* argv0)
{
    std::array<char, PATH_MAX> self{};
    const ssize_t n = readlink("/proc/self/exe", self.data(), self.size() - 1);
    return (n > 0 ? std::string(self.data(), static_cast<std::size_t>(n)) : std::string(argv0)) + "-search";
}

// The judge never runs the search itself: a call of compass in this process (from a global of the
// bench's file, say) is a fault of the bench, and ends the program with a message.
[[noreturn]] void compassInTheJudge()
{
    std::cerr << "amulet-exhaustive: compass was called outside a trial, by the bench's own code"
              << std::endl;
    std::_Exit(EXIT_FAILURE);
}

// Shows which cell the sweep is on, in place on a terminal.
void showProgress(Cell current, int done)
{
    std::cerr << "\rcell " << cellText(current) << ", " << done << "/" << kCells << " done\033[K"
              << std::flush;
}

// Off a terminal (a log, a pipe): a line now and then, so that a long sweep is never silent for
// more than a few seconds.
void logProgress(Cell current, int done)
{
    constexpr std::chrono::seconds kBetweenLines{4};
    static auto last = std::chrono::steady_clock::now();
    const auto now = std::chrono::steady_clock::now();
    if (now - last >= kBetweenLines) {
        last = now;
        std::cerr << "amulet-exhaustive: " << done << " of " << kCells << " cells done, now at "
                  << cellText(current) << std::endl;
    }
}

// Writes text to a file ("-": standard output); false, with a message, when it cannot.
bool writeFile(const std::string& path, const std::string& text)
{
    if (path == "-") {
        std::cout << text << '\n';
        return static_cast<bool>(std::cout.flush());
    }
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
    const SweepResult sweep = sweepAll(options.search, seedsForEveryCell(), options.limits,
                                       terminal ? Progress(showProgress) : Progress(logProgress));
    if (terminal) {
        std::cerr << "\r\033[K" << std::flush;
    }
    // The files first and the map next, so that the report ends the output with its verdict;
    // with --json -, the JSON alone.
    const auto json = [&sweep, &options] {
        return options.json == "-" ? sweepJson(sweep, -1) : sweepJson(sweep, 1) + "\n";
    };
    const bool written = (options.json.empty() || writeFile(options.json, json())) &&
                         (options.svg.empty() || writeFile(options.svg, heatMapSvg(sweep, "findAmulet")));
    if (options.json != "-") {
        showMap(options, sweep);
        writeReport(std::cout, sweep, program);
    }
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
    TraceFolder folder;
    const auto step = [&trace, &folder](Cell asked, int answer) {
        if (const std::string line = folder.next(trace.step(asked, answer), asked, answer); !line.empty()) {
            std::cout << line << std::endl;
        }
    };
    // A run that this question ends is told before the compass's own lines for it.
    const auto before = [&folder](Cell asked, bool decisive) {
        if (const std::string told = folder.before(asked, decisive); !told.empty()) {
            std::cout << told << std::endl;
        }
    };
    const auto close = [&trace] { std::cout << trace.closing() << std::endl; };
    const Replay replay = replayOne(options.search, cell, seed, options.debug, options.limits,
                                    options.trace ? QuestionHook(step) : QuestionHook(),
                                    options.trace ? AskHook(before) : AskHook());
    const CellResult& r = replay.result;
    if (const std::string rest = folder.end(); !rest.empty()) {
        std::cout << rest << std::endl;
    }
    if (replay.suppressed > 0) {
        std::cout << "(" << replay.suppressed << " more refused question"
                  << (replay.suppressed == 1 ? "" : "s") << ", and the compass's lines for them, not shown)"
                  << std::endl;
    }
    if (options.trace && r.returned) {
        close();
    }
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
    app.add_option("--time-limit", options.limits.timeLimitSeconds,
                   "Stop a trial once the search has used this much processor time there")
        ->type_name("SECONDS")
        ->check(CLI::Range(0.001, 3600.0))
        ->capture_default_str();
    app.add_option("--give-up-after", options.limits.giveUpSeconds,
                   "Leave the cells not yet tried once the stopped trials' limits add up to this")
        ->type_name("SECONDS")
        ->check(CLI::Range(0.001, 86400.0))
        ->capture_default_str()
        ->excludes("--cell");
    app.add_option("--memory-limit", options.limits.memoryLimitMiB, "The search's memory, 0 for no limit")
        ->type_name("MIB")
        ->check(CLI::Range(0L, 1L << 20))
        ->capture_default_str();
    app.add_option("--sweeps", options.limits.sweepsIfVarying,
                   "Whole sweeps by which a search whose questions vary from run to run is judged (its worst "
                   "case is the worst of them); a search that asks alike is swept once")
        ->type_name("N")
        ->check(CLI::Range(1, 100))
        ->capture_default_str()
        ->excludes("--cell");
    app.add_option("--json", options.json,
                   "Also write the result as JSON; - for standard output, on one line, instead of the report")
        ->type_name("FILE")
        ->excludes("--cell");
    app.add_option("--replay-as", options.replayAs,
                   "How the commands that the report prints name this program (default: as it was run)")
        ->type_name("COMMAND")
        ->excludes("--cell");
    app.add_option("--search", options.search,
                   "The search's program (default: this one's name, then -search)")
        ->type_name("PROGRAM");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help();
        return EXIT_SUCCESS;
    } catch (const CLI::ParseError& e) {
        std::cerr << "amulet-exhaustive: " << e.what() << "\nRun with --help for more information.\n";
        return 2;
    }
    if (options.search.empty()) {
        options.search = searchBesideThis(argv[0]);
    }
    const int status = options.cell.empty()
                           ? evaluateAll(options, options.replayAs.empty() ? argv[0] : options.replayAs)
                           : replay(options);
    if (!std::cout.flush()) {
        std::cerr << "amulet-exhaustive: could not write the report to standard output" << std::endl;
        return EXIT_FAILURE;
    }
    return status;
}

} // namespace

int compass(int /*guessRow*/, int /*guessCol*/, bool /*debug*/, bool /*doReset*/)
{
    compassInTheJudge();
}

int main(int argc, char** argv)
{
    try {
        return runTool(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "amulet-exhaustive: " << e.what() << std::endl;
        return EXIT_FAILURE;
    }
}
