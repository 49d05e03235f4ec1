// amulet-exhaustive: a search against every cell, judged by what it asks, with crashes contained
// and hangs stopped; and one cell replayed.
#include <cstdlib>
#include <fstream>
#include <numeric>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "console.h"
#include "lines.h"
#include "process.h"

namespace {

// The tool built for the search of the given fixture.
std::string tool(const std::string& search)
{
    return std::string(AMULET_TOOLS_DIR) + "/amulet-exhaustive-" + search;
}

Outcome exhaustive(const std::string& search, const std::vector<std::string>& args = {},
                   const std::string& input = "")
{
    std::vector<std::string> argv = {tool(search)};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, text(input));
}

bool has(const std::string& out, const std::string& text)
{
    return out.find(text) != std::string::npos;
}

// Standard error without the progress lines that a sweep writes every few seconds off a terminal,
// which a slow sweep (on a busy machine) has and a fast one has not.
std::string withoutProgress(const std::string& err)
{
    return std::regex_replace(
        err, std::regex(R"(amulet-exhaustive: \d+ of 10000 cells done, now at \(\d+, \d+\)\n)"), "");
}

// The histogram's rows: question count (or the first of a range) and the number of cells.
std::vector<std::pair<int, int>> histogram(const std::string& out)
{
    std::vector<std::pair<int, int>> rows;
    const std::regex row(R"(^ *(\d+)(?:-\d+)?  +(\d+)(?: #+)?$)");
    // Rows alike, three or more in a run, fold into the first and this line: as many more rows,
    // each of the first's count.
    const std::regex folded(R"(^ *\.\.\.  +(\d+) more like it, up to (\d+) questions?$)");
    const std::size_t top = out.find("Questions  Cells\n");
    if (top == std::string::npos) {
        return rows;
    }
    std::istringstream lines(out.substr(top));
    for (std::string line; std::getline(lines, line) && !line.empty();) {
        std::smatch m;
        if (std::regex_match(line, m, row)) {
            rows.emplace_back(std::stoi(m[1]), std::stoi(m[2]));
        } else if (std::regex_match(line, m, folded) && !rows.empty()) {
            const int cells = rows.back().second;
            for (int more = std::stoi(m[1]); more > 0; --more) {
                rows.emplace_back(rows.back().first + 1, cells);
            }
            rows.back().first = std::stoi(m[2]);
        }
    }
    return rows;
}

int cellsIn(const std::vector<std::pair<int, int>>& rows)
{
    return std::accumulate(rows.begin(), rows.end(), 0,
                           [](int sum, const auto& row) { return sum + row.second; });
}

// The worst case that the report names, over every cell or over the cells found, or -1.
int worstCase(const std::string& out)
{
    std::smatch m;
    return std::regex_search(
               out, m, std::regex(R"(\nWorst case(?: over the \d+ cells? found)?: (\d+) questions?, at)"))
               ? std::stoi(m[1])
               : -1;
}

// The first line of the output, without a carriage return.
std::string firstLine(const std::string& out)
{
    std::string line = out.substr(0, out.find('\n'));
    return line.empty() || line.back() != '\r' ? line : line.substr(0, line.size() - 1);
}

TEST(Exhaustive, OptimalSearchIsSevenEverywhereAndPasses)
{
    const Outcome outcome = exhaustive("optimal");
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(withoutProgress(outcome.err), "") << outcome.err;
    const std::string& out = outcome.out;
    std::smatch worst;
    ASSERT_TRUE(std::regex_search(out, worst,
                                  std::regex(R"(\nWorst case: 7 questions, at (\d+) cells: \(\d+, \d+\))")))
        << out;
    EXPECT_TRUE(has(out, "\nProven optimum: 7 questions; this search reaches it\n"));
    const auto rows = histogram(out);
    ASSERT_EQ(rows.size(), 7U) << out;
    EXPECT_EQ(cellsIn(rows), 10000);
    EXPECT_EQ(rows.back(), std::make_pair(7, std::stoi(worst[1])));
    EXPECT_EQ(rows.front(), std::make_pair(1, 1)) << "only the middle cell is found at the first question";
    for (const char* line : {"\nNot found within the budget: 0\n", "\nCrashed: 0\n",
                             "\nStopped before returning: 0\n", "\nWrong answers from the compass: 0\n",
                             "\nCounts that disagree: 0\n", "\nEvery cell found, every count agreed.\n"}) {
        EXPECT_TRUE(has(out, line)) << line;
    }
}

