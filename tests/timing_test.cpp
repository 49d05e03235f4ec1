// amulet-exhaustive's limits: a trial is stopped at its processor time, or by the wall clock when
// it waits; a sweep gives up only once its stopped trials have spent a budget, so that a search
// that hangs at a few cells still gets its map; and a replay on a terminal says, in one line
// updated in place, that the search is still asking after a refusal.
#include <chrono>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "definition/build.h"
#include "lines.h"
#include "process.h"

namespace {

std::string tool(const std::string& search)
{
    return std::string(AMULET_TOOLS_DIR) + "/amulet-exhaustive-" + search;
}

Outcome exhaustive(const std::string& search, const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {tool(search)};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, text(""));
}

bool has(const std::string& out, const std::string& text)
{
    return out.find(text) != std::string::npos;
}

// The cells of a JSON result whose outcome is the given one, as (row, col).
std::set<std::pair<int, int>> cellsWith(const nlohmann::json& result, const std::string& outcome)
{
    std::set<std::pair<int, int>> cells;
    for (const nlohmann::json& cell : result.at("cells")) {
        if (cell.at("outcome") == outcome) {
            cells.emplace(cell.at("row").get<int>(), cell.at("col").get<int>());
        }
    }
    return cells;
}

// The columns at which the plain map marks a cell stopped ('!'), row by row from row 99.
std::vector<std::set<int>> stoppedOnTheMap(const std::string& out)
{
    std::vector<std::set<int>> rows;
    const std::regex line(R"(^ *(\d+)? \|(.{100})$)");
    std::istringstream lines(out);
    for (std::string text; std::getline(lines, text);) {
        std::smatch m;
        if (std::regex_match(text, m, line)) {
            std::set<int> columns;
            const std::string cells = m[2];
            for (std::size_t col = 0; col < cells.size(); ++col) {
                if (cells[col] == '!') {
                    columns.insert(static_cast<int>(col));
                }
            }
            rows.push_back(columns);
        }
    }
    return rows;
}

// A search that hangs at the 100 cells of column 49 has every one of them stopped, named and
// drawn, and none untried: the same cells on every run, whatever order the cells are dealt in.
TEST(TimingHangs, AtOnePercentOfTheCellsEachIsStoppedAndDrawnOnEveryRun)
{
    std::set<std::pair<int, int>> column;
    for (int row = 0; row < 100; ++row) {
        column.emplace(row, 49);
    }
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE("run " + std::to_string(attempt));
        const ScratchDir dir;
        const Outcome outcome = exhaustive(
            "one_percent_hang", {"--time-limit", "0.02", "--map", "--json", dir.path("result.json")});
        // The map comes first; the report, which says why a cell was stopped or left untried, last.
        EXPECT_EQ(outcome.exitCode, 1) << tailOf(outcome.out) << outcome.err;
        const nlohmann::json result = nlohmann::json::parse(contentsOf(dir.path("result.json")));
        EXPECT_EQ(cellsWith(result, "stopped"), column) << tailOf(outcome.out);
        EXPECT_EQ(result.at("summary").at("untried"), 0) << tailOf(outcome.out);
        EXPECT_TRUE(has(outcome.out, "\nStopped before returning: 100\n")) << tailOf(outcome.out);
        EXPECT_FALSE(has(outcome.out, "\nUntried:")) << tailOf(outcome.out);
        const std::vector<std::set<int>> drawn = stoppedOnTheMap(outcome.out);
        ASSERT_EQ(drawn.size(), 100U) << outcome.out.substr(0, 3000);
        for (const std::set<int>& row : drawn) {
            EXPECT_EQ(row, std::set<int>{49});
        }
    }
}

// A search that ignores -1 at 2% of the cells has each of them stopped, after as many questions
// again as a trial answers, and named, the same cells on every run: such stops cost the sweep's
// budget a few milliseconds each, never a quarter of a second.
TEST(TimingHangs, AtTwoPercentOfTheCellsEachIsStoppedOnEveryRun)
{
    std::set<std::pair<int, int>> cross;
    for (int i = 0; i < 100; ++i) {
        cross.emplace(i, 49);
        cross.emplace(49, i);
    }
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE("run " + std::to_string(attempt));
        const ScratchDir dir;
        const Outcome outcome = exhaustive("two_percent_hang", {"--json", dir.path("result.json")});
        EXPECT_EQ(outcome.exitCode, 1) << outcome.out.substr(0, 3000) << outcome.err;
        const nlohmann::json result = nlohmann::json::parse(contentsOf(dir.path("result.json")));
        EXPECT_EQ(cellsWith(result, "stopped"), cross) << outcome.out.substr(0, 3000);
        EXPECT_EQ(result.at("summary").at("untried"), 0) << outcome.out.substr(0, 3000);
        EXPECT_TRUE(has(outcome.out,
                        "\nStopped before returning: 199\n  (0, 49): stopped once the compass had "
                        "refused 9999 questions, after 19998 questions (9999 refused), the last at "
                        "(-1, -1); a search must return once the compass answers -1\n"))
            << outcome.out.substr(0, 3000);
    }
}

