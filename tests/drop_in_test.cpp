// The whole bench with an optimal search dropped into the slot, as whoever solves the exercise builds it.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "process.h"
#include "search_transcript.h"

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
    EXPECT_TRUE(isOptimalRun(outcome.out, GetParam().debug));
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

} // namespace