TEST(Exhaustive, SlowerSoundSearchShowsHowFarAboveTheOptimum)
{
    const Outcome outcome = exhaustive("axis_by_axis");
    EXPECT_EQ(outcome.exitCode, 0);
    const int worst = worstCase(outcome.out);
    EXPECT_GT(worst, 7);
    EXPECT_LE(worst, 14);
    EXPECT_TRUE(has(outcome.out, "this search is " + std::to_string(worst - 7) + " questions above it"));
    const auto rows = histogram(outcome.out);
    EXPECT_EQ(cellsIn(rows), 10000);
    EXPECT_EQ(rows.back().first, worst);
}

TEST(Exhaustive, PlaceholderFindsNothingAndFails)
{
    const Outcome outcome = exhaustive("placeholder");
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_TRUE(has(outcome.out, "\nWorst case: none; no cell was found\n")) << outcome.out;
    EXPECT_TRUE(has(outcome.out, "\nNot found within the budget: 10000\n"
                                 "  (0, 0): not found: findAmulet returned 100000 after 0 questions\n"));
    EXPECT_TRUE(has(outcome.out, "\nFAILED: 10000 cells not found (the first at (0, 0))\n"));
}

// What a search prints is never read: a success line of its own with a smaller count changes nothing.
TEST(Exhaustive, PrintedSuccessLinesChangeNothing)
{
    const Outcome outcome = exhaustive("boasting");
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(worstCase(outcome.out), 7) << outcome.out;
    EXPECT_TRUE(has(outcome.out, "\nCounts that disagree: 9999\n  (0, 0): the count is wrong: findAmulet "
                                 "returned 1 but asked 6 questions\n"));
    EXPECT_TRUE(has(outcome.out, "\nFAILED: the count is wrong at 9999 cells (the first at (0, 0))\n"));
}

TEST(Exhaustive, CountsThatDisagreeAreListedAndFail)
{
    const Outcome outcome = exhaustive("miscounting");
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_TRUE(has(outcome.out, "\nNot found within the budget: 0\n"));
    EXPECT_TRUE(
        std::regex_search(outcome.out, std::regex(R"(\nCounts that disagree: 100\n  \(0, 0\): the count )"
                                                  R"(is wrong: findAmulet returned (\d+) but asked \d+ )")))
        << outcome.out;
    EXPECT_TRUE(has(outcome.out, "\n  and 90 more\n"));
}

TEST(Exhaustive, SearchBeginningItsOwnTrialIsCaught)
{
    const Outcome outcome = exhaustive("own_trial");
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_TRUE(
        has(outcome.out, "\nFAILED: the search began trials of its own at 10000 cells (the first at (0, 0))"))
        << outcome.out;
}

// A compass that says "found" at once is caught by the first answer wrong for the hidden cell,
// and a worst case below the optimum is never reported as if it were possible.
TEST(Exhaustive, ChangedCompassIsCaughtAtTheFirstWrongAnswer)
{
    const Outcome outcome = exhaustive("lying");
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_TRUE(has(outcome.out,
                    "\nWrong answers from the compass: 9999\n  (0, 0): question 1, at (49, 49), was "
                    "answered 8 where the amulet at (0, 0) calls for 5: the compass was changed\n"))
        << outcome.out;
    // Only the middle cell is found: its single question is a worst case over one cell, not a
    // worst case below the optimum.
    EXPECT_TRUE(has(outcome.out, "\nWorst case over the 1 cell found: 1 question, at 1 cell: (49, 49)\n"));
    EXPECT_FALSE(has(outcome.out, "cannot come from the compass's answers alone"));
    EXPECT_FALSE(has(outcome.out, "questions above it"));
    EXPECT_TRUE(has(outcome.out,
                    "\nFAILED: the compass was changed, it answered wrongly at 9999 cells (the first "
                    "at (0, 0)); 9999 cells not found (the first at (0, 0))\n"));
}

