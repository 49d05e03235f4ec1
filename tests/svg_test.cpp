// The SVG picture: well-formed XML, and its runs of cells read back and checked against the
// sweep, cell by cell; title, legend, outline of the worst cells, escaping and size.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "browser.h"
#include "process.h"
#include "report/heatmap.h"
#include "report/svg.h"
#include "sweeps.h"

namespace {

using amulet::Cell;

// The attributes of every element with that tag name. (std::regex recurses per character,
// too deep for a path of tens of KiB, so this reads the text by hand.)
std::vector<std::map<std::string, std::string>> elements(const std::string& svg, const std::string& tag)
{
    std::vector<std::map<std::string, std::string>> found;
    // The trailing space keeps a tag from matching a longer name that starts with it. It also
    // means that an element without attributes, such as "<g>", is not found.
    const std::string open = "<" + tag + " ";
    for (std::size_t at = svg.find(open); at != std::string::npos; at = svg.find(open, at + 1)) {
        // The first '>' after the name is taken as the end of the element, so this relies on
        // attribute values holding no raw '>'.
        const std::size_t end = svg.find('>', at);
        if (end == std::string::npos) {
            ADD_FAILURE() << "an unclosed <" << tag;
            break;
        }
        std::map<std::string, std::string> attributes;
        std::size_t i = at + open.size();
        while (true) {
            // Each turn takes one attribute: the name runs from i to the =", the value from there
            // to the next quote. For d="M1" fill="#abcdef" the first turn stores d and leaves i on
            // the space before fill. A =" past end belongs to a later element and stops the loop,
            // so values must be in double quotes.
            const std::size_t eq = svg.find("=\"", i);
            if (eq == std::string::npos || eq > end) {
                break;
            }
            const std::size_t close = svg.find('"', eq + 2);
            std::string name = svg.substr(i, eq - i);
            // After the first attribute, i stands on the space that separates it from the next,
            // which must not become part of the name.
            name.erase(0, name.find_first_not_of(' '));
            attributes[name] = svg.substr(eq + 2, close - eq - 2);
            i = close + 1;
        }
        found.push_back(attributes);
    }
    return found;
}

// A strip one row high that covers the columns from first.col to first.col + width - 1.
struct CellRun {
    Cell first; // leftmost cell
    int width;
};

// Reads an integer at d[at], moving past it; false when there is none.
bool readInt(const std::string& d, std::size_t& at, int& value)
{
    const std::size_t start = at;
    if (at < d.size() && d[at] == '-') {
        ++at;
    }
    while (at < d.size() && d[at] >= '0' && d[at] <= '9') {
        ++at;
    }
    // No digits, or a minus sign alone, is no integer. In the second case at has already moved
    // past the sign, which does no harm in runsOf: it gives up at the first false.
    if (at == start || (at == start + 1 && d[start] == '-')) {
        return false;
    }
    value = std::stoi(d.substr(start, at - start));
    return true;
}

// Moves past the literal text at d[at]; false when it is not there.
bool readText(const std::string& d, std::size_t& at, const std::string& text)
{
    // At the end of d the rest is empty and compares unequal to the text. compare throws when at
    // is beyond the size, but readInt and readText never move it that far.
    if (d.compare(at, text.size(), text) != 0) {
        return false;
    }
    at += text.size();
    return true;
}

// The runs that a d attribute draws, as the picture's header describes them: each
// "M x y h w v1 h-w z" or "m dx dy h w v1 h-w z"; nullopt when it keeps to another form.
std::optional<std::vector<CellRun>> runsOf(const std::string& d)
{
    std::vector<CellRun> runs;
    // The top left corner of the latest run. The z that closes a run takes the pen back to that
    // corner, so a following m counts from there and not from the right end of the run.
    int x = 0;
    int y = 0;
    for (std::size_t at = 0; at < d.size();) {
        const char command = d[at++];
        int a = 0;
        int b = 0;
        int w = 0;
        int back = 0;
        // The operands must stay in this order, since each read moves at on for the next. A width
        // that differs from the way back would not close into a rectangle, and an m with no run
        // before it has nothing to be relative to.
        if ((command != 'M' && command != 'm') || !readInt(d, at, a) || !readText(d, at, " ") ||
            !readInt(d, at, b) || !readText(d, at, "h") || !readInt(d, at, w) || !readText(d, at, "v1h-") ||
            !readInt(d, at, back) || !readText(d, at, "z") || w != back || (command == 'm' && runs.empty())) {
            return std::nullopt;
        }
        x = command == 'M' ? a : x + a;
        y = command == 'M' ? b : y + b;
        // y counts down from the top edge, where row 99 is. So "M10 29h5v1h-5z" gives row 70,
        // columns 10 to 14; a following "m7 1h2v1h-2z" moves to x = 17, y = 30 and gives row 69,
        // columns 17 and 18.
        runs.push_back({{99 - y, x}, w});
    }
    return runs;
}

// Which path covers each cell, row-major; -1 for none, -2 for more than one.
std::vector<int> coverage(const std::vector<std::map<std::string, std::string>>& paths)
{
    // The values are positions in paths, so a caller must look them up in the same vector, in the
    // same order.
    std::vector<int> owner(amulet::kCells, -1);
    for (std::size_t p = 0; p < paths.size(); ++p) {
        const auto runs = runsOf(paths[p].at("d"));
        EXPECT_TRUE(runs.has_value()) << paths[p].at("d").substr(0, 80);
        // A path that cannot be read counts as no runs: its failure is recorded above, and its
        // cells stay at -1 unless another path draws them.
        for (const CellRun& run : runs.value_or(std::vector<CellRun>{})) {
            for (int col = run.first.col; col < run.first.col + run.width; ++col) {
                const Cell c{run.first.row, col};
                // Checked before indexOf, as the result is used as an unchecked subscript into
                // owner.
                if (c.row < 0 || c.row > 99 || c.col < 0 || c.col > 99) {
                    ADD_FAILURE() << "a run outside the grid at " << amulet::cellText(c);
                    continue;
                }
                int& o = owner[amulet::indexOf(c)];
                // The first path to reach a cell leaves its number, and a later one turns that
                // into -2. A third finds -2, not -1, and leaves it so. Two overlapping runs of the
                // same path count as a double cover too.
                o = o == -1 ? static_cast<int>(p) : -2;
            }
        }
    }
    return owner;
}

// Selects on the class being exactly "cells", which leaves out other paths such as the outline
// with class "worst". The order of the document is kept.
std::vector<std::map<std::string, std::string>> cellPaths(const std::string& svg)
{
    std::vector<std::map<std::string, std::string>> paths;
    for (const auto& path : elements(svg, "path")) {
        if (path.count("class") != 0 && path.at("class") == "cells") {
            paths.push_back(path);
        }
    }
    return paths;
}

// A sweep with a different count at every cell: 1 at (0, 0) up to 10000 at (99, 99).
amulet::SweepResult rising()
{
    // Starting from bisection makes every cell Found. Only questions is overwritten, so reported
    // and foundAt keep their values of 7 at most and disagree with it at most cells.
    amulet::SweepResult sweep = sweeps::bisection();
    for (std::size_t i = 0; i < sweep.cells.size(); ++i) {
        sweep.cells[i].questions = static_cast<int>(i) + 1;
    }
    return sweep;
}

// A test parameter: the name goes into the test's name and its messages, and make builds the sweep
// when the test body asks for it, not when the tests are registered.
struct Named {
    const char* name;
    std::function<amulet::SweepResult()> make;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Named.
// Without it a failing parameter would be printed as raw bytes.
void PrintTo(const Named& named, std::ostream* os)
{
    *os << named.name;
}

class EverySweep : public testing::TestWithParam<Named> {};

// Works backwards from the drawing: coverage tells which path owns a cell, and the data attributes
// of that path must then agree with the cell's result in the sweep.
TEST_P(EverySweep, CoversEachCellOnceInTheColourOfItsCountOrOutcome)
{
    const amulet::SweepResult sweep = GetParam().make();
    const std::string svg = amulet::heatMapSvg(sweep);
    const auto paths = cellPaths(svg);
    const std::vector<int> owner = coverage(paths);
    std::set<std::string> fills;
    for (const auto& path : paths) {
        // One path per fill, so that a colour or pattern stands for a single step or outcome.
        EXPECT_TRUE(fills.insert(path.at("fill")).second) << "two paths share the fill " << path.at("fill");
        if (path.count("data-outcome") != 0) {
            const std::string fill = path.at("fill");
            // Fatal, because the substr below is only right for this form: from "url(#ab)", 8
            // characters long, it drops the 5 in front and the bracket behind, leaving "ab".
            ASSERT_EQ(fill.rfind("url(#", 0), 0U) << fill;
            const std::string id = fill.substr(5, fill.size() - 6);
            // The fill refers to a pattern by id, which has to be defined in the same picture for
            // the cells to be painted.
            EXPECT_NE(svg.find("<pattern id=\"" + id + "\""), std::string::npos) << id;
        } else {
            EXPECT_TRUE(std::regex_match(path.at("fill"), std::regex("#[0-9a-f]{6}"))) << path.at("fill");
        }
    }
    for (int row = 0; row < 100; ++row) {
        int covered = 0;
        for (int col = 0; col < 100; ++col) {
            const Cell c{row, col};
            const int p = owner[amulet::indexOf(c)];
            // Fatal, because p becomes a subscript into paths just below, and -1 and -2 are not
            // valid ones.
            ASSERT_GE(p, 0) << amulet::cellText(c) << (p == -2 ? " is drawn twice" : " is not drawn");
            ++covered;
            const auto& path = paths[static_cast<std::size_t>(p)];
            const amulet::CellResult r = amulet::cellOf(sweep, amulet::indexOf(c));
            if (r.outcome == amulet::Outcome::Found) {
                ASSERT_EQ(path.count("data-low"), 1U) << amulet::cellText(c);
                // A path may stand for a range of counts, with both ends included, as the rising
                // sweep has far more counts than a legend could list one by one.
                EXPECT_LE(std::stoi(path.at("data-low")), r.questions) << amulet::cellText(c);
                EXPECT_GE(std::stoi(path.at("data-high")), r.questions) << amulet::cellText(c);
            } else {
                ASSERT_EQ(path.count("data-outcome"), 1U) << amulet::cellText(c);
                EXPECT_EQ(path.at("data-outcome"), amulet::outcomeName(r.outcome)) << amulet::cellText(c);
            }
        }
        EXPECT_EQ(covered, 100) << "row " << row;
    }
}

// halves brings in the four outcomes other than Found, rising a wide range of counts, and empty a
// sweep with no results at all. The last argument names the tests after the parameter; GoogleTest
// needs these names to be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Svg, EverySweep,
                         testing::Values(Named{"halves", sweeps::halves},
                                         Named{"bisection", sweeps::bisection}, Named{"rising", rising},
                                         Named{"empty", [] { return amulet::SweepResult{}; }}),
                         [](const testing::TestParamInfo<Named>& test) { return test.param.name; });

// Row 20 suits this because all of its cells are found in 2 questions: the special cells of halves
// lie in rows 0, 12, 50, 70 and 99. Cells drawn one by one would give 100 runs of width 1.
TEST(Svg, MergesARowOfEqualCellsIntoOneRun)
{
    const auto paths = cellPaths(amulet::heatMapSvg(sweeps::halves()));
    int runsInRow20 = 0;
    for (const auto& path : paths) {
        for (const CellRun& run : runsOf(path.at("d")).value_or(std::vector<CellRun>{})) {
            if (run.first.row == 20) {
                ++runsInRow20;
                EXPECT_EQ(run.width, 100);
            }
        }
    }
    EXPECT_EQ(runsInRow20, 1);
}

TEST(Svg, OutlinesTheWorstCellsWhenFew)
{
    // Spreads the outline's runs into single cells, in the order drawn, so that they compare
    // directly with a list of cells. No outline gives an empty list.
    const auto worstOf = [](const std::string& svg) {
        std::vector<Cell> cells;
        for (const auto& path : elements(svg, "path")) {
            if (path.count("class") != 0 && path.at("class") == "worst") {
                for (const CellRun& run : runsOf(path.at("d")).value_or(std::vector<CellRun>{})) {
                    for (int col = run.first.col; col < run.first.col + run.width; ++col) {
                        cells.push_back({run.first.row, col});
                    }
                }
            }
        }
        return cells;
    };
    EXPECT_EQ(worstOf(amulet::heatMapSvg(sweeps::halves())), std::vector<Cell>{sweeps::kWorst});

    // On one axis 1 + 2 + 4 + 8 + 16 + 32 = 63 of the 100 values take at most 6 questions. A cell
    // takes the larger count of its two axes, so 63 * 63 = 3969 cells take at most 6 and the other
    // 6031 take 7.
    const std::string many = amulet::heatMapSvg(sweeps::bisection()); // 6031 cells take 7
    EXPECT_TRUE(worstOf(many).empty());
    EXPECT_NE(many.find("Worst case: 7 questions, at 6031 cells: too many to outline"), std::string::npos);
}

TEST(Svg, TitleOfASoundSweepNamesTheWorstCaseAndTheMean)
{
    // (1 + 8 * 2 + 40 * 3 + 176 * 4 + 736 * 5 + 3008 * 6 + 6031 * 7) / 10000 = 6.4826
    const std::string svg = amulet::heatMapSvg(sweeps::bisection(), "The search in findAmulet");
    EXPECT_NE(
        svg.find("<title>The search in findAmulet: worst case 7, the proven optimum; mean 6.48</title>"),
        std::string::npos);
    EXPECT_NE(svg.find(">Worst case: 7 questions (at (0, 1) and 6030 more), mean 6.48. Row 99 at the top.<"),
              std::string::npos)
        << svg.substr(0, 1200);
    // The legend states the scale and marks the step that holds the optimum.
    EXPECT_NE(svg.find(">7 questions: 6031 cells \u2605<"), std::string::npos) << svg;
    EXPECT_NE(
        svg.find(">Colour by questions on a logarithmic scale from 1 to 10,000; \u2605 marks 7, the proven "
                 "optimum.<"),
        std::string::npos)
        << svg;
}

// Failures lead the title, and the worst case is over the cells found, never the search's own.
TEST(Svg, TitleOfAFailedSweepNamesTheFailuresFirst)
{
    // (4998 * 2 + 4997 * 4 + 9) / 9996 = 3.0005; the worst cell's count, 9, disagrees with the 4 returned.
    const std::string svg = amulet::heatMapSvg(sweeps::halves(), "The search in findAmulet");
    // Rows 0 to 49 lose the crashed and the untried cell, leaving 4998 at 2 questions. Rows 50 to
    // 99 lose the stopped, the not found and the worst cell, leaving 4997 at 4. With the worst
    // cell that makes 9996 found. The disagreement arises because halves raises questions at
    // kWorst to 9 after reported was set to 4.
    EXPECT_NE(
        svg.find("<title>The search in findAmulet: 1 of 10000 cells crashed, 1 stopped, 1 not found and 1 "
                 "untried; the count returned disagrees at 1 of 10000 cells</title>"),
        std::string::npos)
        << svg.substr(0, 1200);
    EXPECT_NE(svg.find(">Worst case over the 9996 cells found: 9 questions (at (70, 70)), mean 3.00. Row 99 "
                       "at the top.<"),
              std::string::npos)
        << svg.substr(0, 1200);
    // The search is case-sensitive, so the "Worst case over" of the subtitle does not match; what
    // must be absent is the wording that the title of a sound sweep uses.
    EXPECT_EQ(svg.find("worst case 9"), std::string::npos);
    // With no subject given the title falls back to "The search", and with no cell found it names
    // no worst case.
    EXPECT_NE(amulet::heatMapSvg(amulet::SweepResult{})
                  .find("<title>The search: 10000 of 10000 cells untried</title>"),
              std::string::npos);
}

TEST(Svg, LegendCountsTheCellsOfEveryStepAndOutcome)
{
    const std::string svg = amulet::heatMapSvg(sweeps::halves());
    // The '>' and '<' pin the whole text of an entry: "2 questions" cannot match inside "12
    // questions", and "1 cell" cannot pass for "1 cells". The step of 3 questions must be listed
    // although no cell takes it.
    for (const char* entry : {">2 questions: 4998 cells<", ">3 questions: 0 cells<",
                              ">4 questions: 4997 cells<", ">9 questions: 1 cell<", ">not found: 1 cell<",
                              ">crashed: 1 cell<", ">stopped: 1 cell<", ">untried: 1 cell<"}) {
        EXPECT_NE(svg.find(entry), std::string::npos) << entry;
    }
}

TEST(Svg, PutsRow99AtTheTopAndColumn99AtTheRight)
{
    const std::string svg = amulet::heatMapSvg(sweeps::halves());
    // The anchor tells the axes apart: labels of rows end at their x, labels of columns are
    // centred on it. The groups are x, y, anchor and number. Matches are short here, so std::regex
    // can be used.
    const std::regex label(R"re(<text x="(\d+)" y="(\d+)" text-anchor="(end|middle)">(\d+)</text>)re");
    std::map<std::string, int> rowY;
    std::map<std::string, int> colX;
    for (auto m = std::sregex_iterator(svg.begin(), svg.end(), label); m != std::sregex_iterator(); ++m) {
        if ((*m)[3].str() == "end") {
            rowY[(*m)[4].str()] = std::stoi((*m)[2].str());
        } else {
            colX[(*m)[4].str()] = std::stoi((*m)[1].str());
        }
    }
    // Presence is checked first because operator[] below would quietly insert 0 for a missing
    // label and compare that.
    for (const char* tick : {"0", "10", "20", "30", "40", "50", "60", "70", "80", "90", "99"}) {
        EXPECT_EQ(rowY.count(tick), 1U) << tick;
        EXPECT_EQ(colX.count(tick), 1U) << tick;
    }
    // In SVG y grows downwards, so a smaller y is higher up.
    EXPECT_LT(rowY["99"], rowY["90"]);
    EXPECT_LT(rowY["10"], rowY["0"]);
    EXPECT_LT(colX["0"], colX["10"]);
    EXPECT_LT(colX["90"], colX["99"]);
}

TEST(Svg, EscapesTheSubject)
{
    // The subject holds all five characters that XML has predefined entities for.
    const std::string svg = amulet::heatMapSvg(sweeps::halves(), "<a & \"b\" 'c'>");
    EXPECT_NE(svg.find("&lt;a &amp; &quot;b&quot; &apos;c&apos;&gt;: 1 of 10000 cells crashed"),
              std::string::npos);
    // The first check is met by a single escaped copy; this one rules out a raw copy anywhere else
    // in the picture.
    EXPECT_EQ(svg.find("<a &"), std::string::npos);
}

// The one escaping function of the picture and the class's page: the five characters of markup
// as entities (HTML5 knows &apos; too), every other byte as it was.
TEST(Svg, XmlEscapedWritesTheFiveCharactersOfMarkupAsEntities)
{
    EXPECT_EQ(amulet::xmlEscaped("<a title=\"x\">Tom & Jerry's</a>"),
              "&lt;a title=&quot;x&quot;&gt;Tom &amp; Jerry&apos;s&lt;/a&gt;");
    EXPECT_EQ(amulet::xmlEscaped("&amp;"), "&amp;amp;");
    EXPECT_EQ(amulet::xmlEscaped("plain text, caf\xc3\xa9"), "plain text, caf\xc3\xa9");
    EXPECT_EQ(amulet::xmlEscaped(""), "");
}

// A picture to keep stays small for a search with the structure of a real one.
TEST(Svg, StaysWithinTensOfKibibytes)
{
    // The two limits differ because bisection changes its count often along a row and so needs
    // many short runs, while most rows of halves are one run.
    EXPECT_LT(amulet::heatMapSvg(sweeps::bisection()).size(), 100U * 1024U);
    EXPECT_LT(amulet::heatMapSvg(sweeps::halves()).size(), 20U * 1024U);
}

// xmllint reads each picture as well-formed XML; the files live in a directory of the test's own.
class SvgFile : public testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = testing::TempDir() + "amulet_svg_XXXXXX";
        // mkdtemp replaces the six X in place, so it needs a writable string that ends in them.
        // dir_ is set only once the directory exists.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override
    {
        // TearDown runs even when the ASSERT in SetUp failed; dir_ is then still empty and there
        // is nothing to remove.
        if (!dir_.empty()) {
            std::filesystem::remove_all(dir_);
        }
    }
    std::filesystem::path dir_;
};

