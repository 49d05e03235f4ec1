// The compass: new trials, answers, the question budget, and the debug narration.
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console.h"
#include "judge/bench.h"

namespace {

// Stops just before the record, which resetLines() adds. The tests compare output character by
// character, so a change of wording or spacing in the compass has to be made here too.
const std::string kResetLines = "compass(): Resetting the compass and secret location\n"
                                "compass(): The worst-case usage of this compass so far is ";
// Has no newline at its end: what is printed after a pause follows the prompt on the same line,
// and the expected strings below are joined that way.
const std::string kPrompt = "(Press any key, then enter, to continue)";
const std::string kWarning =
    "compass():  You are running out of time!!! The sand has almost blocked the passage!\n";
const std::string kBlocked = "compass(): Sadly, the passage is blocked, and you are stranded forever.  While "
                             "you may have eventually found the amulet, you will be celebrating alone!\n";
// Row and column differ, so an answer that mixes them up shows. kElsewhere is another cell, so
// questions there raise the count without printing the success line.
constexpr Cell kHidden{10, 20};
constexpr Cell kElsewhere{0, 0};

// The two lines that begin a trial, when the record before it is the given one.
std::string resetLines(int record)
{
    return kResetLines + std::to_string(record) + "\n";
}

// Asks the same cell the given number of times in normal mode.
void askQuietly(Cell cell, int times)
{
    for (int i = 0; i < times; ++i) {
        compass(cell.row, cell.col, false, false);
    }
}

// Expects check() to hold in a newly started copy of this test program, where the
// compass has never been called, however the tests are run.
#define EXPECT_IN_FRESH_PROCESS(check)                                                                       \
    do {                                                                                                     \
        GTEST_FLAG_SET(death_test_style, "threadsafe");                                                      \
        EXPECT_EXIT(std::exit((check)() ? 0 : 1), ::testing::ExitedWithCode(0), "");                         \
    } while (false)

// Reports a mismatch from inside a fresh process, where gtest's expectations do not reach the parent.
bool same(const std::string& what, const std::string& actual, const std::string& expected)
{
    // Console redirects cin and cout but not cerr, so a mismatch written here gets out of the
    // child process, and EXPECT_EXIT shows it when the exit status is not 0.
    if (actual == expected) {
        return true;
    }
    std::cerr << what << ":\n  actual:   [" << actual << "]\n  expected: [" << expected << "]\n";
    return false;
}

TEST(CompassTrial, FirstCallWithoutResetBeginsATrialAndCountsNothing)
{
    // The lambda is a macro argument, so a comma in it outside parentheses, as in a declaration of
    // two variables, would split it. Its result becomes the child's exit status, 0 for true. The
    // child runs this test from its start, so a compass call placed before the macro would run
    // there too and spoil the fresh state.
    EXPECT_IN_FRESH_PROCESS([] {
        Console console("x\n");
        const int code = compass(5, 5, true, false);
        const std::string beginning = console.take();
        // The test does not choose where this trial hides the amulet, so the answer here is
        // unknown, and just the first line, with the count before this question, is compared.
        compass(5, 5, true, false);
        const std::string firstQuestion = console.take();
        return code == -1 && same("first call", beginning, resetLines(-1)) &&
               same("next question", firstQuestion.substr(0, firstQuestion.find('\n')),
                    "compass(): this is the 0 time you have made a guess using the compass");
    });
}

TEST(CompassTrial, ResetIgnoresGuessAndDebugAndNeverPauses)
{
    Console console("x\n");
    hideAt(kHidden);
    console.take();
    // The guess is the hidden cell of the trial just begun: taken as a question, it would be
    // answered 8.
    EXPECT_EQ(compass(kHidden.row, kHidden.col, true, true), -1);
    const std::string out = console.take();
    // The record depends on which tests ran earlier in this process, so the check covers the fixed
    // text and then the number of lines: two leave no room for narration.
    EXPECT_EQ(out.rfind(kResetLines, 0), 0U) << out;
    EXPECT_EQ(countOf(out, "\n"), 2) << out;
    EXPECT_EQ(console.unread(), "x\n");
}

// The record line shows the highest count of any trial before it, abandoned trials included.
TEST(CompassTrial, RecordLineShowsTheHighestCountSoFar)
{
    EXPECT_IN_FRESH_PROCESS([] {
        Console console;
        std::string lines;
        // Six resets print six records, each before its own trial asks anything. The first two are
        // -1, since a trial of 0 questions raises nothing; then 3 outlasts the trial of 1
        // question, and 5 the trial of 2.
        for (const int questions : {0, 3, 1, 5, 2}) {
            compass(0, 0, false, true);
            askQuietly(kElsewhere, questions);
        }
        compass(0, 0, false, true);
        std::string expected;
        for (const int record : {-1, -1, 3, 3, 5, 5}) {
            expected += resetLines(record);
        }
        return same("reset lines", console.take(), expected);
    });
}

TEST(CompassTrial, SeedPlacesTheCellRowFirstAndResetsDrawAnew)
{
    constexpr unsigned kSeed = 4242;
    std::srand(kSeed); // NOLINT(cert-msc32-c,cert-msc51-cpp): a fixed seed is the point here
    // Braces evaluate their initializers from left to right, so the row takes the first draw and
    // the column the second. Arguments of an ordinary function call would have no such fixed
    // order.
    const Cell first{std::rand() % 100, std::rand() % 100};  // NOLINT(cert-msc30-c,cert-msc50-cpp)
    const Cell second{std::rand() % 100, std::rand() % 100}; // NOLINT(cert-msc30-c,cert-msc50-cpp)
    ASSERT_NE(first.row, first.col) << "the seed must tell row from column";

    Console console;
    std::srand(kSeed); // NOLINT(cert-msc32-c,cert-msc51-cpp): a fixed seed is the point here
    compass(0, 0, false, true);
    EXPECT_EQ(compass(first.row, first.col, false, false), 8);
    // No srand() here: this reset must take the third and fourth draws, and the question before it
    // must take none, or the amulet would not be at second.
    compass(0, 0, false, true);
    EXPECT_EQ(compass(second.row, second.col, false, false), 8);
}

// The row and col are the guess, and code is the answer when the amulet is at kHidden. Codes run
// clockwise from 0, a higher row: from the guess (3, 30) the amulet at (10, 20) is higher and to
// the left, which is 7.
struct DirectionCase {
    int row;
    int col;
    int code;
    std::string debugLine; // empty for the found code
};

// gtest finds this through the argument's namespace and uses it to describe the parameter; without
// it, a failure would show the struct's raw bytes.
void PrintTo(const DirectionCase& c, std::ostream* os)
{
    *os << "(" << c.row << ", " << c.col << ") -> " << c.code;
}

class CompassDirection : public ::testing::TestWithParam<DirectionCase> {};

// The extreme guesses require coordinates to be compared, not subtracted: 10 - INT_MIN would be
// 2147483658, more than a 32-bit int holds. Lines are matched whole, so DOWN(4) keeps its missing
// space.
const std::vector<DirectionCase> kDirections = {
    {10, 5, 2, "compass(): you should search directly RIGHT (2) (your row guess is correct)"},
    {10, 30, 6, "compass(): you should search directly LEFT (6) (your row guess is correct)"},
    {3, 20, 0, "compass(): you should search directly UP (0) (your column guess is correct)"},
    {15, 20, 4, "compass(): you should search directly DOWN(4) (your column guess is correct)"},
    {15, 30, 5, "compass(): you should search down-left (5)"},
    {3, 30, 7, "compass(): you should search up-left (7)"},
    {3, 5, 1, "compass(): you should search up-right (1)"},
    {15, 5, 3, "compass(): you should search down-right (3)"},
    {-1, -1, 1, "compass(): you should search up-right (1)"},
    {100, 100, 5, "compass(): you should search down-left (5)"},
    {INT_MIN, 20, 0, "compass(): you should search directly UP (0) (your column guess is correct)"},
    {INT_MAX, 20, 4, "compass(): you should search directly DOWN(4) (your column guess is correct)"},
    {10, INT_MIN, 2, "compass(): you should search directly RIGHT (2) (your row guess is correct)"},
    {10, INT_MAX, 6, "compass(): you should search directly LEFT (6) (your row guess is correct)"},
    {INT_MIN, INT_MIN, 1, "compass(): you should search up-right (1)"},
    {INT_MAX, INT_MAX, 5, "compass(): you should search down-left (5)"},
    {INT_MIN, INT_MAX, 7, "compass(): you should search up-left (7)"},
    {INT_MAX, INT_MIN, 3, "compass(): you should search down-right (3)"},
    {10, 20, 8, ""},
};

TEST_P(CompassDirection, NormalModeAnswersSilentlyUnlessFound)
{
    const DirectionCase& c = GetParam();
    Console console;
    hideAt(kHidden);
    // Drops the reset lines, whose record varies with the tests run before.
    console.take();
    EXPECT_EQ(compass(c.row, c.col, false, false), c.code);
    const std::string expected =
        c.code == 8 ? "You found the amulet at 10, 20 after using the compass 1 times!\n" : "";
    EXPECT_EQ(console.take(), expected);
}

// Every direction line is followed by a pause, except the line for DOWN.
TEST_P(CompassDirection, DebugModeNarratesAndPauses)
{
    const DirectionCase& c = GetParam();
    Console console("abc");
    hideAt(kHidden);
    console.take();
    EXPECT_EQ(compass(c.row, c.col, true, false), c.code);
    const std::string verdict =
        c.code == 8 ? "You found the amulet at 10, 20 after using the compass 1 times!" : c.debugLine;
    // A new trial starts as if (-1, -1) had been asked last, so that guess gets the stuck line at
    // its first question. It then pauses twice, once here and once after the direction.
    const std::string stuck = c.row == -1 && c.col == -1
                                  ? "compass(): You asked me that last time.. are you stuck???\n" + kPrompt
                                  : "";
    // The narration gives the count before this question, 0, while the success line includes it
    // and says 1.
    const std::string expected = "compass(): this is the 0 time you have made a guess using the compass\n"
                                 "compass(): called from row=" +
                                 std::to_string(c.row) + ", col=" + std::to_string(c.col) +
                                 "\ncompass(): shhhh.. the treasure is at row=10, col=20\n" + stuck +
                                 verdict + "\n" + (c.code == 4 ? "" : kPrompt);
    EXPECT_EQ(console.take(), expected);
}

INSTANTIATE_TEST_SUITE_P(FromEveryQuarter, CompassDirection, ::testing::ValuesIn(kDirections));

TEST(CompassAnswer, StuckLineOnlyForTheSameCellTwiceInARow)
{
    // One key for each of eight pauses: six debug questions, none answered DOWN, and two stuck
    // lines.
    Console console("abcdefgh");
    hideAt(kHidden);
    compass(3, 5, true, false);
    // Same row, other column: both must match for the stuck line.
    compass(3, 6, true, false);
    EXPECT_EQ(countOf(console.take(), "are you stuck"), 0);
    compass(3, 6, true, false);
    EXPECT_EQ(
        countOf(console.take(), "compass(): You asked me that last time.. are you stuck???\n" + kPrompt), 1);
    compass(3, 6, false, false); // remembered in normal mode too
    compass(3, 6, true, false);
    EXPECT_EQ(countOf(console.take(), "are you stuck"), 1);
    compass(4, 4, false, false); // and a question in normal mode replaces the one remembered
    compass(3, 6, true, false);
    EXPECT_EQ(countOf(console.take(), "are you stuck"), 0);
    hideAt(kHidden); // a new trial forgets the last question
    compass(3, 6, true, false);
    EXPECT_EQ(countOf(console.take(), "are you stuck"), 0);
}

TEST(CompassAnswer, SuccessCountsThisQuestionAndTheTrialGoesOn)
{
    Console console("k");
    hideAt(kHidden);
    compass(3, 5, false, false);
    compass(50, 50, false, false);
    console.take();
    EXPECT_EQ(compass(10, 20, false, false), 8);
    EXPECT_EQ(console.take(), "You found the amulet at 10, 20 after using the compass 3 times!\n");
    EXPECT_EQ(compass(10, 20, true, false), 8);
    const std::string again = console.take();
    // Searched for, not compared whole, because the narration comes first. The prompt right after
    // the line shows that finding the amulet pauses in debug mode too.
    EXPECT_NE(again.find("You found the amulet at 10, 20 after using the compass 4 times!\n" + kPrompt),
              std::string::npos)
        << again;
}

struct WindowCase {
    int count; // the count of the question asked in debug mode
    bool warned;
};

void PrintTo(const WindowCase& c, std::ostream* os)
{
    *os << "question " << c.count;
}

class CompassSandWarning : public ::testing::TestWithParam<WindowCase> {};

TEST_P(CompassSandWarning, OnlyBetween51And499InDebugMode)
{
    const WindowCase& c = GetParam();
    Console console(std::string(4, 'k'));
    hideAt(kHidden);
    // Makes the debug question number c.count: for 51, fifty go first. They ask about a different
    // cell from (15, 20), since a repeated one would add the stuck line and its pause.
    askQuietly(kElsewhere, c.count - 1);
    EXPECT_EQ(compass(15, 20, true, false), 4); // DOWN, so the only pause can be the warning's
    const std::string out = console.take();
    EXPECT_EQ(countOf(out, kWarning + kPrompt), c.warned ? 1 : 0) << out;
    // Together with the check above, this shows that the sole pause is the one after the warning.
    EXPECT_EQ(countOf(out, kPrompt), c.warned ? 1 : 0) << out;

    // A new trial sets the count back to 0, so the same position in the window is reached again,
    // now in normal mode.
    hideAt(kHidden);
    askQuietly(kElsewhere, c.count - 1);
    console.take();
    compass(15, 20, false, false);
    EXPECT_EQ(console.take(), "") << "no warning in normal mode";
}

INSTANTIATE_TEST_SUITE_P(Edges, CompassSandWarning,
                         ::testing::ValuesIn(std::vector<WindowCase>{
                             {1, false}, {50, false}, {51, true}, {499, true}, {500, false}}));

TEST(CompassBudget, The9999thQuestionIsAnswered)
{
    Console console;
    hideAt(kHidden);
    console.take();
    askQuietly(kElsewhere, 9998);
    EXPECT_EQ(console.take(), "") << "questions within the budget are silent in normal mode";
    EXPECT_EQ(compass(10, 20, false, false), 8);
    EXPECT_EQ(console.take(), "You found the amulet at 10, 20 after using the compass 9999 times!\n");
}

TEST(CompassBudget, From10000thOnQuestionsAreRefusedEvenAtTheHiddenCell)
{
    Console console("k");
    hideAt(kHidden);
    // Uses up the budget, so the next question is the 10000th and is refused although it names the
    // hidden cell. The debug question after it is the 10001st, and its narration shows the 10000
    // before it.
    askQuietly(kElsewhere, 9999);
    console.take();
    EXPECT_EQ(compass(10, 20, false, false), -1);
    EXPECT_EQ(console.take(), kBlocked);
    EXPECT_EQ(compass(11, 20, true, false), -1);
    EXPECT_EQ(console.take(), "compass(): this is the 10000 time you have made a guess using the compass\n"
                              "compass(): called from row=11, col=20\n"
                              "compass(): shhhh.. the treasure is at row=10, col=20\n" +
                                  kBlocked)
        << "narrated, refused, and no pause";
    hideAt(kHidden);
    EXPECT_EQ(compass(10, 20, false, false), 8) << "a new trial answers again";
}

// A search that ignores refusals gets nothing more, however long it goes on asking.
TEST(CompassBudget, RefusesEveryQuestionAfterTheBudgetUntilANewTrial)
{
    Console console;
    hideAt(kHidden);
    askQuietly(kElsewhere, 9999);
    console.take();
    const std::vector<Cell> cells = {kHidden, {INT_MIN, INT_MIN}, {INT_MAX, INT_MAX}, {-1, -1}, {15, 20}};
    int refused = 0;
    for (int i = 0; i < 30000; ++i) {
        // Each of the five cells comes up 6000 times, so neither the hidden cell nor (-1, -1) or
        // an extreme one gets past the refusal.
        const Cell cell = cells[static_cast<std::size_t>(i) % cells.size()];
        refused += compass(cell.row, cell.col, false, false) == -1 ? 1 : 0;
    }
    EXPECT_EQ(refused, 30000);
    const std::string out = console.take();
    EXPECT_EQ(countOf(out, kBlocked), 30000);
    // The size leaves no room for any text between the refusals.
    EXPECT_EQ(out.size(), 30000 * kBlocked.size());
}

TEST(CompassBudget, RefusedQuestionsStillRaiseTheRecord)
{
    // Needs its own process: the test above takes one trial to 39999 questions, and that record
    // would hide this one. Of the 10002 questions here the last three are refused, yet they count.
    EXPECT_IN_FRESH_PROCESS([] {
        Console console;
        compass(0, 0, false, true);
        askQuietly(kElsewhere, 10002);
        console.take();
        compass(0, 0, false, true);
        return same("reset after 10002 questions", console.take(), resetLines(10002));
    });
}

} // namespace