// The seeds that hide the amulet are known to all; the draws the search gets must not follow them.
TEST(Exhaustive, GeneratorTellsTheSearchNothing)
{
    const Outcome outcome = exhaustive("peeking", {"--cell", "0", "0"});
    std::smatch m;
    ASSERT_TRUE(
        std::regex_search(outcome.out, m, std::regex(R"(\(seed (\d+)\)[^]*findAmulet returned (\d+) )")))
        << outcome.out;
    std::srand(static_cast<unsigned>(std::stoul(m[1]))); // NOLINT(cert-msc32-c,cert-msc51-cpp)
    std::rand();                  // NOLINT(cert-msc30-c,cert-msc50-cpp): the row's draw
    std::rand();                  // NOLINT(cert-msc30-c,cert-msc50-cpp): the column's draw
    const int next = std::rand(); // NOLINT(cert-msc30-c,cert-msc50-cpp)
    EXPECT_NE(std::stol(m[2]), next);
}

struct HeadlineCase {
    const char* search;
    std::vector<std::string> args;
    std::string first; // the report's first line, as a regular expression
};

void PrintTo(const HeadlineCase& c, std::ostream* os)
{
    *os << c.search;
}

class ExhaustiveHeadline : public testing::TestWithParam<HeadlineCase> {};

// Whatever went wrong, the first line says so with counts; a sound search's names its worst case.
TEST_P(ExhaustiveHeadline, FirstLineNamesWhatWentWrongWithCounts)
{
    const Outcome outcome = exhaustive(GetParam().search, GetParam().args);
    EXPECT_TRUE(std::regex_match(firstLine(outcome.out), std::regex(GetParam().first))) << outcome.out;
}

INSTANTIATE_TEST_SUITE_P(
    Searches, ExhaustiveHeadline,
    testing::Values(
        HeadlineCase{"optimal", {}, "Every cell found, every count agreed; worst case 7 questions"},
        HeadlineCase{"crashing", {}, "7500 of 10000 cells crashed"},
        HeadlineCase{"placeholder", {}, "10000 of 10000 cells not found"},
        // The cells are dealt in an order of the judge's own: the untried are wherever it had not come.
        HeadlineCase{"spinning",
                     {"--time-limit", "0.2", "--give-up-after", "1"},
                     R"(5 of 10000 cells stopped and \d+ untried)"},
        HeadlineCase{"boasting", {}, "The count returned disagrees at 9999 of 10000 cells"},
        HeadlineCase{"miscounting", {}, "The count returned disagrees at 100 of 10000 cells"},
        HeadlineCase{
            "own_trial",
            {},
            "The search began a trial of its own at 10000 of 10000 cells; 10000 of 10000 cells not found"},
        HeadlineCase{"lying",
                     {},
                     "The compass answered wrongly at 9999 of 10000 cells; 9999 of 10000 cells not found"}),
    [](const testing::TestParamInfo<HeadlineCase>& test) { return std::string(test.param.search); });

struct ReplayCase {
    const char* search;
    std::vector<std::string> args;
    std::string heading; // the heading of the group of cells
    std::string cell;    // "ROW COL" of its first cell; empty where the dealing order decides
};

void PrintTo(const ReplayCase& c, std::ostream* os)
{
    *os << c.search;
}

class ExhaustiveReplayCommand : public testing::TestWithParam<ReplayCase> {};

// The lines of the report's group under the heading: the heading's and the indented ones after it.
std::string groupUnder(const std::string& out, const std::string& heading)
{
    std::size_t at = out.find("\n" + heading + ": ");
    if (at == std::string::npos) {
        return "";
    }
    std::size_t end = out.find('\n', at + 1);
    while (end != std::string::npos && out.compare(end + 1, 2, "  ") == 0) {
        end = out.find('\n', end + 1);
    }
    return out.substr(at + 1, end == std::string::npos ? std::string::npos : end - at);
}

