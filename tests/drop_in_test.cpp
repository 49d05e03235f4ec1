// The whole bench with another search dropped into the slot, as whoever solves the exercise
// builds it: an optimal search, and one that shows the arguments that main passes to it. Both
// copies read a stopped clock, so every run hides the amulets at cells known beforehand.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixed_clock.h"
#include "process.h"
#include "search_transcript.h"
#include "trace.h"

namespace {

struct KeysCase {
    std::string name;
    std::string input;
    bool debug;
};

void PrintTo(const KeysCase& c, std::ostream* os)
{
    *os << c.name;
}

class DropIn : public ::testing::TestWithParam<KeysCase> {};

TEST_P(DropIn, RunsAllTrialsAndFindsEachWithinSeven)
{
    const Outcome outcome = run({AMULET_OPTIMAL_BIN}, text(GetParam().input));
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_TRUE(isOptimalRun(outcome.out, GetParam().debug, hiddenCellsOfFixedClockRun()));
}

std::string keys(const std::string& key, int times)
{
    std::string all;
    for (int i = 0; i < times; ++i) {
        all += key;
    }
    return all;
}

// A debug run pauses about 7000 times; where the keys run out, each pause returns at once.
INSTANTIATE_TEST_SUITE_P(Answers, DropIn,
                         ::testing::ValuesIn(std::vector<KeysCase>{
                             {"NormalMode", "no\n", false},
                             {"EndOfInputAtTheQuestion", "", false},
                             {"DebugWithAKeyForEveryPause", "yes\n" + keys("k\n", 8000), true},
                             {"DebugEndingRightAfterTheAnswer", "yes", true},
                             {"DebugEndingAfterFiveKeys", "yes\nabcde", true},
                             {"DebugWithCrLfLines", "Y\r\n" + keys("k\r\n", 8000), true},
                             {"DebugWithBinaryKeys", "yes\n" + keys(std::string("\0\xff\x80\x01", 4), 3000),
                              true},
                             {"DebugWithWordsAfterTheAnswer", "yes and the rest\n" + keys(" \t\n", 10), true},
                         }),
                         [](const ::testing::TestParamInfo<KeysCase>& test) { return test.param.name; });

// In debug mode too, each line reaches the console in a write of its own, and each prompt
// in one of its own before the bench waits: a line left in the buffer shows up late.
TEST(DropInWrites, DebugRunWritesOnceALineOrAPrompt)
{
    const TracedRun traced = traceWrites(AMULET_OPTIMAL_BIN, "yes\n" + keys("k\n", 8000));
    ASSERT_EQ(traced.outcome.exitCode, 0)
        << "strace must be installed and allowed to trace: " << traced.outcome.err.substr(0, 2000);
    EXPECT_EQ(traced.problems, "");
    ASSERT_TRUE(isOptimalRun(traced.outcome.out, true, hiddenCellsOfFixedClockRun()));
    std::string joined;
    std::string badWrites;
    int bad = 0;
    int prompts = 0;
    for (std::size_t i = 0; i < traced.writes.size(); ++i) {
        const std::string& write = traced.writes[i];
        if (!isOneLineOrPrompt(write) && ++bad <= 3) {
            badWrites += "\n  write " + std::to_string(i) + ": " + ::testing::PrintToString(write);
        }
        prompts += write == "(Press any key, then enter, to continue)" ? 1 : 0;
        joined += write;
    }
    EXPECT_EQ(bad, 0) << "writes of more or less than a line, the first of them:" << badWrites;
    EXPECT_TRUE(joined == traced.outcome.out) << "the writes are not the whole transcript";
    EXPECT_GT(prompts, 1000) << "a debug run pauses at most questions";
}

struct ArgumentsCase {
    std::string name;
    std::string input;
    std::string arguments; // the line that the search writes at the start of every trial
};

void PrintTo(const ArgumentsCase& c, std::ostream* os)
{
    *os << c.name;
}

class DropInArguments : public ::testing::TestWithParam<ArgumentsCase> {};

// main hands every trial the whole grid, bounds included, no questions asked, and the debug
// flag that the answer chose; the search then finds the amulet where the seed hid it.
TEST_P(DropInArguments, EveryTrialGetsTheWholeGridAndTheAnswersFlag)
{
    const Outcome outcome = run({AMULET_ARGUMENTS_BIN}, text(GetParam().input));
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.err, "");
    const RunRecord record = readRun(outcome.out);
    EXPECT_EQ(record.problems, "");
    ASSERT_EQ(record.trials.size(), 1000U);
    const std::vector<HiddenCell> hidden = hiddenCellsOfFixedClockRun();
    for (std::size_t t = 0; t < record.trials.size(); ++t) {
        const TrialRecord& trial = record.trials[t];
        ASSERT_EQ(trial.searchLines, std::vector<std::string>{GetParam().arguments}) << "trial " << t;
        ASSERT_EQ(trial.row, hidden[t].row) << "trial " << t;
        ASSERT_EQ(trial.col, hidden[t].col) << "trial " << t;
        ASSERT_GE(trial.compassCount, 1) << "trial " << t;
        ASSERT_EQ(trial.reportedCount, trial.compassCount) << "trial " << t;
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, DropInArguments,
                         ::testing::ValuesIn(std::vector<ArgumentsCase>{
                             {"No", "no\n", "findAmulet(0, 99, 0, 99, 0, false)"},
                             {"Yes", "yes", "findAmulet(0, 99, 0, 99, 0, true)"},
                             {"UpperCaseY", "Y\n", "findAmulet(0, 99, 0, 99, 0, true)"},
                         }),
                         [](const ::testing::TestParamInfo<ArgumentsCase>& test) { return test.param.name; });

} // namespace