TEST_F(SvgFile, IsWellFormedXml)
{
    const std::vector<std::pair<const char*, amulet::SweepResult>> pictures = {
        {"halves", sweeps::halves()}, {"bisection", sweeps::bisection()}, {"empty", amulet::SweepResult{}}};
    for (const auto& [name, sweep] : pictures) {
        const std::filesystem::path file = dir_ / (std::string(name) + ".svg");
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before xmllint opens it. The subject has markup characters in it, so that a
        // missed escape would break the XML.
        std::ofstream(file) << amulet::heatMapSvg(sweep, "<a & \"b\" 'c'>");
        const Outcome lint = run({"xmllint", "--noout", file.string()}, {});
        EXPECT_EQ(lint.exitCode, 0) << name << ": " << lint.err;
        // Checked besides the exit code, since a warning alone need not change that.
        EXPECT_EQ(lint.err, "") << name;
    }
}

// A page that shows the picture as a window of width x height pixels shows a picture file, and
// writes where the browser laid out its parts: "NAME LEFT TOP RIGHT BOTTOM" a line, in pixels.
std::string measuringPage(const std::string& svg, int width, int height)
{
    // The text before "<svg" is cut off, as an XML declaration has no place inside HTML. The
    // script comes after the picture, so the elements it looks up by id exist when it runs. If one
    // is missing, the script stops with an error and the pre stays empty. The margin of 0 puts the
    // window's corner at (0, 0), so coordinates can be compared with its width and height
    // directly.
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><style>body { margin: 0; } #window { "
           "width: " +
           std::to_string(width) + "px; height: " + std::to_string(height) +
           "px; }</style></head><body>\n"
           "<div id=\"window\">" +
           svg.substr(svg.find("<svg")) +
           "</div>\n<pre id=\"measured\"></pre>\n<script>\n"
           "const line = (name, element) => { const r = element.getBoundingClientRect();\n"
           "  return [name, r.left, r.top, r.right, r.bottom].map(v => typeof v === 'number' ? Math.round(v) "
           ": v)"
           ".join(' '); };\n"
           "const parts = [['window', document.getElementById('window')], ['map', "
           "document.getElementById('cells')],\n"
           "  ['legend', document.getElementById('legend')], ['title', document.getElementById('title')],\n"
           "  ['subtitle', document.getElementById('subtitle')], ['axes', "
           "document.getElementById('axes')]];\n"
           "document.getElementById('measured').textContent = 'measured\\n' + parts.map(p => line(p[0], "
           "p[1]))"
           ".join('\\n') + '\\nend';\n"
           "</script></body></html>\n";
}

