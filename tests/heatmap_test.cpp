// The terminal heat map: its plain characters cell by cell, its colours decoded back to cells,
// the style chosen from the terminal and the environment, and the scale it colours by.
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lines.h"
#include "report/heatmap.h"
#include "sweeps.h"

namespace {

using amulet::Cell;
using amulet::MapStyle;
using amulet::Outcome;

// Where the map begins: the line after the one that reads "row".
std::size_t firstMapLine(const std::vector<std::string>& lines)
{
    // An exact match is wanted, so a legend or label that merely contains the word "row" is passed
    // over.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] == "row") {
            return i + 1;
        }
    }
    // ADD_FAILURE records the failure and lets the function go on, because a fatal ASSERT cannot
    // be used where a value is returned. The size returned lies past the end, so a caller's size
    // check fails or its lines.at() throws instead of reading some other line.
    ADD_FAILURE() << "no \"row\" line above the map";
    return lines.size();
}

// The width of a line as a terminal shows it: escapes take no room, each UTF-8 character one.
std::size_t displayWidth(const std::string& line)
{
    std::size_t width = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\x1b') {
            // An escape is taken to end at its first 'm', as colour sequences do. The index stops
            // on that 'm' and the loop's own step moves past it.
            i = line.find('m', i);
            if (i == std::string::npos) {
                // Without this break the loop's ++i would wrap npos round to 0 and measure the
                // line again without end.
                break;
            }
            continue;
        }
        // UTF-8 continuation bytes have the top bits 10 and add nothing. The upper half block is
        // E2 96 80 in UTF-8, so it adds 1 + 0 + 0 = 1.
        width += (static_cast<unsigned char>(line[i]) & 0xC0U) != 0x80U ? 1U : 0U;
    }
    return width;
}

class PlainMap : public testing::Test {
protected:
    // These three members are initialised in the order they are declared, and each uses the one
    // before it, so their order must stay.
    amulet::SweepResult sweep = sweeps::halves();
    std::vector<std::string> lines = linesOf(amulet::heatMap(sweep, MapStyle::Plain));
    std::size_t top = firstMapLine(lines);

    // The character drawn for a cell: one text row per grid row, row 99 first, after "NNN |".
    [[nodiscard]] char at(Cell c) const
    {
        // Cell (0, 0) is read from line top + 99, character 5. Both at() calls check their range,
        // so a short map throws instead of reading past the end.
        return lines.at(top + static_cast<std::size_t>(99 - c.row)).at(5 + static_cast<std::size_t>(c.col));
    }
};

// Scale 2..9 in 8 steps over the 9 characters ".:-=+*%#@": 2 is the lightest, 4 the third
// step ('-'), 9 the densest.
TEST_F(PlainMap, DrawsEveryCellWithItsCharacter)
{
    for (int row = 0; row < 100; ++row) {
        for (int col = 0; col < 100; ++col) {
            const Cell c{row, col};
            // The counts of the ordinary cells: 2 questions in rows 0 to 49 and 4 in rows 50 to
            // 99. The named cells below override this.
            char want = row < 50 ? '.' : '-';
            if (c == sweeps::kWorst) {
                want = '@';
            } else if (c == sweeps::kCrashed) {
                want = 'X';
            } else if (c == sweeps::kNotFound) {
                want = '?';
            } else if (c == sweeps::kStopped) {
                want = '!';
            } else if (c == sweeps::kUntried) {
                want = '_';
            }
            // A fatal check ends the test at the first wrong cell, where EXPECT could print up to
            // 10,000 failures for one shifted map.
            ASSERT_EQ(at(c), want) << "at " << amulet::cellText(c);
        }
    }
}

