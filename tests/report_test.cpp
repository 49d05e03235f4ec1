// The words of every report of a sweep (wordingOf), and the text report: failures first, the
// worst case over the cells found, the histogram's columns, one cell in the singular.
#include <csignal>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lines.h"
#include "report/heatmap.h"
#include "report/report.h"
#include "report/summary.h"
#include "report/svg.h"
#include "report/untrusted.h"
#include "sweeps.h"

namespace {

using amulet::Cell;
using amulet::Outcome;
using amulet::SweepResult;

// Every cell crashed but the first `found` of them, found in 3 questions.
SweepResult crashedBut(int found)
{
    // All 10000 cells start as found, and those from index `found` onward are then turned into
    // crashes. Cells are stored row after row, so crashedBut(2667) has its first crash at index
    // 2667, which is (26, 67).
    SweepResult sweep = sweeps::foundEverywhere([](Cell) { return 3; });
    for (auto i = static_cast<std::size_t>(found); i < sweep.cells.size(); ++i) {
        sweep.cells[i].outcome = Outcome::Crashed;
        // Set together with the outcome: a trial that crashed never returned a count, so there is
        // none to compare with the questions asked.
        sweep.cells[i].returned = false;
    }
    return sweep;
}

// One sweep and the three phrases expected of it. The sweep is held as a function, so it is built
// when its test runs and each case can change its own copy.
struct WordingCase {
    const char* name;
    std::function<SweepResult()> make;
    std::string headline;
    std::string worst;
    std::string optimum;
};

void PrintTo(const WordingCase& c, std::ostream* os)
{
    *os << c.name;
}

class Wording : public testing::TestWithParam<WordingCase> {};

// Each sweep goes through summarize() and then wordingOf(), the same path for every case, and the
// three phrases are compared one by one so that a failure shows which of them differs.
TEST_P(Wording, NamesFailuresFirstAndTheWorstCaseOverTheCellsFound)
{
    const amulet::Wording w = amulet::wordingOf(amulet::summarize(GetParam().make()));
    EXPECT_EQ(w.headline, GetParam().headline);
    EXPECT_EQ(w.worst, GetParam().worst);
    EXPECT_EQ(w.optimum, GetParam().optimum);
}

// Not every cell was found: no word about the optimum.
const std::string kNotCompared;

// The totals add up over 10000 cells: 2667 found leaves 7333 crashed, and 1 found leaves 9999. A
// default SweepResult counts every cell as untried. The optimum is compared only when every cell
// was found.
INSTANTIATE_TEST_SUITE_P(
    Sweeps, Wording,
    testing::ValuesIn(std::vector<WordingCase>{
        {"Sound", sweeps::bisection, "every cell found, every count agreed; worst case 7 questions",
         "worst case: 7 questions", "proven optimum: 7 questions; this search reaches it"},
        {"MostCrashed", [] { return crashedBut(2667); }, "7333 of 10000 cells crashed",
         "worst case over the 2667 cells found: 3 questions", kNotCompared},
        {"OneFound", [] { return crashedBut(1); }, "9999 of 10000 cells crashed",
         "worst case over the 1 cell found: 3 questions", kNotCompared},
        {"EveryKind",
         [] {
             // Only two marks are added to what halves() brings. The headline must then list the
             // kinds in a fixed order: wrong answers, own trials, cells not found by outcome, and
             // counts that disagree. One crashed, one stopped, one not found and one untried leave
             // 10000 - 4 = 9996 cells found.
             SweepResult sweep = sweeps::halves();
             sweep.cells[5].wrong = true;
             sweep.cells[6].ownTrial = true;
             return sweep;
         },
         "the compass answered wrongly at 1 of 10000 cells; the search began a trial of its own at 1 of "
         "10000 "
         "cells; 1 of 10000 cells crashed, 1 stopped, 1 not found and 1 untried; the count returned "
         "disagrees at "
         "1 of 10000 cells",
         "worst case over the 9996 cells found: 9 questions", kNotCompared},
        {"EveryCellFoundButOneMiscounted",
         [] {
             SweepResult sweep = sweeps::bisection();
             // Only the count the search returned is altered; the questions asked stay as they
             // were. The cell is therefore still found and the worst case still 7, but the optimum
             // is stated without a comparison.
             sweep.cells[3].reported = 1;
             return sweep;
         },
         "the count returned disagrees at 1 of 10000 cells",
         "worst case over the 10000 cells found: 7 questions",
         "proven optimum: 7 questions; not compared, since not every count was right"},
        {"QuestionsVary",
         [] {
             SweepResult sweep = sweeps::bisection();
             // Questions that vary between runs are not a failure: the cells remain found and the
             // optimum is still compared. The headline drops "every count agreed", explains the
             // variation, and takes the largest of the three sweeps, 7 from 6, 7 and 7.
             sweep.recounts = {{{0, 3}, 7, 6}};
             sweep.replayedAlone = 16;
             sweep.sweepWorsts = {6, 7, 7};
             return sweep;
         },
         "every cell found; worst case 7 questions; its questions vary from run to run (random numbers or "
         "state kept between trials); its worst case is the worst of 3 sweeps (6, 7, 7)",
         "worst case: 7 questions", "proven optimum: 7 questions; this search reaches it"},
        {"NothingSwept", [] { return SweepResult{}; }, "10000 of 10000 cells untried",
         "worst case: none; no cell was found", ""},
        {"BelowTheOptimumEverywhere",
         [] {
             // A worst case of 2 is below the optimum of 7, so the last phrase says why the figure
             // cannot stand. The wrong answer set at cell 0 is what takes the headline.
             SweepResult sweep = sweeps::foundEverywhere([](Cell) { return 2; });
             sweep.cells[0].wrong = true;
             return sweep;
         },
         "the compass answered wrongly at 1 of 10000 cells",
         "worst case over the 10000 cells found: 2 questions",
         "proven optimum: 7 questions; a worst case below it cannot come from the compass's answers alone: "
         "the "
         "compass was changed or the count is wrong"},
    }),
    [](const testing::TestParamInfo<WordingCase>& test) { return std::string(test.param.name); });

// The whole text report as one string. The signature matches View::draw, so the function also
// serves directly as one of the views further down.
std::string reportOf(const SweepResult& sweep)
{
    std::ostringstream out;
    amulet::writeReport(out, sweep, "amulet-exhaustive");
    return out.str();
}

TEST(Report, OpensWithTheFailuresAndEndsWithTheVerdict)
{
    const std::vector<std::string> lines = linesOf(reportOf(crashedBut(2667)));
    // front() and back() on an empty vector are undefined, so a short report has to end the test
    // here rather than merely be noted.
    ASSERT_GE(lines.size(), 3U);
    EXPECT_EQ(lines.front(), "7333 of 10000 cells crashed");
    EXPECT_EQ(lines.back(), "FAILED: 7333 cells crashed (the first at (26, 67))");
    // All 2667 cells found share the worst case of 3, but only the first ten are listed, which
    // leaves 2657 for "and more". The line must match as a whole, since the search compares
    // complete lines.
    EXPECT_NE(
        std::find(
            lines.begin(), lines.end(),
            "Worst case over the 2667 cells found: 3 questions, at 2667 cells: (0, 0) (0, 1) (0, 2) (0, 3) "
            "(0, 4) (0, 5) (0, 6) (0, 7) (0, 8) (0, 9) and 2657 more"),
        lines.end());
}

// Counts up to 10000 take ranges of 250 a row: "9751-10000" is wider than "Questions". The counts
// grow as the square of the cell's place, so that no two rows are alike.
TEST(Report, HistogramColumnsLineUpHoweverWideTheLabels)
{
    SweepResult sweep = sweeps::bisection();
    for (std::size_t i = 0; i < sweep.cells.size(); ++i) {
        // Cell 0 gets 1 question and cell 100 gets 2, up to 9999 at the last cell, which is then
        // raised to 10000. Early ranges hold many cells and late ones few: 1-250 has 1582 and
        // 9751-10000 has 125. The returned count is set equal, so that no disagreement enters the
        // report.
        sweep.cells[i].questions = sweep.cells[i].reported = static_cast<int>(i * i / 10000 + 1);
    }
    sweep.cells.back().questions = sweep.cells.back().reported = 10000;
    const std::vector<std::string> lines = linesOf(reportOf(sweep));
    // The leading space is part of the check: "9751-10000" is ten characters and "Questions" nine,
    // so the heading has to move right by one.
    const auto header = std::find(lines.begin(), lines.end(), " Questions  Cells");
    ASSERT_NE(header, lines.end()) << reportOf(sweep);
    // The groups are the padding, the low and high ends of the range, and the cells. At least one
    // # is required, so every range here must show a bar.
    const std::regex row(R"(( *)(\d+)-(\d+)  +(\d+) #+)");
    int rows = 0;
    // The histogram ends at the first empty line. The loop counts the rows as it goes, and 10000
    // counts at 250 a row must give 40.
    for (auto line = header + 1; line != lines.end() && !line->empty(); ++line, ++rows) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(*line, m, row)) << *line;
        // Both columns are right-aligned: the range must end where the nine letters of "Questions"
        // end, and the number of cells where the header line itself ends.
        EXPECT_EQ(m.position(3) + m.length(3), header->find("Questions") + 9) << *line;
        EXPECT_EQ(m.position(4) + m.length(4), header->size()) << *line;
    }
    EXPECT_EQ(rows, 40);
    // Forty lines below the header is the last row. Finding the prefix there shows that the widest
    // label starts at the left margin with no padding.
    EXPECT_EQ(lines.at(static_cast<std::size_t>(header - lines.begin()) + 40).rfind("9751-10000    ", 0), 0U);
}