// Edges in whole pixels from the top left of the page; top is less than bottom, as y grows
// downwards.
struct Box {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// The boxes that the page wrote into the DOM that Chromium dumped, by name.
std::map<std::string, Box> measuredBoxes(const std::string& dom)
{
    std::map<std::string, Box> boxes;
    // The dump also contains the script's source, but there the line breaks are written as a
    // backslash and an n. A real line break after "measured" is thus found in the filled pre and
    // not in the script.
    const std::size_t start = dom.find("measured\n");
    const std::size_t end = dom.find("\nend", start);
    if (start == std::string::npos || end == std::string::npos) {
        return boxes;
    }
    std::istringstream lines(dom.substr(start, end - start));
    std::string line;
    // Drops the "measured" marker itself.
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string name;
        Box box;
        // A line without a name and four integers is left out, so the part is missing from the
        // result and the caller can report it.
        if (fields >> name >> box.left >> box.top >> box.right >> box.bottom) {
            boxes[name] = box;
        }
    }
    return boxes;
}

// A sweep with every step of the scale and every outcome: the longest legend there is.
amulet::SweepResult longestLegend()
{
    // The outcomes are changed at (0, 0) and (99, 99) among others, which hold the counts 1 and
    // 10000, so the counts of the found cells run from 2 to 9999.
    amulet::SweepResult sweep = rising();
    for (const auto& [cell, outcome] : {std::pair{sweeps::kCrashed, amulet::Outcome::Crashed},
                                        std::pair{sweeps::kNotFound, amulet::Outcome::NotFound},
                                        std::pair{sweeps::kStopped, amulet::Outcome::Stopped},
                                        std::pair{sweeps::kUntried, amulet::Outcome::Untried}}) {
        sweep.cells[amulet::indexOf(cell)].outcome = outcome;
    }
    return sweep;
}

