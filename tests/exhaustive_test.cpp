// amulet-exhaustive: the search in the slot against every cell, and one cell replayed.
#include <numeric>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console.h"
#include "process.h"

namespace {

const std::string kUsage = "usage: amulet-exhaustive [--cell ROW COL [--debug]]\n";

// The tool built for the search of the given fixture ("placeholder" is the slot as shipped).
Outcome exhaustive(const std::string& search, const std::vector<std::string>& args = {},
                   const std::string& input = "")
{
    std::vector<std::string> argv = {std::string(AMULET_TOOLS_DIR) + "/amulet-exhaustive-" + search};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, text(input));
}

// The histogram's rows: question count (or the first of a range) and the number of cells.
std::vector<std::pair<int, int>> histogram(const std::string& out)
{
    std::vector<std::pair<int, int>> rows;
    const std::regex row(R"(^ *(\d+)(?:-\d+)?  +(\d+) #*$)");
    std::istringstream lines(out.substr(out.find("Questions  Cells\n")));
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_match(line, m, row)) {
            rows.emplace_back(std::stoi(m[1]), std::stoi(m[2]));
        }
    }
    return rows;
}

int cellsIn(const std::vector<std::pair<int, int>>& rows)
{
    return std::accumulate(rows.begin(), rows.end(), 0,
                           [](int sum, const auto& row) { return sum + row.second; });
}

TEST(Exhaustive, OptimalSearchIsSevenEverywhereAndPasses)
{
    const Outcome outcome = exhaustive("optimal");
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.err, "");
    const std::string& out = outcome.out;
    std::smatch worst;
    ASSERT_TRUE(std::regex_search(out, worst,
                                  std::regex(R"(\nWorst case: 7 questions, at (\d+) cells: \(\d+, \d+\))")))
        << out;
    EXPECT_NE(out.find("\nProven optimum: 7 questions; this search is 0 questions above it\n"),
              std::string::npos);
    const auto rows = histogram(out);
    ASSERT_EQ(rows.size(), 7U) << out;
    EXPECT_EQ(cellsIn(rows), 10000);
    EXPECT_EQ(rows.back(), std::make_pair(7, std::stoi(worst[1])));
    EXPECT_EQ(rows.front(), std::make_pair(1, 1)) << "only the middle cell is found at the first question";
    EXPECT_NE(out.find("\nNot found within the budget: 0\n"), std::string::npos);
    EXPECT_NE(out.find("\nCounts that disagree, or cells other than the hidden one: 0\n"), std::string::npos);
    EXPECT_NE(out.find("\nEvery cell found, every count agreed.\n"), std::string::npos);
}

TEST(Exhaustive, SlowerSoundSearchShowsHowFarAboveTheOptimum)
{
    const Outcome outcome = exhaustive("axis_by_axis");
    EXPECT_EQ(outcome.exitCode, 0);
    std::smatch above;
    ASSERT_TRUE(
        std::regex_search(outcome.out, above, std::regex(R"(\nWorst case: (\d+) questions, at \d+ cells)")))
        << outcome.out;
    const int worst = std::stoi(above[1]);
    EXPECT_GT(worst, 7);
    EXPECT_LE(worst, 14);
    EXPECT_NE(outcome.out.find("this search is " + std::to_string(worst - 7) + " questions above it"),
              std::string::npos);
    const auto rows = histogram(outcome.out);
    EXPECT_EQ(cellsIn(rows), 10000);
    EXPECT_EQ(rows.back().first, worst);
}

TEST(Exhaustive, PlaceholderFindsNothingAndFails)
{
    const Outcome outcome = exhaustive("placeholder");
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_NE(outcome.out.find("\nWorst case: none; no cell was found\n"), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.out.find("\nNot found within the budget: 10000 cells: (0, 0) (0, 1) (0, 2) "),
              std::string::npos);
    EXPECT_NE(outcome.out.find(" (0, 19) and 9980 more\n"), std::string::npos);
    EXPECT_NE(outcome.out.find("\nFAILED\n"), std::string::npos);
}

TEST(Exhaustive, CountsThatDisagreeAreListedAndFail)
{
    const Outcome outcome = exhaustive("miscounting");
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_NE(outcome.out.find("\nNot found within the budget: 0\n"), std::string::npos);
    EXPECT_NE(outcome.out.find("\nCounts that disagree, or cells other than the hidden one: 100\n"),
              std::string::npos)
        << outcome.out;
    EXPECT_TRUE(std::regex_search(
        outcome.out, std::regex(R"(\n  \(0, 0\): the search reported (\d+), the compass counted \d+\n)")));
    EXPECT_NE(outcome.out.find("\n  and 80 more\n"), std::string::npos);
}

TEST(Exhaustive, SearchBeginningItsOwnTrialIsCaught)
{
    const Outcome outcome = exhaustive("own_trial");
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_NE(outcome.out.find(": the search began a trial of its own\n"), std::string::npos) << outcome.out;
}

TEST(Exhaustive, ReportThatCannotBeWrittenFails)
{
    const Outcome outcome =
        run({std::string(AMULET_TOOLS_DIR) + "/amulet-exhaustive-optimal"}, text(""), "/dev/full");
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.err, "amulet-exhaustive: could not write the report to standard output\n");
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
    EXPECT_NE(outcome.out.find("\nFound (37, 58) in " + found[1].str() + " questions\n"), std::string::npos);
    EXPECT_EQ(outcome.out.find("shhhh"), std::string::npos) << "no narration without --debug";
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
        EXPECT_NE(out.find("\nFound (0, 99) in " + std::to_string(questions) + " questions\n"),
                  std::string::npos)
            << out;
    }
}

TEST(ExhaustiveReplay, CellThatGoesWrongFails)
{
    const Outcome outcome = exhaustive("miscounting", {"--cell", "0", "5"});
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_TRUE(std::regex_search(
        outcome.out, std::regex(R"(\n\(0, 5\): the search reported \d+, the compass counted \d+\n)")))
        << outcome.out;
}

class ExhaustiveUsage : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(ExhaustiveUsage, BadArgumentsGetTheUsageLineAndStatus2)
{
    const Outcome outcome = exhaustive("optimal", GetParam());
    EXPECT_EQ(outcome.exitCode, 2);
    EXPECT_EQ(outcome.out, "");
    ASSERT_GE(outcome.err.size(), kUsage.size());
    EXPECT_EQ(outcome.err.rfind("amulet-exhaustive: ", 0), 0U) << outcome.err;
    EXPECT_EQ(outcome.err.substr(outcome.err.size() - kUsage.size()), kUsage);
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
                             {"--cell", "1", "2", "--cell", "3", "4"},
                             {"--debug"},
                             {"--bogus"},
                             {"1", "2"},
                         }));

TEST(ExhaustiveUsageHelp, PrintsTheUsageLine)
{
    const Outcome outcome = exhaustive("placeholder", {"--help"});
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.out, kUsage);
}

} // namespace