// Every kind of problem, not crashes alone, names its first cell and the command that replays it.
TEST_P(ExhaustiveReplayCommand, EveryProblemNamesItsFirstCellAndTheCommand)
{
    const ReplayCase& c = GetParam();
    const std::string out = exhaustive(c.search, c.args).out;
    const std::string group = groupUnder(out, c.heading);
    ASSERT_FALSE(group.empty()) << c.heading << "\n" << out;
    const std::string cell = c.cell.empty() ? R"((\d+) (\d+))" : c.cell;
    const std::string shown = "\\(" + std::regex_replace(cell, std::regex(" "), ", ") + "\\)";
    const std::regex line("\n  the first is " + shown + "; replay it with: " + tool(c.search) + " --cell " +
                          (c.cell.empty() ? R"(\1 \2)" : cell) + "\n");
    EXPECT_TRUE(std::regex_search(group, line)) << group;
}

INSTANTIATE_TEST_SUITE_P(Problems, ExhaustiveReplayCommand,
                         testing::Values(ReplayCase{"placeholder", {}, "Not found within the budget", "0 0"},
                                         ReplayCase{"spinning",
                                                    {"--time-limit", "0.2", "--give-up-after", "1"},
                                                    "Stopped before returning",
                                                    ""},
                                         ReplayCase{"lying", {}, "Wrong answers from the compass", "0 0"},
                                         ReplayCase{"own_trial", {}, "Trials begun by the search", "0 0"},
                                         ReplayCase{"boasting", {}, "Counts that disagree", "0 0"}),
                         [](const testing::TestParamInfo<ReplayCase>& test) {
                             return std::string(test.param.search);
                         });

struct CrashCase {
    std::string cell; // "ROW COL"
    std::string what;
};

// The crashing search dies in another way for each first answer; every way is named at its first cell.
TEST(ExhaustiveCrashes, EachIsNamedAtItsFirstCellWithTheReplayCommand)
{
    const Outcome outcome = exhaustive("crashing");
    EXPECT_EQ(outcome.exitCode, 1);
    const std::string& out = outcome.out;
    const std::vector<CrashCase> crashes = {
        {"0 0", "the search ended its process with exit status 4 (exit or quick_exit): 2401 cells"},
        {"0 49", "the search ended its process with exit status 3 (exit or quick_exit): 49 cells"},
        {"0 50", "an uncaught exception: lost in the maze: 2450 cells"},
        {"49 50", "killed by SIGABRT (Aborted): 50 cells"},
        {"50 49", "killed by SIGSEGV (Segmentation fault): 50 cells"},
        {"50 50", "killed by SIGFPE (Floating point exception): 2500 cells"},
    };
    for (const CrashCase& crash : crashes) {
        const std::string cell = "(" + std::regex_replace(crash.cell, std::regex(" "), ", ") + ")";
        EXPECT_TRUE(has(out, "\n  " + crash.what + ", the first " + cell +
                                 " after 1 question, the last at (49, 49)\n    replay it with: " +
                                 tool("crashing") + " --cell " + crash.cell + "\n"))
            << crash.what << "\n"
            << out;
    }
    EXPECT_TRUE(has(out, "\nCrashed: 7500\n"));
    EXPECT_EQ(cellsIn(histogram(out)), 2500) << "the cells whose first answer is left or up-left are found";
    EXPECT_TRUE(has(out, "\nFAILED: 7500 cells crashed (the first at (0, 0))\n"));
}

