// The evaluator's own idea of an honest compass, against hand-worked answers and the bench's compass.
#include <climits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "console.h"
#include "judge/bench.h"
#include "judge/oracle.h"

namespace {

struct AnswerCase {
    amulet::Cell asked;
    int question;
    int expected;
};

class ExpectedAnswer : public ::testing::TestWithParam<AnswerCase> {};

// The amulet at (10, 20): each direction, found, the budget's edge, and guesses far off the grid.
TEST_P(ExpectedAnswer, MatchesTheHandWorkedAnswer)
{
    const AnswerCase& c = GetParam();
    EXPECT_EQ(amulet::expectedAnswer({10, 20}, c.asked, c.question), c.expected);
}

INSTANTIATE_TEST_SUITE_P(AmuletAt10And20, ExpectedAnswer,
                         ::testing::ValuesIn(std::vector<AnswerCase>{
                             {{3, 20}, 1, 0},
                             {{3, 5}, 1, 1},
                             {{10, 5}, 1, 2},
                             {{15, 5}, 1, 3},
                             {{15, 20}, 1, 4},
                             {{15, 30}, 1, 5},
                             {{10, 30}, 1, 6},
                             {{3, 30}, 1, 7},
                             {{10, 20}, 1, 8},
                             {{10, 20}, 9999, 8},
                             {{10, 20}, 10000, -1},
                             {{3, 5}, INT_MAX, -1},
                             {{INT_MIN, INT_MIN}, 1, 1},
                             {{INT_MAX, INT_MAX}, 1, 5},
                             {{INT_MIN, INT_MAX}, 1, 7},
                         }));

// Random questions on and around the grid get the bench's answers, within the budget and past it.
TEST(ExpectedAnswerAgainstTheBench, AgreesQuestionByQuestion)
{
    Console console;
    // A fixed seed, so that every run asks the same questions.
    std::mt19937 random(20261220); // NOLINT(cert-msc32-c,cert-msc51-cpp)
    std::uniform_int_distribution<int> onGrid(0, 99);
    std::uniform_int_distribution<int> coordinate(-5, 104);
    for (int trial = 0; trial < 20; ++trial) {
        const Cell hidden{onGrid(random), onGrid(random)};
        hideAt(hidden);
        const int questions = trial % 4 == 0 ? 10003 : 50;
        for (int question = 1; question <= questions; ++question) {
            const amulet::Cell asked{coordinate(random), coordinate(random)};
            const int answer = compass(asked.row, asked.col, false, false);
            ASSERT_EQ(answer, amulet::expectedAnswer({hidden.row, hidden.col}, asked, question))
                << "question " << question << " at (" << asked.row << ", " << asked.col << ")";
        }
        console.take();
    }
}

} // namespace
