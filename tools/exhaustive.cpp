// amulet-exhaustive: the true worst case of the search in the bench's slot.
//
// The bench samples 1000 of the grid's 10,000 cells, so it misses a search's single
// worst cell nine times in ten. This runs the search against every cell instead, each
// hidden the way the bench hides it: through a seed of the platform generator whose
// first two draws give that cell. It prints the worst case beside the proven optimum, a
// histogram of question counts, the cells not found, and every trial where the search's
// own count disagrees with the compass's. `--cell ROW COL` replays one cell; with
// `--debug` it does so with the compass's narration and pauses.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bench.h"

namespace {

constexpr int kGridSize = 100;
constexpr int kCells = kGridSize * kGridSize;
constexpr int kOptimum = 7; // 2^6 - 1 < 100 <= 2^7 - 1 values on each axis
const char* const kUsage = "usage: amulet-exhaustive [--cell ROW COL [--debug]]";

struct Cell {
    int row;
    int col;
};

// What one trial came to, read from the compass's own lines.
struct Trial {
    Cell hidden{};
    bool found = false;
    Cell foundAt{-1, -1};  // the cell named by the compass's first success line
    int counted = -1;      // the compass's count in that line
    int reported = 0;      // what the search returned
    bool ownTrial = false; // the search began a trial of its own
};

bool sameCell(Cell a, Cell b)
{
    return a.row == b.row && a.col == b.col;
}

// Where the cell stands in a row-major list of all cells.
std::size_t indexOf(Cell cell)
{
    const int index = cell.row * kGridSize + cell.col;
    return static_cast<std::size_t>(index);
}

// The cell that a trial begun right after srand(seed) hides the amulet at.
Cell cellAfterSeed(unsigned seed)
{
    std::srand(seed);                        // NOLINT(cert-msc32-c,cert-msc51-cpp): the bench's generator
    const int row = std::rand() % kGridSize; // NOLINT(cert-msc30-c,cert-msc50-cpp): drawn as the bench does
    const int col = std::rand() % kGridSize; // NOLINT(cert-msc30-c,cert-msc50-cpp): drawn as the bench does
    return {row, col};
}

// The same as cellAfterSeed, on a generator of the caller's own, so that many threads can
// draw at once: glibc's rand is random(3) on a 128-byte state, which this reproduces.
Cell cellAfterSeedPrivately(unsigned seed)
{
    std::array<char, 128> state{};
    random_data data{};
    std::int32_t row = 0;
    std::int32_t col = 0;
    initstate_r(seed, state.data(), state.size(), &data);
    random_r(&data, &row);
    random_r(&data, &col);
    return {row % kGridSize, col % kGridSize};
}

// The cells after seeds first..first+count-1, drawn on as many threads as the machine has.
std::vector<Cell> cellsAfterSeeds(unsigned first, unsigned count)
{
    std::vector<Cell> cells(count);
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1U, 16U);
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back([&cells, first, count, threads, t] {
            for (unsigned i = t; i < count; i += threads) {
                cells[i] = cellAfterSeedPrivately(first + i);
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    return cells;
}

// The first seed after which a new trial hides the amulet at each cell, row-major.
std::vector<unsigned> seedsForEveryCell()
{
    constexpr unsigned kRound = 1U << 16;
    // Where the private generator would not draw as rand does, every draw goes through rand.
    bool privately = true;
    for (unsigned seed = 1; seed <= 3; ++seed) {
        privately = privately && sameCell(cellAfterSeed(seed), cellAfterSeedPrivately(seed));
    }
    std::vector<unsigned> seeds(kCells, 0);
    int missing = kCells;
    for (unsigned first = 1; missing > 0; first += kRound) {
        std::vector<Cell> cells(kRound);
        if (privately) {
            cells = cellsAfterSeeds(first, kRound);
        } else {
            std::generate(cells.begin(), cells.end(),
                          [seed = first]() mutable { return cellAfterSeed(seed++); });
        }
        for (unsigned i = 0; i < kRound && missing > 0; ++i) {
            unsigned& slot = seeds[indexOf(cells[i])];
            if (slot == 0) {
                slot = first + i;
                --missing;
            }
        }
    }
    return seeds;
}

// Sends what is written to two buffers, so that a replay both shows and keeps the compass's lines.
class TeeBuffer : public std::streambuf {
public:
    TeeBuffer(std::streambuf* shown, std::streambuf* kept) : shown_(shown), kept_(kept) {}

protected:
    int_type overflow(int_type c) override
    {
        if (traits_type::eq_int_type(c, traits_type::eof())) {
            return traits_type::not_eof(c);
        }
        const char ch = traits_type::to_char_type(c);
        return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        kept_->sputn(s, n);
        return shown_->sputn(s, n);
    }
    int sync() override { return shown_->pubsync(); }

private:
    std::streambuf* shown_;
    std::streambuf* kept_;
};

// Moves past literal at text[at], if it stands there.
bool skip(const std::string& text, std::size_t& at, const std::string& literal)
{
    if (text.compare(at, literal.size(), literal) != 0) {
        return false;
    }
    at += literal.size();
    return true;
}

// Reads a decimal number at text[at] and moves past it.
bool readNumber(const std::string& text, std::size_t& at, int& value)
{
    const std::size_t begin = at;
    if (at < text.size() && text[at] == '-') {
        ++at;
    }
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - begin < 10) {
        ++at;
    }
    if (at == begin || text[at - 1] == '-') {
        return false;
    }
    value = std::stoi(text.substr(begin, at - begin));
    return true;
}

// Reads the compass's lines of one trial into what the trial came to.
void readCompassLines(const std::string& lines, Trial& trial)
{
    const std::string reset = "compass(): Resetting the compass and secret location\n";
    const std::size_t first = lines.find(reset);
    trial.ownTrial = first != std::string::npos && lines.find(reset, first + 1) != std::string::npos;
    std::size_t at = lines.find("You found the amulet at ");
    trial.found = at != std::string::npos && skip(lines, at, "You found the amulet at ") &&
                  readNumber(lines, at, trial.foundAt.row) && skip(lines, at, ", ") &&
                  readNumber(lines, at, trial.foundAt.col) && skip(lines, at, " after using the compass ") &&
                  readNumber(lines, at, trial.counted);
}

// Runs the search once, the amulet hidden at the cell, the way the bench runs a trial.
Trial runTrial(Cell cell, unsigned seed, bool debug, std::streambuf* shown)
{
    std::stringbuf kept;
    TeeBuffer tee(shown, &kept);
    std::streambuf* const original =
        std::cout.rdbuf(shown != nullptr ? static_cast<std::streambuf*>(&tee) : &kept);
    std::srand(seed); // NOLINT(cert-msc32-c,cert-msc51-cpp): the seed places the amulet at the cell
    compass(0, 0, false, true);
    Trial trial;
    trial.hidden = cell;
    trial.reported = findAmulet(0, kGridSize - 1, 0, kGridSize - 1, 0, debug);
    std::cout.flush();
    std::cout.rdbuf(original);
    readCompassLines(kept.str(), trial);
    return trial;
}

// True when the trial found the hidden cell and the search counted its questions as the compass did.
bool isSound(const Trial& trial)
{
    return trial.found && !trial.ownTrial && sameCell(trial.foundAt, trial.hidden) &&
           trial.reported == trial.counted;
}

std::string cellText(Cell cell)
{
    return "(" + std::to_string(cell.row) + ", " + std::to_string(cell.col) + ")";
}

// What went wrong in a trial that is not sound, in a few words.
std::string problemOf(const Trial& trial)
{
    if (!trial.found) {
        return "not found; the search reported " + std::to_string(trial.reported);
    }
    if (trial.ownTrial || !sameCell(trial.foundAt, trial.hidden)) {
        return "the compass found " + cellText(trial.foundAt) + " instead" +
               (trial.ownTrial ? ": the search began a trial of its own" : "");
    }
    return "the search reported " + std::to_string(trial.reported) + ", the compass counted " +
           std::to_string(trial.counted);
}

// Prints up to limit cells of a list, then how many more there are.
void printCells(const std::vector<Cell>& cells, std::size_t limit)
{
    for (std::size_t i = 0; i < cells.size() && i < limit; ++i) {
        std::cout << (i == 0 ? "" : " ") << cellText(cells[i]);
    }
    if (cells.size() > limit) {
        std::cout << " and " << cells.size() - limit << " more";
    }
    std::cout << '\n';
}

// Prints the question counts of the cells found as text bars, in at most 40 rows.
void printHistogram(const std::vector<Trial>& trials, int worst)
{
    constexpr int kRows = 40;
    constexpr int kBarWidth = 50;
    const int width = std::max(1, (worst + kRows - 1) / kRows);
    std::vector<int> rows(static_cast<std::size_t>((worst + width - 1) / width), 0);
    for (const Trial& trial : trials) {
        if (trial.found && trial.counted >= 1) {
            ++rows[static_cast<std::size_t>((trial.counted - 1) / width)];
        }
    }
    const int tallest = *std::max_element(rows.begin(), rows.end());
    std::cout << "\nQuestions  Cells\n";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const int low = static_cast<int>(i) * width + 1;
        const std::string label =
            width == 1 ? std::to_string(low) : std::to_string(low) + "-" + std::to_string(low + width - 1);
        const int bar = rows[i] == 0 ? 0 : std::max(1, rows[i] * kBarWidth / tallest);
        std::cout << std::string(9 - std::min<std::size_t>(9, label.size()), ' ') << label << "  "
                  << std::string(5 - std::min<std::size_t>(5, std::to_string(rows[i]).size()), ' ') << rows[i]
                  << ' ' << std::string(static_cast<std::size_t>(bar), '#') << '\n';
    }
}

// Shows how far the run has gone, on a terminal only and only once it has taken a second.
void showProgress(int done, std::chrono::steady_clock::time_point start)
{
    static const bool terminal = isatty(STDERR_FILENO) == 1;
    if (!terminal || done % 100 != 0 || std::chrono::steady_clock::now() - start < std::chrono::seconds(1)) {
        return;
    }
    std::cerr << "\r" << done << "/" << kCells << " cells" << (done == kCells ? "\r\033[K" : "")
              << std::flush;
}

// Prints the report of a run over every cell; true when every cell was found and every count agreed.
bool report(const std::vector<Trial>& trials)
{
    int worst = 0;
    std::vector<Cell> worstCells;
    std::vector<Cell> notFound;
    std::vector<const Trial*> unsound;
    for (const Trial& trial : trials) {
        if (!trial.found) {
            notFound.push_back(trial.hidden);
        } else if (trial.counted > worst) {
            worst = trial.counted;
            worstCells.assign(1, trial.hidden);
        } else if (trial.counted == worst) {
            worstCells.push_back(trial.hidden);
        }
        if (trial.found && !isSound(trial)) {
            unsound.push_back(&trial);
        }
    }
    std::cout << "The search in findAmulet, against all " << kCells << " cells of the grid\n\n";
    if (worstCells.empty()) {
        std::cout << "Worst case: none; no cell was found\n";
    } else {
        std::cout << "Worst case: " << worst << " questions, at " << worstCells.size() << " cells: ";
        printCells(worstCells, 10);
        std::cout << "Proven optimum: " << kOptimum << " questions; this search is " << worst - kOptimum
                  << (worst - kOptimum == 1 ? " question" : " questions") << " above it\n";
        printHistogram(trials, worst);
    }
    std::cout << "\nNot found within the budget: " << notFound.size()
              << (notFound.empty() ? "\n" : " cells: ");
    if (!notFound.empty()) {
        printCells(notFound, 20);
    }
    std::cout << "Counts that disagree, or cells other than the hidden one: " << unsound.size() << '\n';
    for (std::size_t i = 0; i < unsound.size() && i < 20; ++i) {
        std::cout << "  " << cellText(unsound[i]->hidden) << ": " << problemOf(*unsound[i]) << '\n';
    }
    if (unsound.size() > 20) {
        std::cout << "  and " << unsound.size() - 20 << " more\n";
    }
    const bool sound = notFound.empty() && unsound.empty();
    std::cout << (sound ? "\nEvery cell found, every count agreed.\n" : "\nFAILED\n") << std::flush;
    return sound;
}

// Runs the search against every cell and reports; the exit status.
int evaluateAll()
{
    const auto start = std::chrono::steady_clock::now();
    const std::vector<unsigned> seeds = seedsForEveryCell();
    std::vector<Trial> trials;
    trials.reserve(kCells);
    for (int i = 0; i < kCells; ++i) {
        trials.push_back(
            runTrial({i / kGridSize, i % kGridSize}, seeds[static_cast<std::size_t>(i)], false, nullptr));
        showProgress(i + 1, start);
    }
    return report(trials) ? EXIT_SUCCESS : EXIT_FAILURE;
}

// Replays the search at one cell, showing the compass's lines as they come; the exit status.
int replay(Cell cell, bool debug)
{
    const unsigned seed = seedsForEveryCell()[indexOf(cell)];
    std::cout << "Replaying " << cellText(cell) << " (seed " << seed << ")" << (debug ? " in debug mode" : "")
              << std::endl;
    const Trial trial = runTrial(cell, seed, debug, std::cout.rdbuf());
    if (isSound(trial)) {
        std::cout << "\nFound " << cellText(cell) << " in " << trial.counted << " questions" << std::endl;
        return EXIT_SUCCESS;
    }
    std::cout << "\n" << cellText(cell) << ": " << problemOf(trial) << std::endl;
    return EXIT_FAILURE;
}

// Reads a row or column: a whole decimal number from 0 to 99.
bool readCoordinate(const std::string& text, int& value)
{
    if (text.empty() || text.size() > 2 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    value = std::stoi(text);
    return true;
}

// Complains about the arguments on standard error; the exit status for bad usage.
int usageError(const std::string& problem)
{
    std::cerr << "amulet-exhaustive: " << problem << '\n' << kUsage << std::endl;
    return 2;
}

// What the command line asks for.
struct Options {
    bool help = false;
    bool debug = false;
    bool oneCell = false;
    Cell cell{};
    std::string problem; // empty when the arguments make sense
};

Options readOptions(const std::vector<std::string>& args)
{
    Options options;
    for (std::size_t i = 0; i < args.size() && options.problem.empty(); ++i) {
        if (args[i] == "--help" || args[i] == "-h") {
            options.help = true;
        } else if (args[i] == "--debug") {
            options.debug = true;
        } else if (args[i] != "--cell") {
            options.problem = "unexpected argument '" + args[i] + "'";
        } else if (options.oneCell || i + 2 >= args.size()) {
            options.problem = "--cell takes a ROW and a COL, once";
        } else if (!readCoordinate(args[i + 1], options.cell.row) ||
                   !readCoordinate(args[i + 2], options.cell.col)) {
            options.problem = "ROW and COL must be whole numbers from 0 to 99";
        } else {
            options.oneCell = true;
            i += 2;
        }
    }
    if (options.problem.empty() && options.debug && !options.oneCell) {
        options.problem = "--debug replays one cell: give it with --cell ROW COL";
    }
    return options;
}

} // namespace

int main(int argc, char* argv[])
{
    const Options options = readOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!options.problem.empty()) {
        return usageError(options.problem);
    }
    if (options.help) {
        std::cout << kUsage << std::endl;
        return EXIT_SUCCESS;
    }
    const int status = options.oneCell ? replay(options.cell, options.debug) : evaluateAll();
    if (!std::cout.flush()) {
        std::cerr << "amulet-exhaustive: could not write the report to standard output" << std::endl;
        return EXIT_FAILURE;
    }
    return status;
}