TEST_F(PlainMap, LabelsEveryTenthRowAndColumnWithRow99AtTheTop)
{
    // The map takes 100 lines, followed by one of ticks and one of numbers. This check has to come
    // first, since the [] accesses below are unchecked.
    ASSERT_GE(lines.size(), top + 102);
    EXPECT_EQ(lines[top].substr(0, 5), " 99 |");
    EXPECT_EQ(lines[top + 1].substr(0, 5), "    |");
    EXPECT_EQ(lines[top + 9].substr(0, 5), " 90 |");
    EXPECT_EQ(lines[top + 49].substr(0, 5), " 50 |");
    // Line top + 54 is row 45, which is not a multiple of ten and so has a blank label of the same
    // width.
    EXPECT_EQ(lines[top + 54].substr(0, 5), "    |");
    EXPECT_EQ(lines[top + 99].substr(0, 5), "  0 |");
    const std::string& ticks = lines[top + 100];
    const std::string& numbers = lines[top + 101];
    for (int col = 0; col < 100; col += 10) {
        const std::string label = std::to_string(col);
        // A label starts right at its column, after the 5 characters of the row labels: the "3" of
        // "30" stands at position 35.
        EXPECT_EQ(numbers.substr(5 + static_cast<std::size_t>(col), label.size()), label) << numbers;
        EXPECT_EQ(ticks.at(5 + static_cast<std::size_t>(col)), '+') << ticks;
    }
    // The last column has a label too, although 99 is no multiple of ten. It starts at 98 so that
    // its second digit ends under column 99.
    EXPECT_EQ(numbers.substr(5 + 98, 2), "99") << numbers;
}

TEST_F(PlainMap, LegendRunsFromFewestToMostWithCountsAndNamesEveryProblem)
{
    const std::string text = amulet::heatMap(sweep, MapStyle::Plain);
    // Steps that no cell reached are still listed, with a count of 0. The found cells add up to
    // 4998 + 4997 + 1 = 9995, and the four problem cells checked next complete the 10,000.
    EXPECT_NE(text.find("Questions, fewest to most (cells at each):\n"
                        "  . 2 (4998)   : 3 (0)   - 4 (4997)   = 5 (0)   * 6 (0)   % 7 (0), the proven "
                        "optimum   # 8 (0)\n"
                        "  @ 9 (1)\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Other cells:\n  ? not found (1)   X crashed (1)   ! stopped (1)   _ untried (1)\n"),
              std::string::npos)
        << text;
}

TEST(HeatMap, NamesOnlyTheProblemsThatOccur)
{
    // The counts expected below add up to 10,000, so no cell is left over for a problem. Seven
    // steps are spread over the nine characters: '-' and '%' are skipped, while the ends keep '.'
    // and '@'.
    const std::string text = amulet::heatMap(sweeps::bisection(), MapStyle::Plain);
    EXPECT_EQ(text.find("Other cells"), std::string::npos);
    EXPECT_NE(
        text.find(
            ". 1 (1)   : 2 (8)   = 3 (40)   + 4 (176)   * 5 (736)   # 6 (3008)   @ 7 (6031), the proven "
            "optimum"),
        std::string::npos)
        << text;
}

// Counts 1 to 14 do not fit the 9 characters one to each: the most, 11 to 14, get one each, so
// the worst, 14, has '@' to itself and 13 another character.
TEST(HeatMap, PlainTextGivesTheWorstCountASymbolOfItsOwn)
{
    // Columns 0 to 97 hold seven full rounds of 1 to 14, and columns 98 and 99 add a further 1 and
    // 2. Each count from 7 up therefore has 7 columns of 100 cells, which is 700, and a shared
    // step such as 7-8 has 1400.
    const amulet::SweepResult sweep = sweeps::foundEverywhere([](Cell c) { return c.col % 14 + 1; });
    const std::string text = amulet::heatMap(sweep, MapStyle::Plain);
    EXPECT_NE(
        text.find(
            "= 7-8 (1400), the proven optimum   + 9-10 (1400)\n  * 11 (700)   % 12 (700)   # 13 (700)   @ 14 "
            "(700)\n"),
        std::string::npos)
        << text;
    const std::vector<std::string> lines = linesOf(text);
    // The count depends on the column alone, so one row stands for them all. Row 0 is the last
    // line of the map, 99 below the first.
    const std::string& row0 = lines.at(firstMapLine(lines) + 99);
    for (int col = 0; col < 100; ++col) {
        // '\0' marks a column whose exact character is not checked here, just that it is not the
        // worst count's '@'.
        const char want = col % 14 == 13 ? '@' : col % 14 == 12 ? '#' : '\0';
        if (want != '\0') {
            EXPECT_EQ(row0.at(5 + static_cast<std::size_t>(col)), want) << "column " << col;
        } else {
            EXPECT_NE(row0.at(5 + static_cast<std::size_t>(col)), '@') << "column " << col;
        }
    }
}