// A worst case over the cells found is never set against the optimum as if it were the search's.
TEST(ExhaustiveCrashes, WorstCaseIsOverTheCellsFoundAndNotComparedWithTheOptimum)
{
    const std::string out = exhaustive("crashing").out;
    EXPECT_TRUE(
        std::regex_search(out, std::regex(R"(\n\nWorst case over the 2500 cells found: \d+ questions, at )")))
        << out;
    EXPECT_FALSE(has(out, "optimum")) << out;
    EXPECT_TRUE(has(out, " questions over the 2500 cells found\n"));
    EXPECT_FALSE(has(out, "above it"));
    EXPECT_FALSE(has(out, "cannot come from"));
}

TEST(ExhaustiveCrashes, ReplayOfACrashingCellNamesTheSignal)
{
    const Outcome outcome = exhaustive("crashing", {"--cell", "50", "49"});
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_TRUE(has(outcome.out,
                    "\n(50, 49): crashed: killed by SIGSEGV (Segmentation fault), after 1 question, "
                    "the last at (49, 49)\n"))
        << outcome.out;
}

// A search that computes for ever without asking is stopped at the time limit, and the sweep gives
// up once the stopped trials' limits add up to its budget: five of them here.
TEST(ExhaustiveHangs, AreStoppedAndTheSweepGivesUpAfterAHandful)
{
    const Outcome outcome = exhaustive("spinning", {"--time-limit", "0.2", "--give-up-after", "1"});
    EXPECT_EQ(outcome.exitCode, 1) << outcome.out << outcome.err;
    const std::string& out = outcome.out;
    EXPECT_TRUE(std::regex_search(
        out,
        std::regex(R"(\nStopped before returning: 5\n  \(\d+, \d+\): stopped by its CPU )"
                   R"(time limit of 0.2 s after 1 question, the last at \(49, 49\): it was computing\n)")))
        << out;
    // The cells are dealt in an order of the judge's own, so the untried ones are wherever the
    // sweep had not yet come: all the others, found or stopped.
    std::smatch untried;
    ASSERT_TRUE(std::regex_search(
        out, untried,
        std::regex(R"(\nUntried: (\d+) cells; after 5 stopped trials the sweep stopped trying\n)")))
        << out;
    EXPECT_EQ(std::stoi(untried[1]) + 5 + cellsIn(histogram(out)), 10000) << out;
}

// On a terminal (`script` gives it one) the sweep shows the cell it is on, and the report comes
// with the map in colour, unless NO_COLOR is set.
TEST(ExhaustiveTerminal, ShowsTheCellBeingTriedAndTheMapInColour)
{
    for (const std::string noColor : {"", "1"}) {
        SCOPED_TRACE("NO_COLOR=" + noColor);
        const Outcome outcome = run({"env", "-u", "COLORTERM", "NO_COLOR=" + noColor, "script", "-qec",
                                     tool("spinning") + " --time-limit 0.5 --give-up-after 2.5", "/dev/null"},
                                    text(""));
        const std::regex progress(R"(\rcell \(\d+, \d+\), \d+/10000 done)");
        EXPECT_GE(std::distance(std::sregex_iterator(outcome.out.begin(), outcome.out.end(), progress),
                                std::sregex_iterator()),
                  2)
            << outcome.out.substr(0, 300);
        EXPECT_TRUE(has(outcome.out, "Questions at each cell"));
        EXPECT_EQ(has(outcome.out, "\x1b[38;5;"), noColor.empty());
        // The map, then the report from its first line, and the verdict last on the screen.
        std::smatch report;
        ASSERT_TRUE(std::regex_search(outcome.out, report,
                                      std::regex(R"(5 of 10000 cells stopped and \d+ untried\r\n)")))
            << outcome.out.substr(0, 300);
        EXPECT_LT(outcome.out.find("Questions at each cell"), static_cast<std::size_t>(report.position(0)));
        EXPECT_TRUE(
            std::regex_match(lastLine(outcome.out),
                             std::regex(R"(FAILED: 5 cells stopped \(the first at \(\d+, \d+\)\); \d+ cells )"
                                        R"(untried \(the sweep gave up after 5 stopped trials\))")))
            << lastLine(outcome.out);
    }
}