// A histogram's rows of one count, three or more in a run, fold into the first and a line.
struct Folding {
    const char* name;
    std::function<int(std::size_t)> questionsAt; // of the cell at that index
    std::vector<std::string> rows;               // the lines below the header
};

void PrintTo(const Folding& f, std::ostream* os)
{
    *os << f.name;
}

class HistogramFolding : public testing::TestWithParam<Folding> {};

// Each cell's count comes from the case's function, and the rows are compared exactly as printed,
// spaces and bars included.
TEST_P(HistogramFolding, RowsOfOneCountFoldIntoOne)
{
    SweepResult sweep = sweeps::bisection();
    for (std::size_t i = 0; i < sweep.cells.size(); ++i) {
        sweep.cells[i].questions = sweep.cells[i].reported = GetParam().questionsAt(i);
    }
    const std::vector<std::string> lines = linesOf(reportOf(sweep));
    // The header is searched by its words, not as a whole line, because its indentation changes
    // with the width of the labels.
    const auto header = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("Questions  Cells") != std::string::npos;
    });
    ASSERT_NE(header, lines.end()) << reportOf(sweep);
    // The rows run from just below the header to the next empty line, or to the end of the report
    // if none follows.
    const std::vector<std::string> rows(header + 1, std::find(header, lines.end(), ""));
    EXPECT_EQ(rows, GetParam().rows);
}