class SvgInChromium : public testing::TestWithParam<Named> {
protected:
    void SetUp() override
    {
        if (chromiumOnPath().empty()) {
            GTEST_SKIP()
                << "chromium is not on PATH (Debian's package chromium): the picture is not checked in a "
                   "browser";
        }
    }

    // Chromium, headless in a 1000 x 1000 window, on a file of the test's directory; its
    // profile and home are there too, and it dies with the run.
    [[nodiscard]] Outcome browse(const std::vector<std::string>& args, const std::string& file) const
    {
        std::vector<std::string> all = {"--window-size=1000,1000"};
        all.insert(all.end(), args.begin(), args.end());
        return headless(dir_, all, file);
    }

    ScratchDir dir_;
};

// Shown in a window of 1000 x 1000, the picture scales to it: the map large, the title, the
// legend and the axes inside the window, the legend below the map.
TEST_P(SvgInChromium, FitsAThousandPixelWindowWithItsLegend)
{
    const std::string page = dir_.file(
        "page.html", measuringPage(amulet::heatMapSvg(GetParam().make(), "findAmulet"), 1000, 1000));
    // The DOM is dumped after the page's script has run, so the measured lines are in the output.
    const Outcome dumped = browse({"--dump-dom"}, page);
    ASSERT_EQ(dumped.exitCode, 0) << dumped.err;
    const std::map<std::string, Box> boxes = measuredBoxes(dumped.out);
    for (const char* part : {"window", "map", "legend", "title", "subtitle", "axes"}) {
        // Fatal, because boxes.at below throws for a part that is not there.
        ASSERT_EQ(boxes.count(part), 1U) << part << " not measured:\n" << dumped.out.substr(0, 2000);
    }
    // Checks the page before the picture: if the window itself were laid out at another size, the
    // limits of 1000 below would mean nothing.
    EXPECT_EQ(boxes.at("window").right, 1000);
    EXPECT_EQ(boxes.at("window").bottom, 1000);
    for (const char* part : {"legend", "title", "subtitle", "axes"}) {
        const Box& box = boxes.at(part);
        EXPECT_GE(box.left, 0) << part;
        EXPECT_GE(box.top, 0) << part;
        EXPECT_LE(box.right, 1000) << part;
        EXPECT_LE(box.bottom, 1000) << part;
    }
    const Box& map = boxes.at("map");
    EXPECT_GE(map.right - map.left, 650) << "the map is drawn large";
    // Each edge is rounded by up to half a pixel, so width and height can each be off by 1, and
    // their difference by 2.
    EXPECT_NEAR(map.right - map.left, map.bottom - map.top, 2) << "the cells are square";
    EXPECT_GE(boxes.at("legend").top, map.bottom) << "the legend is below the map";
    EXPECT_LE(boxes.at("title").bottom, map.top) << "the title is above the map";
}

