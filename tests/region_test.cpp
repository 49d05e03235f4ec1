// The region still possible after each answer, the lower bound on what is left, and the
// trace lines of one cell, on sequences checked by hand.
#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "report/region.h"

namespace {

using amulet::Cell;
using amulet::Region;
using amulet::Span;
using amulet::Trace;

// One row of the first-question table: the answer's number, the name it must print as, and the
// region it must leave. Spans include both ends, so {50, 99} is 50 rows and {49, 49} is one.
struct AnswerCase {
    int answer;
    const char* name;
    Span rows;
    Span cols;
    int cells;
    // The bound comes from the wider axis, not from the cell count: 2450 and 50 cells both give 6,
    // because five questions reach 31 values and six reach 63, and the wider axis here has 48 to
    // 50.
    int needed;
};

// Every answer to a first question about (49, 49), worked out by hand.
const std::vector<AnswerCase> kFirstAnswers = {
    {0, "up", {50, 99}, {49, 49}, 50, 6},        {1, "up-right", {50, 99}, {50, 99}, 2500, 6},
    {2, "right", {49, 49}, {50, 99}, 50, 6},     {3, "down-right", {0, 48}, {50, 99}, 2450, 6},
    {4, "down", {0, 48}, {49, 49}, 49, 6},       {5, "down-left", {0, 48}, {0, 48}, 2401, 6},
    {6, "left", {49, 49}, {0, 48}, 49, 6},       {7, "up-left", {50, 99}, {0, 48}, 2450, 6},
    {8, "found", {49, 49}, {49, 49}, 1, 0},      {-1, "refused", {0, 99}, {0, 99}, 10000, 7},
    {42, "unknown", {0, 99}, {0, 99}, 10000, 7},
};

class FirstAnswer : public testing::TestWithParam<AnswerCase> {};

// Rows grow upward and columns to the right, so "up" from row 49 keeps rows 50..99. A diagonal
// answer cuts each axis by itself: up-right leaves 50 rows by 50 columns, 2500 cells. A straight
// answer pins the other axis to the column or row asked.
TEST_P(FirstAnswer, BoundsTheRowsAndTheColumnsOnTheirOwn)
{
    const AnswerCase& c = GetParam();
    EXPECT_STREQ(amulet::answerName(c.answer), c.name);
    // Each case starts from a fresh whole grid, so the expected spans come from this one answer.
    // Refused (-1) and the unknown 42 must leave all 10000 cells in place.
    const Region region = amulet::narrowed(Region{}, {49, 49}, c.answer);
    EXPECT_EQ(region.rows, c.rows);
    EXPECT_EQ(region.cols, c.cols);
    EXPECT_EQ(amulet::cellsOf(region), c.cells);
    // Only answer 8 may set the flag. A region of one cell is not enough by itself.
    EXPECT_EQ(region.found, c.answer == 8);
    EXPECT_EQ(amulet::questionsStillNeeded(region), c.needed);
}

INSTANTIATE_TEST_SUITE_P(Region, FirstAnswer, testing::ValuesIn(kFirstAnswers),
                         [](const testing::TestParamInfo<AnswerCase>& test) {
                             // GoogleTest accepts only letters, digits and underscores in a
                             // parameter name and wants each name unique. The index gives
                             // uniqueness and the loop below replaces the hyphens, so the second
                             // case becomes "1_up_right".
                             std::string name = std::to_string(test.index) + "_" + test.param.name;
                             for (char& ch : name) {
                                 ch = ch == '-' ? '_' : ch;
                             }
                             return name;
                         });

// A default Region must be the full 100 by 100 grid. Six questions reach 2^6 - 1 = 63 values and
// seven reach 127, so 100 values need 7, which must equal kOptimum.
TEST(Region, StartsAsTheWholeGridNeedingSevenQuestions)
{
    const Region start;
    EXPECT_EQ(start.rows, (Span{0, 99}));
    EXPECT_EQ(start.cols, (Span{0, 99}));
    EXPECT_EQ(amulet::cellsOf(start), 10000);
    EXPECT_EQ(amulet::questionsStillNeeded(start), amulet::kOptimum);
}

// The first two fields are the sizes of the axes, not positions on the grid.
struct BoundCase {
    int rows;
    int cols;
    int needed;
};

// k questions single out at most 2^k - 1 values of an axis; the larger axis decides.
const std::vector<BoundCase> kBounds = {
    {1, 1, 1},  {2, 1, 2},  {3, 1, 2},  {4, 1, 3},    {7, 3, 3},     {8, 1, 4},
    {1, 63, 6}, {1, 64, 7}, {64, 2, 7}, {99, 100, 7}, {100, 100, 7},
};

// The sizes sit on both sides of the steps: 3 needs 2 questions and 4 needs 3, 63 needs 6 and 64
// needs 7. The pairs {1, 64} and {64, 2} make the columns and then the rows decide.
TEST(Region, StillNeedsTheLeastKWhoseReachCoversTheLargerAxis)
{
    for (const BoundCase& c : kBounds) {
        SCOPED_TRACE(std::to_string(c.rows) + " x " + std::to_string(c.cols));
        // Sizes become inclusive spans, hence the - 1. The columns start at 10 so that the bound
        // has to come from the width, not from the last index: {1, 64} gives columns 10..73, still
        // 64 wide.
        const Region region{{0, c.rows - 1}, {10, 10 + c.cols - 1}, false};
        EXPECT_EQ(amulet::questionsStillNeeded(region), c.needed);
    }
}

// Up from row r keeps rows from r + 1 and down keeps rows to r - 1. At INT_MAX and INT_MIN those
// sums would overflow a signed int, which is undefined behaviour, so narrowing has to cope with
// both ends.
TEST(Region, AskingFarOutsideTheGridNeitherOverflowsNorKeepsCells)
{
    EXPECT_TRUE(amulet::isEmpty(amulet::narrowed(Region{}, {INT_MAX, 5}, 0).rows));
    EXPECT_TRUE(amulet::isEmpty(amulet::narrowed(Region{}, {INT_MIN, 5}, 4).rows));
    EXPECT_TRUE(amulet::isEmpty(amulet::narrowed(Region{}, {5, INT_MAX}, 2).cols));
    EXPECT_TRUE(amulet::isEmpty(amulet::narrowed(Region{}, {5, INT_MIN}, 6).cols));
    // Every row lies above INT_MIN and every column left of INT_MAX, so this up-left answer rules
    // nothing out and the grid stays whole.
    const Region wide = amulet::narrowed(Region{}, {INT_MIN, INT_MAX}, 7);
    EXPECT_EQ(wide.rows, (Span{0, 99}));
    EXPECT_EQ(wide.cols, (Span{0, 99}));
    // Rows above -5 are all 100, but no column lies right of 120. One empty axis is enough to
    // bring the cell count to 0.
    const Region outside = amulet::narrowed(Region{}, {-5, 120}, 1);
    EXPECT_EQ(outside.rows, (Span{0, 99}));
    EXPECT_TRUE(amulet::isEmpty(outside.cols));
    EXPECT_EQ(amulet::cellsOf(outside), 0);
}

// A search that narrows toward (67, 36): a wasted question, a repeat, then "found" twice.
TEST(Trace, NarrowsQuestionByQuestionAndMarksWastedAndRepeated)
{
    Trace trace;
    // The steps change the trace, so their order matters. Elements of a braced list are evaluated
    // from left to right, which makes these seven calls run as questions 1 to 7; arguments of an
    // ordinary function call carry no such promise.
    const std::vector<std::string> lines = {
        trace.step({49, 49}, 7), trace.step({74, 24}, 3), trace.step({10, 90}, 7), trace.step({61, 36}, 0),
        trace.step({61, 36}, 0), trace.step({67, 36}, 8), trace.step({67, 36}, 8),
    };
    // Question 2 leaves 24 rows by 24 columns, 576 cells, and 24 values need 5 questions. Question
    // 3 only says row above 10 and column below 90, which already held, so it is wasted. Question
    // 4 pins column 36 and leaves rows 62..73, 12 cells needing 4.
    const std::vector<std::string> expected = {
        "trace    1: (49, 49)   -> 7 up-left     rows 50..99, cols 0..48: 2450 cells, at least 6 more",
        "trace    2: (74, 24)   -> 3 down-right  rows 50..73, cols 25..48: 576 cells, at least 5 more",
        std::string(
            "trace    3: (10, 90)   -> 7 up-left     rows 50..73, cols 25..48: 576 cells, at least 5 more") +
            "  wasted",
        "trace    4: (61, 36)   -> 0 up          rows 62..73, cols 36..36: 12 cells, at least 4 more",
        std::string(
            "trace    5: (61, 36)   -> 0 up          rows 62..73, cols 36..36: 12 cells, at least 4 more") +
            "  repeat, wasted",
        "trace    6: (67, 36)   -> 8 found       rows 67..67, cols 36..36: 1 cell, found",
        "trace    7: (67, 36)   -> 8 found       rows 67..67, cols 36..36: 1 cell, found  repeat, wasted",
    };
    EXPECT_EQ(lines, expected);
    // Wasted and repeated questions still count as questions. Numbers 3, 5 and 7 are wasted, and 5
    // and 7 are also repeats, so one question can raise both counts.
    EXPECT_EQ(trace.questions(), 7);
    EXPECT_EQ(trace.wasted(), 3);
    EXPECT_EQ(trace.repeats(), 2);
    EXPECT_EQ(trace.closing(), "trace: 7 questions, found at (67, 36) (3 wasted, 2 repeats); no search can "
                               "promise fewer than 7 on this grid");
}

// A repeat is judged by the cell asked, waste by whether the answer taught anything. The refusal
// leaves the whole grid and is wasted; the same cell asked again then cuts it to 2500 cells, so
// that line says repeat alone.
TEST(Trace, RefusedTellsNothingSoARepeatAfterItIsNotWasted)
{
    Trace trace;
    EXPECT_EQ(trace.step({49, 49}, -1), "trace    1: (49, 49)   -> -1 refused    rows 0..99, cols 0..99: "
                                        "10000 cells, at least 7 more  wasted");
    EXPECT_EQ(trace.step({49, 49}, 1),
              "trace    2: (49, 49)   -> 1 up-right    rows 50..99, cols 50..99: 2500 "
              "cells, at least 6 more  repeat");
    EXPECT_EQ(trace.closing(),
              "trace: 2 questions, not found: at least 6 more (1 wasted, 1 repeat); no search "
              "can promise fewer than 7 on this grid");
}

// A single cell left is not found until it is asked: that question is not wasted.
TEST(Trace, AskingTheLastCellLeftIsNotWasted)
{
    Trace trace;
    trace.step({49, 49}, 0); // rows 50..99, column 49
    trace.step({98, 49}, 0); // row 99, column 49: one cell, one question still needed
    EXPECT_EQ(amulet::cellsOf(trace.region()), 1);
    EXPECT_EQ(amulet::questionsStillNeeded(trace.region()), 1);
    // The spans are already 99..99 and 49..49 and do not move here. What changes is that the cell
    // is now found, which takes the bound from 1 to 0, and that must count as progress.
    const std::string last = trace.step({99, 49}, 8);
    EXPECT_EQ(last.find("wasted"), std::string::npos) << last;
    EXPECT_EQ(amulet::questionsStillNeeded(trace.region()), 0);
}

// A lying compass: up from (49, 49), then down from (30, 49), which no cell fits.
TEST(Trace, AContradictionShowsAnEmptyRegionAndNeverWastes)
{
    Trace trace;
    trace.step({49, 49}, 0);
    // Rows 50..99 and rows below 30 share nothing, so the rows become none while the columns stay
    // 49..49. The line then gives the contradiction in place of a bound.
    EXPECT_EQ(
        trace.step({30, 49}, 4),
        "trace    2: (30, 49)   -> 4 down        rows none, cols 49..49: 0 cells, no cell fits every answer");
    EXPECT_TRUE(amulet::isEmpty(trace.region()));
    // The bound is 0 here because no cell is left to look for, not because one was found, so a
    // caller has to check for an empty region as well.
    EXPECT_EQ(amulet::questionsStillNeeded(trace.region()), 0);
    // Once the region is empty nothing can narrow it further, yet the question is not called
    // wasted, and even a "found" does not bring a cell back.
    const std::string after = trace.step({0, 0}, 8);
    EXPECT_NE(after.find("0 cells, no cell fits every answer"), std::string::npos) << after;
    EXPECT_EQ(after.find("wasted"), std::string::npos) << after;
    EXPECT_EQ(trace.closing(), "trace: 3 questions, and no cell fits every answer (0 wasted, 0 repeats); no "
                               "search can promise fewer than 7 on this grid");
}

TEST(Trace, FoundOutsideTheRegionIsAContradictionNotAFind)
{
    Trace trace;
    trace.step({49, 49}, 1); // rows 50..99, cols 50..99
    // (10, 10) was ruled out by the first answer. Accepting this "found" would put back a cell
    // that the earlier answers exclude, so the region must empty and its flag stay false.
    trace.step({10, 10}, 8);
    EXPECT_TRUE(amulet::isEmpty(trace.region()));
    EXPECT_FALSE(trace.region().found);
    EXPECT_EQ(amulet::cellsOf(trace.region()), 0);
}

TEST(Trace, ClosesWithNoQuestionsAsked)
{
    // The trace is const: closing() only reads it, and it must work before the first step, when
    // the bound is still the whole grid's 7.
    const Trace trace;
    EXPECT_EQ(trace.closing(), "trace: 0 questions, not found: at least 7 more (0 wasted, 0 repeats); no "
                               "search can promise fewer than 7 on this grid");
}

// Trace lines fed through the folder, and what it prints for them, "" for nothing.
struct FoldCase {
    const char* name;
    std::vector<std::pair<Cell, int>> questions;
    std::vector<std::string> printed; // the lines printed, the end's last
};

// GoogleTest finds this overload through the type's namespace and uses it in failure messages,
// which then show the case's name instead of the object's raw bytes.
void PrintTo(const FoldCase& c, std::ostream* os)
{
    *os << c.name;
}

class Folding : public testing::TestWithParam<FoldCase> {};

// The folder is driven in a fixed order for each question: before() with the cell, next() with the
// trace line, then one end() after the last. Any of the three may return an empty string, meaning
// nothing to print now, and the strings that are not empty must match the expected list in order.
TEST_P(Folding, RunsOfLinesAlikeButForTheirNumberFoldIntoOne)
{
    Trace trace;
    amulet::TraceFolder folder;
    std::vector<std::string> printed;
    for (const auto& [asked, answer] : GetParam().questions) {
        // The flag is true for found and refused, the answers that close a scan. There the fold
        // and the closing line are expected as two strings, while RunEndsAtALineUnlike expects
        // them joined in one.
        if (const std::string told = folder.before(asked, answer == 8 || answer == -1); !told.empty()) {
            printed.push_back(told);
        }
        if (const std::string line = folder.next(trace.step(asked, answer), asked, answer); !line.empty()) {
            printed.push_back(line);
        }
    }
    if (const std::string rest = folder.end(); !rest.empty()) {
        printed.push_back(rest);
    }
    EXPECT_EQ(printed, GetParam().printed);
}

// A scan's questions, row after row, the amulet at the last cell asked: up-right, or up in its
// column, below its row, right along its row; at the 10,000th question, refused.
std::vector<std::pair<Cell, int>> scan(int questions)
{
    // The last cell asked, counted along the rows from 0: 5 questions end at (0, 4) and 10000 at
    // (99, 99). The count must be at least 1, and the answers below fit an end in row 0 or in
    // column 99, as these two are.
    const Cell amulet{(questions - 1) / 100, (questions - 1) % 100};
    std::vector<std::pair<Cell, int>> asked;
    for (int i = 0; i < questions; ++i) {
        const Cell cell{i / 100, i % 100};
        // The row is tested first, so the amulet's own cell also gets 2 here. The last question's
        // answer is then replaced below.
        int answer = cell.row == amulet.row ? 2 : cell.col == amulet.col ? 0 : 1;
        if (i + 1 == questions) {
            answer = questions == 10000 ? -1 : 8;
        }
        asked.emplace_back(cell, answer);
    }
    return asked;
}

// The part of a trace line after its number. Up-right from (-1, -1) allows every row and column
// from 0, so the question never narrows the grid and each one is wasted.
const std::string kOutside =
    "(-1, -1)   -> 1 up-right    rows 0..99, cols 0..99: 10000 cells, at least 7 more";

INSTANTIATE_TEST_SUITE_P(
    Runs, Folding,
    testing::Values(
        FoldCase{"TenThousandAlike",
                 std::vector<std::pair<Cell, int>>(10000, {{-1, -1}, 1}),
                 {"trace    1: " + kOutside + "  wasted", "trace    2: " + kOutside + "  repeat, wasted",
                  "            ... 9,998 more like it, to question 10000"}},
        FoldCase{"OneMoreAlikeIsShown",
                 std::vector<std::pair<Cell, int>>(3, {{-1, -1}, 1}),
                 {"trace    1: " + kOutside + "  wasted", "trace    2: " + kOutside + "  repeat, wasted",
                  "trace    3: " + kOutside + "  repeat, wasted"}},
        FoldCase{"RunEndsAtALineUnlike",
                 {{{-1, -1}, 1}, {{-1, -1}, 1}, {{-1, -1}, 1}, {{-1, -1}, 1}, {{49, 49}, 1}},
                 {"trace    1: " + kOutside + "  wasted", "trace    2: " + kOutside + "  repeat, wasted",
                  "            ... 2 more like it, to question 4\n"
                  "trace    5: (49, 49)   -> 1 up-right    rows 50..99, cols 50..99: 2500 cells, at least 6 "
                  "more"}},
        // A scan, row after row, folds into its first question, a line, and the question that
        // the compass refused.
        FoldCase{
            "ScanAlongTheRows",
            scan(10000),
            {"trace    1: (0, 0)     -> 1 up-right    rows 1..99, cols 1..99: 9801 cells, at least 7 more",
             "            ... 9,998 more questions along the rows, cell by cell, to (99, 98) at question "
             "9999",
             "trace10000: (99, 99)   -> -1 refused    rows 99..99, cols 99..99: 1 cell, at least 1 more  "
             "wasted"}},
        FoldCase{"WalkAlongOneRow",
                 scan(5),
                 {"trace    1: (0, 0)     -> 2 right       rows 0..0, cols 1..99: 99 cells, at least 7 more",
                  "            ... 3 more questions along row 0, to (0, 3) at question 4",
                  "trace    5: (0, 4)     -> 8 found       rows 0..0, cols 4..4: 1 cell, found"}}),
    [](const testing::TestParamInfo<FoldCase>& test) { return std::string(test.param.name); });

// Past 9999 questions the number keeps its column: the cell asked starts where it always does.
TEST(Trace, LabelsKeepTheirColumnPastTenThousand)
{
    Trace trace;
    std::string last;
    for (int i = 0; i < 10000; ++i) {
        last = trace.step({-1, -1}, i < 9999 ? 1 : -1);
    }
    // rfind with position 0 can match only at the start, so this is a prefix test. The number
    // fills five places, "    1" or "10000", which is why the cell begins at the same column in
    // both.
    EXPECT_EQ(last.rfind("trace10000: (-1, -1)", 0), 0U) << last;
    EXPECT_EQ(trace.step({-1, -1}, 1).find("(-1, -1)"), last.find("(-1, -1)"));
}

} // namespace