// The fullest row gets 50 marks and the others a share rounded down: 4999 of 5000 gives 49. A row
// with any cell keeps at least one mark, as the single cell at 6 does. Counts 3, 4 and 5 are all
// empty, so the first is shown and the other two fold; the scan shows one of its 40 rows and folds
// 39.
INSTANTIATE_TEST_SUITE_P(
    Sweeps, HistogramFolding,
    testing::Values(
        // A scan: 1 question at the first cell, 10000 at the last, 250 cells in each of 40 rows.
        Folding{"Scan",
                [](std::size_t i) { return static_cast<int>(i) + 1; },
                {"     1-250    250 " + std::string(50, '#'),
                 "       ...  39 more like it, up to 10000 questions"}},
        // Two rows alike do not fold; the empty rows between 2 and 6 do.
        Folding{"TwoAlikeAndAGap",
                [](std::size_t i) { return i < 5000   ? 1
                                           : i < 9999 ? 2
                                                      : 6; },
                {"        1   5000 " + std::string(50, '#'), "        2   4999 " + std::string(49, '#'),
                 "        3      0", "      ...  2 more like it, up to 5 questions", "        6      1 #"}}),
    [](const testing::TestParamInfo<Folding>& test) { return std::string(test.param.name); });

// Every cell found in 1 question but one cell of each other kind: one stopped trial, one untried,
// one not found, one crashed, one miscounted.
SweepResult oneOfEach()
{
    // Every kind of failure below is given to exactly one cell, so each number printed for a kind
    // is 1 and the views have to choose the singular.
    SweepResult sweep = sweeps::foundEverywhere([](Cell) { return 1; });
    sweep.cells[1].outcome = Outcome::Stopped;
    sweep.cells[1].questions = 1;
    sweep.cells[2].outcome = Outcome::Untried;
    sweep.cells[3].outcome = Outcome::NotFound;
    sweep.cells[3].questions = 1;
    sweep.cells[4].outcome = Outcome::Crashed;
    // The cell is still found and was asked 1 question, but the search claims 2. This makes it the
    // one miscounted cell.
    sweep.cells[5].reported = 2;
    return sweep;
}