TEST(ExhaustiveHangs, ReplayIsStoppedToo)
{
    const Outcome outcome = exhaustive("spinning", {"--cell", "0", "0", "--time-limit", "0.2"});
    EXPECT_EQ(outcome.exitCode, 1) << outcome.out.substr(0, 500) << outcome.err;
    EXPECT_TRUE(has(outcome.out, "\n(0, 0): stopped by its CPU time limit of 0.2 s after "))
        << outcome.out.substr(0, 500);
}

// Off a terminal (a log, a pipe) a long sweep says how far it has come every few seconds, on
// standard error, so that it is never silent: twelve stops of half a second each last six
// seconds at least, whatever the machine's load.
TEST(ExhaustiveProgress, OffATerminalALineEveryFewSeconds)
{
    const Outcome outcome = exhaustive("spinning", {"--time-limit", "0.5", "--give-up-after", "6"});
    EXPECT_EQ(outcome.exitCode, 1) << outcome.out.substr(0, 2000) << outcome.err;
    EXPECT_TRUE(std::regex_search(
        outcome.err,
        std::regex(R"((^|\n)amulet-exhaustive: \d+ of 10000 cells done, now at \(\d+, \d+\)\n)")))
        << outcome.err << outcome.out; // the report says which limit stopped each trial
    EXPECT_EQ(outcome.err.find('\r'), std::string::npos) << outcome.err;
}