// A search that never returns is stopped at its limit: five stops of 0.2 s spend a budget of 1 s,
// and the sweep costs a few seconds of processor time, far less than if each trial ran ten times
// its limit. Processor time, not the wall clock: a busy machine slows the sweep, not its cost.
TEST(TimingHangs, NeverReturningSearchEndsWithinABoundOfItsLimits)
{
    const Outcome outcome = exhaustive("spinning", {"--time-limit", "0.2", "--give-up-after", "1"});
    EXPECT_EQ(outcome.exitCode, 1) << outcome.out.substr(0, 2000) << outcome.err;
    EXPECT_TRUE(has(outcome.out, "\nStopped before returning: 5\n")) << outcome.out.substr(0, 2000);
    // The five limits add to 1 s of the search's processor time; the judge spins beside it for
    // about as long, and the found cells cost a fraction of a second: ten times each limit would
    // be 10 s of the search's alone.
    constexpr double kBound = 7.5;
    EXPECT_LT(outcome.cpuSeconds, kBound) << outcome.out.substr(0, 2000);
}

// A trial's wall-clock backstop, for a search that gets too little of a processor, is five times
// its limit of processor time, and never less than 5 s.
TEST(TimingHangs, WallBackstopIsFiveTimesTheLimitAndAtLeastFiveSeconds)
{
    EXPECT_EQ(amulet::build::trialWallSeconds(amulet::build::kTrialSeconds), 5);
    EXPECT_EQ(amulet::build::trialWallSeconds(1), 5);
    EXPECT_EQ(amulet::build::trialWallSeconds(2), 10);
}

// A search that waits without using the processor is stopped by the wall clock once it has waited
// half a second, and the result says which limit it met and that it waited; such a stop spends
// what it lasted of the sweep's budget, so one such wait spends a budget of a quarter of a second.
TEST(TimingHangs, SearchThatWaitsIsStoppedByTheWallClock)
{
    const Outcome replay = exhaustive("waiting", {"--cell", "0", "0", "--time-limit", "0.1"});
    EXPECT_EQ(replay.exitCode, 1);
    EXPECT_TRUE(has(replay.out, "\n(0, 0): stopped by the wall clock after 1 question, the last at (49, 49): "
                                "it waited instead of searching (0.5 s); a search must not sleep\n"))
        << replay.out.substr(0, 2000);
    const Outcome sweep =
        exhaustive("waiting", {"--time-limit", "0.05", "--give-up-after", "0.25", "--json", "-"});
    const nlohmann::json result = nlohmann::json::parse(sweep.out);
    EXPECT_EQ(result.at("summary").at("stopped"), 1);
    for (const nlohmann::json& cell : result.at("cells")) {
        if (cell.at("outcome") == "stopped") {
            EXPECT_EQ(cell.value("limit", ""), "wait") << cell.dump();
            EXPECT_GE(cell.value("waited", 0.0), 0.5) << cell.dump();
        }
    }
}

struct StillAskingCase {
    std::string name;
    std::string search;
    std::string args;
    std::string last; // the count's final line, without its carriage return
};

void PrintTo(const StillAskingCase& c, std::ostream* os)
{
    *os << c.search << " " << c.args;
}

// On a terminal, a replay whose search keeps asking after the compass refused says so in one line,
// its count updated in place, ending with the count of the questions asked after the refusal.
class TimingStillAsking : public ::testing::TestWithParam<StillAskingCase> {};

TEST_P(TimingStillAsking, IsSaidOnceOnATerminalWithARunningCount)
{
    const StillAskingCase& c = GetParam();
    const Outcome outcome = run({"script", "-qec", tool(c.search) + " " + c.args, "/dev/null"}, text(""));
    const std::string& out = outcome.out;
    const std::string said = "still asking after the compass refused: ";
    const std::size_t first = out.find("\r" + said + "1 question (Ctrl-C to stop)");
    ASSERT_NE(first, std::string::npos) << out.substr(out.size() > 3000 ? out.size() - 3000 : 0);
    const std::size_t end = out.find('\n', first);
    ASSERT_NE(end, std::string::npos);
    // The one line holds the count again and again, each written over the last.
    std::vector<std::string> updates;
    std::istringstream line(out.substr(first + 1, end - first - 1));
    for (std::string update; std::getline(line, update, '\r');) {
        if (!update.empty()) {
            EXPECT_EQ(update.rfind(said, 0), 0U) << update;
            updates.push_back(update);
        }
    }
    ASSERT_FALSE(updates.empty());
    const std::string closing = "\x1b[K";
    std::string last = updates.back();
    ASSERT_GE(last.size(), closing.size());
    EXPECT_EQ(last.substr(last.size() - closing.size()), closing) << last;
    last.resize(last.size() - closing.size());
    EXPECT_TRUE(std::regex_match(last, std::regex(c.last))) << last;
    EXPECT_EQ(out.find(said, end), std::string::npos) << "said once";
}

INSTANTIATE_TEST_SUITE_P(
    Replays, TimingStillAsking,
    testing::Values(StillAskingCase{"returns", "refused", "--cell 3 3",
                                    "still asking after the compass refused: 500 questions"},
                    StillAskingCase{"debug", "refused", "--cell 3 3 --debug",
                                    "still asking after the compass refused: 500 questions"},
                    StillAskingCase{"stopped", "unstoppable", "--cell 0 0 --time-limit 0.2",
                                    R"(still asking after the compass refused: \d+ questions)"}),
    [](const testing::TestParamInfo<StillAskingCase>& test) { return test.param.name; });

// Into a pipe the count is not shown: only the compass's first refusal and how many more there were.
TEST(TimingStillAsking, IsNotShownIntoAPipe)
{
    const Outcome outcome = exhaustive("refused", {"--cell", "3", "3"});
    EXPECT_FALSE(has(outcome.out, "still asking")) << outcome.out.substr(0, 2000);
    EXPECT_TRUE(has(outcome.out, "(500 more refused questions")) << outcome.out.substr(0, 2000);
}

} // namespace