// One way of drawing a sweep as text. The functions behind the views take different arguments, so
// each is wrapped to take the sweep alone.
struct View {
    const char* name;
    std::function<std::string(const SweepResult&)> draw;
    bool words; // counts cells in words, not in figures alone
};

void PrintTo(const View& v, std::ostream* os)
{
    *os << v.name;
}

class OneOfEach : public testing::TestWithParam<View> {};

TEST_P(OneOfEach, OneCellIsACellAndOneQuestionAQuestion)
{
    const std::string text = GetParam().draw(oneOfEach());
    // The character before the 1 must not be a digit or a point, so "11 cells" and "0.1 cells" do
    // not count as mistakes.
    const std::regex plural(R"((^|[^0-9.])1 (cells|questions|stopped trials)\b)");
    std::smatch m;
    EXPECT_FALSE(std::regex_search(text, m, plural)) << "\"" << m.str() << "\" in\n" << text;
    // Finding no wrong plural would also succeed on a text that never counts anything. Views that
    // use words must therefore show both singulars, while the plain heat map, which has only
    // figures, is let off.
    if (GetParam().words) {
        EXPECT_TRUE(std::regex_search(text, std::regex(R"(\b1 cell\b)"))) << text;
        EXPECT_TRUE(std::regex_search(text, std::regex(R"(\b1 question\b)"))) << text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Views, OneOfEach,
    testing::Values(View{"Report", reportOf, true},
                    View{"Svg", [](const SweepResult& s) { return amulet::heatMapSvg(s); }, true},
                    View{"HeatMap",
                         [](const SweepResult& s) { return amulet::heatMap(s, amulet::MapStyle::Plain); },
                         false}),
    [](const testing::TestParamInfo<View>& test) { return std::string(test.param.name); });

// Each kind of refusal is told once, in the student's words with the kernel's name for the call
// after them, and never as "forbidden"; a crash after a failed call says what was refused first.
struct RefusalWords {
    const char* kind;
    const char* call;
    // Chooses which fields of the result the test fills in, and with them whether the text must go
    // on to mention an exception.
    bool ended; // the refusal ended the trial; otherwise the search threw after the call failed
    const char* words;
};

void PrintTo(const RefusalWords& r, std::ostream* os)
{
    *os << r.kind;
}

class CrashText : public testing::TestWithParam<RefusalWords> {};

TEST_P(CrashText, SaysWhatWasRefusedInTheStudentsWords)
{
    amulet::CellResult r;
    r.outcome = Outcome::Crashed;
    r.refusal = GetParam().kind;
    // A refusal that ended the trial is recorded as a forbidden call with SIGSYS, the signal Linux
    // sends for a blocked system call. Otherwise the call only failed and the search threw
    // afterwards, so the refused call comes with an exception's text.
    if (GetParam().ended) {
        r.forbiddenCall = GetParam().call;
        r.signal = SIGSYS;
    } else {
        r.refusedCall = GetParam().call;
        r.exception = "Resource temporarily unavailable";
    }
    const std::string text = amulet::crashText(r);
    // Only the beginning is compared, because the text may go on with the call's name or the
    // exception. The name in parentheses is looked for separately, which covers kinds such as
    // "network" whose expected words leave it out.
    EXPECT_EQ(text.rfind(GetParam().words, 0), 0U) << text;
    EXPECT_NE(text.find(std::string("(") + GetParam().call + ")"), std::string::npos) << text;
    EXPECT_EQ(text.find("forbidden"), std::string::npos) << text;
    // Two booleans are compared, so this checks both directions: the exception must be mentioned
    // when the search threw, and must be absent when the refusal itself ended the trial.
    EXPECT_EQ(text.find("; then an uncaught exception: Resource temporarily unavailable") !=
                  std::string::npos,
              !GetParam().ended)
        << text;
}

// The kind selects the sentence and the call is only quoted in it. The "other" kind has no
// sentence of its own and falls back to the general one.
INSTANTIATE_TEST_SUITE_P(
    Kinds, CrashText,
    testing::Values(
        RefusalWords{"file", "openat", false,
                     "opening a file is not allowed here (openat); a search "
                     "may compute, print and ask the compass"},
        RefusalWords{"thread", "clone3", false, "std::thread cannot start a thread here (clone3)"},
        RefusalWords{"process", "fork", false, "starting a process is not allowed here (fork)"},
        RefusalWords{"sleep", "clock_nanosleep", false,
                     "sleeping is not allowed here (clock_nanosleep): "
                     "a sleep returns at once"},
        RefusalWords{"signal", "kill", true,
                     "signalling or watching another process, or changing a "
                     "limit, is not allowed in the search (kill)"},
        RefusalWords{"network", "socket", true, "using the network is not allowed in the search"},
        RefusalWords{"program", "execve", true, "running another program is not allowed in the search"},
        RefusalWords{"memory", "mprotect", true, "executable memory is not allowed in the search"},
        RefusalWords{"other", "mount", true, "a system call not allowed in the search (mount)"}),
    [](const testing::TestParamInfo<RefusalWords>& test) { return std::string(test.param.kind); });
// What shown() makes of a submission's text: each control character escaped, invalid UTF-8
// replaced, valid UTF-8 kept as it is, and line feeds and tabs kept only where lines may be many.
struct Shown {
    const char* name;
    std::string raw;
    // One treats the text as a single line and escapes line feeds; Many keeps line feeds and tabs.
    // A carriage return is escaped even under Many.
    amulet::Lines lines;
    std::string shown;
};

void PrintTo(const Shown& s, std::ostream* os)
{
    *os << s.name;
}

class ShownText : public testing::TestWithParam<Shown> {};

TEST_P(ShownText, EscapesControlsAndReplacesInvalidUtf8)
{
    EXPECT_EQ(amulet::shown(GetParam().raw, GetParam().lines), GetParam().shown);
    // Showing twice changes nothing more.
    EXPECT_EQ(amulet::shown(GetParam().shown, GetParam().lines), GetParam().shown);
}

// Invalid input gives one replacement character per byte: two for the truncated sequence, three
// for the surrogate, four beyond Unicode. The Bell string is given its length because it contains
// a zero byte. Some literals are split because a hex escape takes in every hex digit after it, so
// "\xff" followed directly by "b" would be read as one escape.
INSTANTIATE_TEST_SUITE_P(
    Texts, ShownText,
    testing::Values(Shown{"Plain", "lost in the maze", amulet::Lines::One, "lost in the maze"},
                    Shown{"NewlineInOneLine", "a\nb", amulet::Lines::One, "a\\nb"},
                    Shown{"NewlineInMany", "a\nb\tc\r", amulet::Lines::Many, "a\nb\tc\\r"},
                    Shown{"Escape", "\x1b[31mred", amulet::Lines::Many, "\\e[31mred"},
                    Shown{"Bell", std::string("\x07\x7f\0", 3), amulet::Lines::One, "\\x07\\x7F\\x00"},
                    Shown{"C1Control",
                          "\xc2\x9b"
                          "2J",
                          amulet::Lines::One,
                          "\\x9B"
                          "2J"},
                    Shown{"Bidi",
                          "a\xE2\x80\xAE" // NOLINT(misc-misleading-bidirectional): what it tests
                          "b\xE2\x81\xA6" // NOLINT(misc-misleading-bidirectional)
                          "c",
                          amulet::Lines::One, "a\\u{202E}b\\u{2066}c"},
                    Shown{"ValidUtf8", "caf\u00e9 \U0001F3C6", amulet::Lines::One, "caf\u00e9 \U0001F3C6"},
                    Shown{"StrayByte",
                          "a\xff"
                          "b",
                          amulet::Lines::One, "a\uFFFDb"},
                    Shown{"Truncated", "a\xe2\x82", amulet::Lines::One, "a\uFFFD\uFFFD"},
                    Shown{"Overlong", "\xc0\xaf", amulet::Lines::One, "\uFFFD\uFFFD"},
                    Shown{"Surrogate", "\xed\xa0\x80", amulet::Lines::One, "\uFFFD\uFFFD\uFFFD"},
                    Shown{"BeyondUnicode", "\xf4\x90\x80\x80", amulet::Lines::One,
                          "\uFFFD\uFFFD\uFFFD\uFFFD"}),
    [](const testing::TestParamInfo<Shown>& test) { return std::string(test.param.name); });

// A crash's words carry the exception's text: the report shows it safe, and never forged lines.
TEST(Report, ExceptionTextIsShownSafe)
{
    SweepResult sweep = sweeps::bisection();
    sweep.cells[3].outcome = Outcome::Crashed;
    sweep.cells[3].returned = false;
    // The text tries a terminal escape, a carriage return, a line feed followed by a sentence that
    // reads like a good result, and a byte that is not UTF-8.
    sweep.cells[3].exception = "\x1b[2J\rlost\nEvery cell found, every count agreed.\xff";
    const std::string report = reportOf(sweep);
    EXPECT_NE(
        report.find(
            "an uncaught exception: \\e[2J\\rlost\\nEvery cell found, every count agreed.\uFFFD: 1 cell"),
        std::string::npos)
        << report;
    EXPECT_EQ(report.find('\x1b'), std::string::npos);
    EXPECT_EQ(report.find('\r'), std::string::npos);
    // The sentence may appear inside the crash's line, but never right after a line feed, where a
    // reader would take it for the report's own words.
    EXPECT_EQ(report.find("\nEvery cell found"), std::string::npos);
}

// Every cell found, none wrong, yet a worst case below the optimum: that is no sound sweep, and
// the verdict says why.
TEST(Report, BelowTheOptimumWithNoWrongAnswerIsNotSound)
{
    // Six is just below the optimum of 7, and nothing else is wrong with this sweep: all cells are
    // found and no answer is marked wrong. The low worst case alone must make the summary unsound.
    const SweepResult sweep = sweeps::foundEverywhere([](Cell) { return 6; });
    const amulet::Summary summary = amulet::summarize(sweep);
    EXPECT_FALSE(summary.sound);
    // With no other failure to name, the low worst case takes the headline. The verdict on the
    // last line gives the same reason in shorter words, so the two are checked separately.
    EXPECT_EQ(amulet::wordingOf(summary).headline,
              "a worst case of 6 questions is below the proven optimum of 7");
    const std::vector<std::string> lines = linesOf(reportOf(sweep));
    EXPECT_EQ(lines.back(), "FAILED: a worst case of 6 is below the proven optimum of 7");
}

} // namespace
