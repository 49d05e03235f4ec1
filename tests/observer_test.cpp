// The judge's count of a trial: what is a question, where "found" first came, and which answer
// was the first wrong one.
#include <gtest/gtest.h>

#include "judge/observer.h"

namespace {

using amulet::Cell;
using amulet::Watch;

// Each test feeds hand-picked questions and answers into a fresh Watch and checks the tallies,
// with no real search or bench involved. The Watch carries all the state between calls, so the
// order of the record calls matters: a question's number is its place in that order.
constexpr Cell kHidden{10, 20};

TEST(Observer, BeginningATrialIsNoQuestion)
{
    Watch watch = amulet::watchFor(kHidden);
    amulet::recordOwnTrial(watch);
    EXPECT_EQ(watch.questions, 0);
    EXPECT_FALSE(watch.asked);
    EXPECT_TRUE(watch.ownTrial);
}

// The finds are questions 2 and 3, so foundAt must keep 2 while the count goes on to 3.
TEST(Observer, FoundStaysAtTheFirstQuestionThatFoundIt)
{
    Watch watch = amulet::watchFor(kHidden);
    amulet::recordQuestion(watch, {50, 50}, 5);
    amulet::recordQuestion(watch, kHidden, 8);
    amulet::recordQuestion(watch, kHidden, 8);
    const amulet::CellResult r = amulet::resultOf(watch, true, 3);
    EXPECT_EQ(r.foundAt, 2);
    EXPECT_EQ(r.questions, 3);
    EXPECT_TRUE(amulet::isSound(r));
}

// Question 3 is also wrong, since (3, 20) calls for 0, but it must not overwrite the record of
// question 2.
TEST(Observer, WrongAnswerIsTheFirstOneThatIsWrong)
{
    Watch watch = amulet::watchFor(kHidden);
    amulet::recordQuestion(watch, {10, 5}, 2);  // right
    amulet::recordQuestion(watch, {10, 30}, 2); // wrong: the amulet is to the left
    amulet::recordQuestion(watch, {3, 20}, 4);  // wrong too: it is up
    ASSERT_TRUE(watch.wrong);
    EXPECT_EQ(watch.wrongAnswer.question, 2);
    EXPECT_EQ(watch.wrongAnswer.asked, (Cell{10, 30}));
    EXPECT_EQ(watch.wrongAnswer.answer, 2);
    EXPECT_EQ(watch.wrongAnswer.expected, 6);
}

TEST(Observer, RefusedQuestionsAreCountedAndFindNothing)
{
    Watch watch = amulet::watchFor(kHidden);
    for (int i = 1; i < amulet::kBudget; ++i) {
        amulet::recordQuestion(watch, {-1, -1}, 1); // up-right, rightly
    }
    // The loop made kBudget - 1 questions, so this one reaches the budget, where -1 is the right
    // answer even on the amulet's own cell.
    amulet::recordQuestion(watch, kHidden, -1);
    EXPECT_EQ(watch.questions, amulet::kBudget);
    EXPECT_EQ(watch.refused, 1);
    EXPECT_EQ(watch.foundAt, 0);
    EXPECT_FALSE(watch.wrong);
    EXPECT_EQ(amulet::resultOf(watch, true, amulet::kBudget).outcome, amulet::Outcome::NotFound);
}

// On the hidden cell 3 would be wrong, as 8 is due there; recordOwnTrial coming first is what
// keeps wrong false.
TEST(Observer, AfterItsOwnTrialNoAnswerCanBeChecked)
{
    Watch watch = amulet::watchFor(kHidden);
    amulet::recordOwnTrial(watch);
    amulet::recordQuestion(watch, kHidden, 3);
    EXPECT_FALSE(watch.wrong);
    EXPECT_EQ(watch.questions, 1);
}

} // namespace