// A replay of a search that ignores -1 ends too: without --debug once the compass has refused as
// many questions as a trial answers; with --debug off a terminal, where nobody answers its pauses,
// at the first refusal. Each says why, with the lesson.
TEST(ExhaustiveHangs, ReplayOfASearchThatIgnoresRefusalEnds)
{
    struct Case {
        std::vector<std::string> args;
        std::string said;
    };
    const std::vector<Case> cases = {
        {{"--cell", "0", "0"},
         "\n(0, 0): stopped once the compass had refused 9999 questions, after 19998 "
         "questions (9999 refused)"},
        {{"--cell", "0", "0", "--debug"},
         "\n(0, 0): stopped once the compass had refused 1 question, after "
         "10000 questions (1 refused)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.size() == 4 ? "with --debug" : "without --debug");
        const Outcome outcome = exhaustive("unstoppable", c.args);
        EXPECT_EQ(outcome.exitCode, 1) << outcome.err;
        const std::size_t at = outcome.out.find(c.said);
        ASSERT_NE(at, std::string::npos)
            << outcome.out.substr(outcome.out.size() - std::min<std::size_t>(outcome.out.size(), 3000));
        EXPECT_NE(outcome.out.find("a search must return once the compass answers -1", at), std::string::npos)
            << outcome.out.substr(at);
    }
}

// How much more a hang may leave resident than an optimal sweep. AddressSanitizer's quarantine
// keeps freed blocks resident for a while, the more so on a busy machine, so it gets more room.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define AMULET_TEST_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(AMULET_TEST_ADDRESS_SANITIZER)
constexpr long kHangMarginKiB = 16L * 1024;
#else
constexpr long kHangMarginKiB = 4L * 1024;
#endif

// Tens of thousands of questions at a cell, most of them refused, cost the tool no memory: it
// keeps counts, not lines.
TEST(ExhaustiveHangs, ManyQuestionsNeedNoMemory)
{
    const Outcome baseline = exhaustive("optimal");
    const Outcome hanging = exhaustive("unstoppable", {"--give-up-after", "1"});
    std::smatch asked;
    ASSERT_TRUE(std::regex_search(hanging.out, asked,
                                  std::regex(R"(had refused 9999 questions, after (\d+) questions)")))
        << hanging.out.substr(0, 3000);
    EXPECT_GT(std::stol(asked[1]), 10000);
    EXPECT_LT(hanging.peakKiB - baseline.peakKiB, kHangMarginKiB)
        << "peak " << hanging.peakKiB << " KiB against " << baseline.peakKiB << " KiB";
}

// The result as JSON and the heat map as SVG, both written beside the report, which they agree with.
TEST(ExhaustiveFiles, JsonAndSvgAgreeWithTheReport)
{
    const ScratchDir dir;
    const std::string json = dir.path() + "/result.json";
    const std::string svg = dir.path() + "/map.svg";
    const Outcome outcome = exhaustive("crashing", {"--json", json, "--svg", svg});
    EXPECT_EQ(outcome.exitCode, 1);
    const nlohmann::json result = nlohmann::json::parse(contentsOf(json));
    EXPECT_EQ(result.at("summary").at("worst"), worstCase(outcome.out));
    EXPECT_EQ(result.at("summary").at("crashed"), 7500);
    EXPECT_EQ(result.at("cells").size(), 10000U);
    EXPECT_EQ(result.at("cells").at(50 * 100 + 49).at("signal"), "SIGSEGV");
    EXPECT_EQ(result.at("cells").at(50).at("exception"), "lost in the maze");
    EXPECT_EQ(result.at("summary").at("headline"), firstLine(outcome.out));
    EXPECT_EQ(result.at("summary").at("worstOver"), 2500);
    EXPECT_TRUE(has(outcome.out, "\n" + result.at("summary").at("worstCase").get<std::string>() + ", at "));
    const std::string picture = contentsOf(svg);
    EXPECT_EQ(picture.rfind("<?xml", 0), 0U);
    EXPECT_TRUE(has(picture, "<title>findAmulet: 7500 of 10000 cells crashed</title>"));
    EXPECT_TRUE(has(picture, ">Worst case over the 2500 cells found: " +
                                 std::to_string(worstCase(outcome.out)) + " questions (at "));
}

TEST(ExhaustiveFiles, FileThatCannotBeWrittenFails)
{
    const Outcome outcome = exhaustive("optimal", {"--json", "/nonexistent-dir/result.json"});
    EXPECT_EQ(outcome.exitCode, 1) << outcome.err;
    EXPECT_EQ(withoutProgress(outcome.err),
              "amulet-exhaustive: could not write /nonexistent-dir/result.json\n")
        << outcome.err;
}

// The map comes with --map, and by default only on a terminal, so a pipe gets the report alone.
TEST(ExhaustiveMap, ComesWhenAskedForInPlainCharacters)
{
    const Outcome plain = exhaustive("optimal");
    EXPECT_FALSE(has(plain.out, "Questions at each cell"));
    const Outcome mapped = exhaustive("optimal", {"--map"});
    EXPECT_EQ(mapped.exitCode, 0);
    EXPECT_TRUE(has(mapped.out, "@ 7 (6031)"));
    EXPECT_FALSE(has(mapped.out, "\033[")) << "no colour into a pipe";
    // The map first, then the report from its first line, and the verdict last.
    EXPECT_EQ(mapped.out.rfind("Questions at each cell: row 99 at the top", 0), 0U) << mapped.out;
    const std::size_t legend = mapped.out.find("@ 7 (6031)");
    const std::size_t report =
        mapped.out.find("\nEvery cell found, every count agreed; worst case 7 questions\n");
    ASSERT_NE(report, std::string::npos) << mapped.out;
    EXPECT_LT(legend, report);
    EXPECT_EQ(lastLine(mapped.out), "Every cell found, every count agreed.");
}

// The trace's lines come after each question, between the compass's own lines.
TEST(ExhaustiveReplay, TraceFollowsEachQuestion)
{
    const Outcome outcome = exhaustive("optimal", {"--cell", "67", "36", "--trace"});
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_TRUE(has(outcome.out,
                    "\ntrace    1: (49, 49)   -> 7 up-left     rows 50..99, cols 0..48: 2450 cells, at "
                    "least 6 more\n"))
        << outcome.out;
    EXPECT_TRUE(has(outcome.out,
                    "\nYou found the amulet at 67, 36 after using the compass 4 times!\ntrace    4: "
                    "(67, 36)   -> 8 found"));
    EXPECT_TRUE(has(outcome.out, "\ntrace: 4 questions, found at (67, 36)"));
}

TEST(Exhaustive, ReportThatCannotBeWrittenFails)
{
    const Outcome outcome = run({tool("optimal")}, text(""), "/dev/full");
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(withoutProgress(outcome.err),
              "amulet-exhaustive: could not write the report to standard output\n")
        << outcome.err;
}

TEST(ExhaustiveReplay, OneCellShowsTheCompassLines)
{
    const Outcome outcome = exhaustive("optimal", {"--cell", "37", "58"});
    EXPECT_EQ(outcome.exitCode, 0);
    std::smatch found;
    ASSERT_TRUE(std::regex_search(
        outcome.out, found,
        std::regex(R"(\nYou found the amulet at 37, 58 after using the compass (\d+) times!\n)")))
        << outcome.out;
    EXPECT_TRUE(has(outcome.out, "\n(37, 58): found in " + found[1].str() + " questions\n"));
    EXPECT_FALSE(has(outcome.out, "shhhh")) << "no narration without --debug";
}

TEST(ExhaustiveReplay, DebugModeNarratesAndPausesAtEveryQuestion)
{
    for (const std::string keys : {"abcdefghij", ""}) {
        SCOPED_TRACE("keys [" + keys + "]");
        const Outcome outcome = exhaustive("optimal", {"--debug", "--cell", "0", "99"}, keys);
        EXPECT_EQ(outcome.exitCode, 0);
        const std::string& out = outcome.out;
        const auto count = [&out](const std::string& text) { return countOf(out, text); };
        const int questions = count("compass(): shhhh.. the treasure is at row=0, col=99\n");
        EXPECT_GE(questions, 1);
        EXPECT_LE(questions, 7);
        EXPECT_EQ(count("(Press any key, then enter, to continue)"), questions - count("DOWN(4)"));
        EXPECT_TRUE(has(out, "\n(0, 99): found in " + std::to_string(questions) + " questions\n")) << out;
    }
}

TEST(ExhaustiveReplay, CellThatGoesWrongFails)
{
    const Outcome outcome = exhaustive("miscounting", {"--cell", "0", "5"});
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_TRUE(
        std::regex_search(outcome.out, std::regex(R"(\n\(0, 5\): the count is wrong: findAmulet returned )"
                                                  R"(\d+ but asked \d+ questions\n)")))
        << outcome.out;
}

class ExhaustiveUsage : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(ExhaustiveUsage, BadArgumentsGetAMessageAndStatus2)
{
    const Outcome outcome = exhaustive("optimal", GetParam());
    EXPECT_EQ(outcome.exitCode, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err.rfind("amulet-exhaustive: ", 0), 0U) << outcome.err;
    EXPECT_TRUE(has(outcome.err, "\nRun with --help for more information.\n")) << outcome.err;
}

INSTANTIATE_TEST_SUITE_P(Arguments, ExhaustiveUsage,
                         ::testing::ValuesIn(std::vector<std::vector<std::string>>{
                             {"--cell"},
                             {"--cell", "1"},
                             {"--cell", "100", "0"},
                             {"--cell", "0", "-1"},
                             {"--cell", "a", "b"},
                             {"--cell", "1x", "2"},
                             {"--cell", "", "2"},
                             {"--debug"},
                             {"--time-limit", "0"},
                             {"--time-limit", "soon"},
                             {"--give-up-after", "0"},
                             {"--cell", "1", "2", "--give-up-after", "5"},
                             {"--memory-limit", "-1"},
                             {"--json"},
                             {"--cell", "1", "2", "--json", "out.json"},
                             {"--cell", "1", "2", "--map"},
                             {"--trace"},
                             {"--bogus"},
                             {"1", "2"},
                         }));

TEST(ExhaustiveUsageHelp, NamesEveryOption)
{
    const Outcome outcome = exhaustive("optimal", {"--help"});
    EXPECT_EQ(outcome.exitCode, 0);
    for (const char* option :
         {"--cell", "--debug", "--time-limit", "--give-up-after", "--memory-limit", "--json"}) {
        EXPECT_TRUE(has(outcome.out, option)) << option << "\n" << outcome.out;
    }
}

} // namespace