// The same picture in a small window is drawn smaller, whole.
TEST_P(SvgInChromium, ScalesDownToASmallWindow)
{
    const std::string page =
        dir_.file("page.html", measuringPage(amulet::heatMapSvg(GetParam().make(), "findAmulet"), 400, 300));
    const Outcome dumped = browse({"--dump-dom"}, page);
    ASSERT_EQ(dumped.exitCode, 0) << dumped.err;
    const std::map<std::string, Box> boxes = measuredBoxes(dumped.out);
    ASSERT_EQ(boxes.count("legend"), 1U) << dumped.out.substr(0, 2000);
    // The title is at the top of the picture and the legend below the map, so the legend's bottom
    // and the title's top bound its height.
    EXPECT_LE(boxes.at("legend").bottom, 300);
    EXPECT_LE(boxes.at("legend").right, 400);
    EXPECT_GE(boxes.at("title").top, 0);
}

// The colours that Chromium paints, read back from the page: an optimal search's cells in the dark
// half of the scale, a scan's far rows, thousands of questions, in its bright yellow top; the same
// in a window of 600 x 400 and of 1000 x 1000.
TEST(SvgColours, ShowSizeInChromium)
{
    if (chromiumOnPath().empty()) {
        GTEST_SKIP() << "chromium is not on PATH (Debian's package chromium)";
    }
    const std::string script =
        "<pre id=\"fills\"></pre>\n<script>\n"
        "document.getElementById('fills').textContent = 'fills\\n' + "
        "[...document.querySelectorAll('path.cells[data-high]')].map(p => p.getAttribute('data-high') + ' ' "
        "+ "
        "getComputedStyle(p).fill.replace(/[^0-9,]/g, '')).join('\\n') + '\\nend';\n</script>";
    for (const auto& [width, height] : {std::pair{600, 400}, std::pair{1000, 1000}}) {
        for (const auto& [name, sweep] :
             {std::pair{"optimal", sweeps::bisection()}, std::pair{"scan", rising()}}) {
            SCOPED_TRACE(std::string(name) + " at " + std::to_string(width) + " x " + std::to_string(height));
            const ScratchDir dir;
            std::string page = measuringPage(amulet::heatMapSvg(sweep, "findAmulet"), width, height);
            page.insert(page.find("</body>"), script);
            const Outcome dumped = headless(
                dir, {"--window-size=" + std::to_string(width) + "," + std::to_string(height), "--dump-dom"},
                dir.file("page.html", page));
            ASSERT_EQ(dumped.exitCode, 0) << dumped.err;
            const std::size_t start = dumped.out.find("fills\n");
            ASSERT_NE(start, std::string::npos) << dumped.out.substr(0, 2000);
            std::istringstream lines(
                dumped.out.substr(start + 6, dumped.out.find("\nend", start) - start - 6));
            int steps = 0;
            for (std::string line; std::getline(lines, line);) {
                int high = 0;
                int r = 0;
                int g = 0;
                int b = 0;
                char comma = 0;
                std::istringstream(line) >> high >> r >> comma >> g >> comma >> b;
                const bool bright = r > 180 && g > 200 && b < 100; // the scale's yellow top
                if (high <= 14) {
                    EXPECT_LT(r + g, 250) << line << ": few questions are drawn dark";
                }
                if (high >= 9000) {
                    EXPECT_TRUE(bright) << line << ": thousands of questions are drawn bright";
                }
                ++steps;
            }
            EXPECT_GE(steps, 7) << dumped.out.substr(start, 2000);
        }
    }
}

// The sweeps differ in the length of their legend, which takes its room from the same window as
// the map.
INSTANTIATE_TEST_SUITE_P(Svg, SvgInChromium,
                         testing::Values(Named{"halves", sweeps::halves},
                                         Named{"longestLegend", longestLegend},
                                         Named{"empty", [] { return amulet::SweepResult{}; }}),
                         [](const testing::TestParamInfo<Named>& test) { return test.param.name; });

} // namespace