// RGB distance: enough, between two colours drawn side by side, to tell them apart.
double distance(amulet::Rgb a, amulet::Rgb b)
{
    // The product is taken in double. For channels of 0 to 255 the largest distance, black to
    // white, is about 442, which gives the limits of 10, 20 and 80 used below their size.
    const auto sq = [](int d) { return static_cast<double>(d) * d; };
    return std::sqrt(sq(a.r - b.r) + sq(a.g - b.g) + sq(a.b - b.b));
}

amulet::Rgb colourOf(int questions)
{
    // A step whose lowest and highest count are the same, so the colour is that of this one number
    // and not of a range.
    return amulet::levelColour({questions, questions, 1});
}

// Colours show size, whatever the sweep: the same number of questions gets the same colour, on a
// logarithmic scale from 1 to 10,000 that the legend states, so the proven optimum of 7 sits low,
// near the scale's dark end, and a scan's 9,000 questions at its yellow top. Each verdict's band
// of the bench has a colour apart from the next one's.
TEST(HeatMap, ColoursFollowTheNumberOfQuestionsOnAStatedScale)
{
    const amulet::Rgb darkest = colourOf(1);
    const amulet::Rgb brightest = colourOf(10000);
    // On a logarithmic scale from 1 to 10,000, 7 lies about 0.21 of the way up and 9,000 about
    // 0.99.
    EXPECT_LT(distance(colourOf(7), darkest), distance(colourOf(7), brightest) / 2);
    EXPECT_LT(distance(colourOf(9000), brightest), 10.0);
    // Counts beyond the end of the scale are held at its top colour, so the match is exact.
    EXPECT_EQ(colourOf(20000), brightest);
    const std::vector<int> bands = {1, 7, 14, 50, 499, 9999};
    // Neighbouring bands are compared, from 1 and 7 up to 499 and 9999. The positions must rise
    // strictly, and the colours must also differ visibly.
    for (std::size_t i = 0; i + 1 < bands.size(); ++i) {
        EXPECT_LT(amulet::sizePosition(bands[i]), amulet::sizePosition(bands[i + 1])) << bands[i];
        EXPECT_GE(distance(colourOf(bands[i]), colourOf(bands[i + 1])), 20.0)
            << bands[i] << " and " << bands[i + 1];
    }
    const std::string colour = amulet::heatMap(sweeps::bisection(), MapStyle::Colour256);
    EXPECT_NE(colour.find(std::string("(cells at each); ") + amulet::kScaleText + ":\n"), std::string::npos)
        << colour;
    EXPECT_NE(colour.find(" 7 (6031), the proven optimum"), std::string::npos) << colour;
}

// Every outcome but Found has a colour far from each step of the scale and from each other's.
TEST(HeatMap, OutcomeColoursStandApartFromTheScaleAndEachOther)
{
    const std::vector<Outcome> others = {Outcome::NotFound, Outcome::Crashed, Outcome::Stopped,
                                         Outcome::Untried};
    for (const Outcome outcome : others) {
        // Samples the scale in growing strides: 1, 2, 4, 7, 11, 17 and so on up to 8090. The + 1
        // is needed because 1 * 3 / 2 is 1 in integers, and the loop would never leave its start.
        for (int questions = 1; questions <= 10000; questions = questions * 3 / 2 + 1) {
            EXPECT_GE(distance(amulet::outcomeColour(outcome), colourOf(questions)), 80.0)
                << amulet::outcomeName(outcome) << " and " << questions << " questions";
        }
        for (const Outcome other : others) {
            // An outcome is at distance 0 from itself, so that pair has to be skipped.
            if (other != outcome) {
                EXPECT_GE(distance(amulet::outcomeColour(outcome), amulet::outcomeColour(other)), 80.0)
                    << amulet::outcomeName(outcome) << " and " << amulet::outcomeName(other);
            }
        }
    }
}

