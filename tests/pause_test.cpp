// The pause: a visible prompt, then one key taken from standard input.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console.h"
#include "judge/bench.h"

namespace {

struct PauseCase {
    std::string input;
    std::string unread; // what the pause leaves for later reads
};

void PrintTo(const PauseCase& c, std::ostream* os)
{
    *os << ::testing::PrintToString(c.input);
}

class MyPause : public ::testing::TestWithParam<PauseCase> {};

TEST_P(MyPause, PromptsThenTakesOneCharacterAfterWhiteSpace)
{
    Console console(GetParam().input);
    myPause();
    EXPECT_EQ(console.take(), "(Press any key, then enter, to continue)");
    EXPECT_EQ(console.unread(), GetParam().unread);
}

INSTANTIATE_TEST_SUITE_P(Inputs, MyPause,
                         ::testing::ValuesIn(std::vector<PauseCase>{
                             {"k\n", "\n"},
                             {" \t\r\n\n  key rest\n", "ey rest\n"},
                             {"ab", "b"},
                             {"", ""},
                             {" \n\t ", ""},
                             {std::string("\0z", 2), "z"},
                         }));

// Words typed after the answer are taken by the pauses that follow, one character each.
TEST(MyPauseAfterAnswer, EachPauseTakesOneCharacterOfTheRemainingWords)
{
    Console console("yes ab c\n\nd");
    EXPECT_EQ(readAnswerWord(), "yes");
    for (const std::string rest : {"b c\n\nd", " c\n\nd", "\n\nd", ""}) {
        myPause();
        EXPECT_EQ(console.unread(), rest);
    }
}

TEST(MyPauseAtEnd, ReturnsAtOnceEveryTimeInputHasEnded)
{
    Console console("k");
    for (int i = 0; i < 3; ++i) {
        myPause();
    }
    EXPECT_EQ(countOf(console.take(), "(Press any key, then enter, to continue)"), 3);
    EXPECT_TRUE(std::cin.eof());
}

} // namespace
