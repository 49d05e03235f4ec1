// The words of every report of a sweep (wordingOf), and the text report: failures first, the
// worst case over the cells found, the histogram's columns, one cell in the singular.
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
#include "sweeps.h"

namespace {

using amulet::Cell;
using amulet::Outcome;
using amulet::SweepResult;

// Every cell crashed but the first `found` of them, found in 3 questions.
SweepResult crashedBut(int found)
{
    SweepResult sweep = sweeps::foundEverywhere([](Cell) { return 3; });
    for (auto i = static_cast<std::size_t>(found); i < sweep.cells.size(); ++i) {
        sweep.cells[i].outcome = Outcome::Crashed;
        sweep.cells[i].returned = false;
    }
    return sweep;
}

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

TEST_P(Wording, NamesFailuresFirstAndTheWorstCaseOverTheCellsFound)
{
    const amulet::Wording w = amulet::wordingOf(amulet::summarize(GetParam().make()));
    EXPECT_EQ(w.headline, GetParam().headline);
    EXPECT_EQ(w.worst, GetParam().worst);
    EXPECT_EQ(w.optimum, GetParam().optimum);
}

const std::string kNotCompared =
    "proven optimum: 7 questions; not compared, since not every cell was found soundly";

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
        {"NothingSwept", [] { return SweepResult{}; }, "10000 of 10000 cells untried",
         "worst case: none; no cell was found", ""},
        {"BelowTheOptimumEverywhere",
         [] {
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

std::string reportOf(const SweepResult& sweep)
{
    std::ostringstream out;
    amulet::writeReport(out, sweep, "amulet-exhaustive");
    return out.str();
}

TEST(Report, OpensWithTheFailuresAndEndsWithTheVerdict)
{
    const std::vector<std::string> lines = linesOf(reportOf(crashedBut(2667)));
    ASSERT_GE(lines.size(), 3U);
    EXPECT_EQ(lines.front(), "7333 of 10000 cells crashed");
    EXPECT_EQ(lines.back(), "FAILED: 7333 cells crashed (the first at (26, 67))");
    EXPECT_NE(
        std::find(
            lines.begin(), lines.end(),
            "Worst case over the 2667 cells found: 3 questions, at 2667 cells: (0, 0) (0, 1) (0, 2) (0, 3) "
            "(0, 4) (0, 5) (0, 6) (0, 7) (0, 8) (0, 9) and 2657 more"),
        lines.end());
}

// Counts up to 10000 take ranges of 250 a row: "9751-10000" is wider than "Questions".
TEST(Report, HistogramColumnsLineUpHoweverWideTheLabels)
{
    SweepResult sweep = sweeps::bisection();
    for (std::size_t i = 0; i < sweep.cells.size(); ++i) {
        sweep.cells[i].questions = sweep.cells[i].reported = static_cast<int>(i) + 1;
    }
    const std::vector<std::string> lines = linesOf(reportOf(sweep));
    const auto header = std::find(lines.begin(), lines.end(), " Questions  Cells");
    ASSERT_NE(header, lines.end()) << reportOf(sweep);
    const std::regex row(R"(( *)(\d+)-(\d+)  +(\d+) #+)");
    int rows = 0;
    for (auto line = header + 1; line != lines.end() && !line->empty(); ++line, ++rows) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(*line, m, row)) << *line;
        EXPECT_EQ(m.position(3) + m.length(3), header->find("Questions") + 9) << *line;
        EXPECT_EQ(m.position(4) + m.length(4), header->size()) << *line;
    }
    EXPECT_EQ(rows, 40);
    EXPECT_EQ(lines.at(static_cast<std::size_t>(header - lines.begin()) + 40),
              "9751-10000    250 " + std::string(50, '#'));
}

// Every cell found in 1 question but one cell of each other kind: one stopped trial, one untried,
// one not found, one crashed, one miscounted.
SweepResult oneOfEach()
{
    SweepResult sweep = sweeps::foundEverywhere([](Cell) { return 1; });
    sweep.cells[1].outcome = Outcome::Stopped;
    sweep.cells[1].questions = 1;
    sweep.cells[2].outcome = Outcome::Untried;
    sweep.cells[3].outcome = Outcome::NotFound;
    sweep.cells[3].questions = 1;
    sweep.cells[4].outcome = Outcome::Crashed;
    sweep.cells[5].reported = 2;
    return sweep;
}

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
    const std::regex plural(R"((^|[^0-9.])1 (cells|questions|stopped trials)\b)");
    std::smatch m;
    EXPECT_FALSE(std::regex_search(text, m, plural)) << "\"" << m.str() << "\" in\n" << text;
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

} // namespace