TEST(HeatMap, AnEmptySweepIsAllUntriedWithNoScale)
{
    const std::string text = amulet::heatMap(amulet::SweepResult{}, MapStyle::Plain);
    EXPECT_NE(text.find("No cell was found"), std::string::npos) << text;
    EXPECT_NE(text.find("_ untried (10000)"), std::string::npos) << text;
    const std::vector<std::string> lines = linesOf(text);
    const std::size_t top = firstMapLine(lines);
    // If the "row" line was not found, top equals lines.size() and the test stops here, before the
    // unchecked access below.
    ASSERT_GT(lines.size(), top + 99);
    // Line top + 42 is row 57, one row taken as a sample. Comparing the whole rest of the line
    // also shows that it is exactly 100 characters long.
    EXPECT_EQ(lines[top + 42].substr(5), std::string(100, '_'));
}

TEST(HeatMap, EveryLineFitsATerminal110ColumnsWide)
{
    amulet::SweepResult wide = sweeps::halves();
    wide.cells[5].questions = 123456789; // long legend labels
    // A map row takes 5 label characters and 100 cells, 105 in all, which leaves 5 to spare. The
    // colour styles have far more bytes than that per line, hence displayWidth and not size().
    for (const MapStyle style : {MapStyle::Plain, MapStyle::Colour256, MapStyle::TrueColour}) {
        for (const std::string& line : linesOf(amulet::heatMap(wide, style))) {
            EXPECT_LE(displayWidth(line), 110U) << line;
        }
    }
}

// What a colour map shows at each cell: the foreground of the upper half block for the
// upper row and the background for the lower row, decoded from the escapes.
std::map<int, std::string> decodeColours(const std::string& text)
{
    const std::vector<std::string> lines = linesOf(text);
    const std::size_t top = firstMapLine(lines);
    std::map<int, std::string> colours; // row * 100 + col
    const std::string block = "\u2580";
    for (int pair = 0; pair < 50; ++pair) {
        const std::string& line = lines.at(top + static_cast<std::size_t>(pair));
        // The current colours are kept from one block to the next, as a terminal keeps them, so a
        // map may leave out an escape that would repeat the colour already set.
        std::string fg;
        std::string bg;
        int col = 0;
        // The header has no step because each branch advances by a different amount: past an
        // escape, past a block of several bytes, or by one byte.
        for (std::size_t i = 0; i < line.size();) {
            if (line[i] == '\x1b') {
                const std::size_t end = line.find('m', i);
                // Drops the escape character, the '[' and the final 'm'. From a code
                // "38;2;10;20;30" the foreground becomes "2;10;20;30". Foreground and background
                // have to come in separate escapes, since just the start of the code is tested,
                // and other codes change neither.
                const std::string code = line.substr(i + 2, end - i - 2);
                if (code.rfind("38;", 0) == 0) {
                    fg = code.substr(3);
                } else if (code.rfind("48;", 0) == 0) {
                    bg = code.substr(3);
                }
                i = end + 1;
            } else if (line.compare(i, block.size(), block) == 0) {
                // Text row 0 holds grid rows 99 and 98, and text row 49 holds rows 1 and 0.
                const int upper = 99 - 2 * pair;
                colours[upper * 100 + col] = fg;
                colours[(upper - 1) * 100 + col] = bg;
                ++col;
                i += block.size();
            } else {
                ++i;
            }
        }
        // The map's keys alone would not show a line that is too long, because column 100 of one
        // row has the same key as column 0 of the next.
        EXPECT_EQ(col, 100) << "text row " << pair;
    }
    return colours;
}

// What each cell of the halves sweep should look like: cells alike share a colour.
std::string kindOf(Cell c)
{
    // Each kind needs a name of its own, because the colour test counts the different names it
    // meets.
    if (c == sweeps::kWorst) {
        return "9";
    }
    for (const auto& [cell, name] :
         {std::pair{sweeps::kCrashed, "crashed"}, std::pair{sweeps::kNotFound, "not found"},
          std::pair{sweeps::kStopped, "stopped"}, std::pair{sweeps::kUntried, "untried"}}) {
        if (c == cell) {
            return name;
        }
    }
    return c.row < 50 ? "2" : "4";
}

class ColourMap : public testing::TestWithParam<MapStyle> {};

TEST_P(ColourMap, ShowsTwoRowsPerCharacterUpperInTheForeground)
{
    const std::map<int, std::string> colours = decodeColours(amulet::heatMap(sweeps::halves(), GetParam()));
    // 50 text rows of 100 blocks give two cells each. A cell that was never drawn would leave the
    // map smaller.
    ASSERT_EQ(colours.size(), 10000U);
    std::map<std::string, std::string> colourOfKind;
    std::map<std::string, std::string> kindOfColour;
    for (const auto& [index, colour] : colours) {
        const std::string kind = kindOf(amulet::cellAt(static_cast<std::size_t>(index)));
        // emplace does not replace an existing entry, so this yields the colour of the first cell
        // of that kind, and each later cell is compared with it.
        const auto known = colourOfKind.emplace(kind, colour).first;
        ASSERT_EQ(known->second, colour)
            << kind << " at " << amulet::cellText(amulet::cellAt(static_cast<std::size_t>(index)));
        // If two kinds shared a colour, the second would not be inserted and the map would end
        // with fewer than 7 entries.
        kindOfColour.emplace(colour, kind);
    }
    // Seven kinds: the counts 2, 4 and 9, and the four outcomes other than Found.
    EXPECT_EQ(colourOfKind.size(), 7U);
    EXPECT_EQ(kindOfColour.size(), 7U) << "two kinds of cell share a colour";
}

TEST_P(ColourMap, MarksProblemCellsInTheirNamedColours)
{
    const std::map<int, std::string> colours = decodeColours(amulet::heatMap(sweeps::halves(), GetParam()));
    // A true-colour escape spells out red, green and blue, so the expected text can be built from
    // the named colour. A 256-colour escape holds a palette index instead. Key 0 is the cell at
    // row 0, column 0, the crashed one.
    if (GetParam() == MapStyle::TrueColour) {
        const amulet::Rgb red = amulet::outcomeColour(Outcome::Crashed);
        EXPECT_EQ(colours.at(0),
                  "2;" + std::to_string(red.r) + ";" + std::to_string(red.g) + ";" + std::to_string(red.b));
    }
    const std::string text = amulet::heatMap(sweeps::halves(), GetParam());
    for (const char* name : {"not found (1)", "crashed (1)", "stopped (1)", "untried (1)"}) {
        EXPECT_NE(text.find(name), std::string::npos) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(HeatMap, ColourMap, testing::Values(MapStyle::Colour256, MapStyle::TrueColour),
                         [](const testing::TestParamInfo<MapStyle>& test) {
                             // GoogleTest accepts letters, digits and underscores in these names.
                             // Without this function the two runs would be named by their index, 0
                             // and 1.
                             return test.param == MapStyle::TrueColour ? "TrueColour" : "Colour256";
                         });

struct Environment {
    bool isTerminal;
    // nullptr means that the variable is not set, which differs from being set to an empty string.
    const char* noColor;
    const char* colorTerm;
    MapStyle style;
};

// The rows fix an order of precedence: output off a terminal is plain whatever the variables say,
// then a non-empty NO_COLOR wins over COLORTERM. "truecolor" and "24bit" select true colour, while
// another value, such as "xterm-256color", falls back to 256 colours.
const std::vector<Environment> kEnvironments = {
    {false, nullptr, nullptr, MapStyle::Plain},
    {false, nullptr, "truecolor", MapStyle::Plain},
    {true, nullptr, nullptr, MapStyle::Colour256},
    {true, "", nullptr, MapStyle::Colour256}, // an empty NO_COLOR asks for nothing
    {true, "1", nullptr, MapStyle::Plain},
    {true, "1", "truecolor", MapStyle::Plain},
    {true, nullptr, "truecolor", MapStyle::TrueColour},
    {true, nullptr, "24bit", MapStyle::TrueColour},
    {true, nullptr, "xterm-256color", MapStyle::Colour256},
};

TEST(ChooseMapStyle, EscapesOnlyOnATerminalWithoutNoColor)
{
    const amulet::SweepResult sweep = sweeps::halves();
    for (const Environment& e : kEnvironments) {
        // An unset variable is a null pointer, which must not be appended to a std::string, so it
        // is replaced by a word.
        SCOPED_TRACE(std::string("terminal ") + (e.isTerminal ? "yes" : "no") + ", NO_COLOR " +
                     (e.noColor != nullptr ? e.noColor : "unset") + ", COLORTERM " +
                     (e.colorTerm != nullptr ? e.colorTerm : "unset"));
        const MapStyle style = amulet::chooseMapStyle(e.isTerminal, e.noColor, e.colorTerm);
        EXPECT_EQ(style, e.style);
        const std::string text = amulet::heatMap(sweep, style);
        // The drawn text is checked as well as the style chosen: plain text holds no escape at
        // all, and each colour style uses its own form of foreground escape and not the other's.
        EXPECT_EQ(text.find('\x1b') != std::string::npos, e.style != MapStyle::Plain);
        EXPECT_EQ(text.find("\x1b[38;2;") != std::string::npos, e.style == MapStyle::TrueColour);
        EXPECT_EQ(text.find("\x1b[38;5;") != std::string::npos, e.style == MapStyle::Colour256);
    }
}

struct ScaleCase {
    int fewest;
    int most;
    int maxLevels;
    // The expected steps as lowest and highest count, both inclusive. With 9 steps for 1 to
    // 10,000, the four highest counts stand alone and the other 9996 share five steps of 2000, the
    // last of which is 4 short.
    std::vector<std::pair<int, int>> levels;
};

// When the counts do not fit, the most of them get a step each (13 and 14 apart, the worst alone).
const std::vector<ScaleCase> kScales = {
    {1, 7, 9, {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}}},
    {1, 9, 9, {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}, {9, 9}}},
    {1, 14, 9, {{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}, {11, 11}, {12, 12}, {13, 13}, {14, 14}}},
    {1, 14, 2, {{1, 13}, {14, 14}}},
    {5, 5, 9, {{5, 5}}},
    {1,
     10000,
     9,
     {{1, 2000},
      {2001, 4000},
      {4001, 6000},
      {6001, 8000},
      {8001, 9996},
      {9997, 9997},
      {9998, 9998},
      {9999, 9999},
      {10000, 10000}}},
};

TEST(Scale, OneStepPerCountWhenTheyFitElseTheMostCountsAlone)
{
    for (const ScaleCase& c : kScales) {
        SCOPED_TRACE(std::to_string(c.fewest) + ".." + std::to_string(c.most));
        amulet::SweepResult sweep;
        // Three cells are enough: one with the fewest questions, one with the most, and one that
        // must be ignored.
        sweep.cells.resize(3);
        for (std::size_t i = 0; i < sweep.cells.size(); ++i) {
            sweep.cells[i].cell = amulet::cellAt(i);
            sweep.cells[i].outcome = Outcome::Found;
        }
        sweep.cells[0].questions = c.fewest;
        sweep.cells[1].questions = c.most;
        sweep.cells[2].outcome = Outcome::Crashed; // not on the scale
        // Larger than any count in the table, so a scale that took in the crashed cell would get a
        // wrong top step.
        sweep.cells[2].questions = 999999;
        const amulet::Scale scale = amulet::scaleFor(sweep, c.maxLevels);
        std::vector<std::pair<int, int>> got;
        int cells = 0;
        for (const amulet::Level& level : scale.levels) {
            got.emplace_back(level.low, level.high);
            cells += level.cells;
        }
        EXPECT_EQ(got, c.levels);
        // The two found cells are counted once each, even for 5..5, where both fall into the same
        // step.
        EXPECT_EQ(cells, 2);
        EXPECT_EQ(amulet::levelOf(scale, c.fewest), 0);
        EXPECT_EQ(amulet::levelOf(scale, c.most), static_cast<int>(c.levels.size()) - 1);
        // Counts outside the scale go to the nearest end: on 1..7, a count of 107 gives the last
        // index, 6, and -99 gives 0.
        EXPECT_EQ(amulet::levelOf(scale, c.most + 100), static_cast<int>(c.levels.size()) - 1);
        EXPECT_EQ(amulet::levelOf(scale, c.fewest - 100), 0);
    }
}

TEST(Scale, IsEmptyWithoutAFoundCell)
{
    EXPECT_TRUE(amulet::scaleFor(amulet::SweepResult{}, 9).levels.empty());
    // With no step to choose, the index is -1, which callers must not use to index the levels.
    EXPECT_EQ(amulet::levelOf(amulet::Scale{}, 7), -1);
}

} // namespace
