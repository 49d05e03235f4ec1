// A sweep drawn as a heat map on the terminal: every cell coloured by the questions the
// search took there, row 99 at the top, with axis ticks and a legend. Also the colour scale
// that the terminal map and the SVG picture share.
#pragma once

#include <string>
#include <vector>

#include "judge/result.h"

namespace amulet {

// Questions low..high, one step of the scale, and the found cells that took them.
struct Level {
    int low = 0;
    int high = 0;
    int cells = 0;
};

// The steps of the scale over the found cells, fewest questions first: one step per count
// when the range allows, else one step for each of the most counts (half the steps, the worst
// always alone) and equal ranges of counts below them. Empty when no cell was found.
struct Scale {
    std::vector<Level> levels;
};

// How the steps are cut when the counts outnumber them: by rank, the most questions a step each
// (for plain text, whose characters keep every step apart), or by size, ranges of equal ratio on
// the logarithmic colour scale, so that each step's colour stands for its questions.
enum class Spacing { Rank, Size };

// The scale of at most maxLevels steps (at least 1) for the found cells of the sweep.
Scale scaleFor(const SweepResult& sweep, int maxLevels, Spacing spacing = Spacing::Rank);

// The step that holds the count; counts outside the scale go to the nearest end. -1 when
// the scale is empty.
int levelOf(const Scale& scale, int questions);

// The cell at a row-major index, as Untried when the sweep holds no such cell.
CellResult cellOf(const SweepResult& sweep, std::size_t index);

struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
    friend bool operator==(Rgb x, Rgb y) { return x.r == y.r && x.g == y.g && x.b == y.b; }
    friend bool operator!=(Rgb x, Rgb y) { return !(x == y); }
};

// Where a number of questions sits on the colour scale, from 0 to 1: logarithmic from 1 question
// to the 10,000th, which the compass refuses, so that a colour tells the same number whatever the
// sweep (the proven optimum of 7 sits at about a fifth, a scan's far rows at the top).
double sizePosition(double questions);
// The scale as the legends state it.
constexpr const char* kScaleText = "colour by questions on a logarithmic scale from 1 to 10,000";
// The colour of a step of the scale, by the questions it holds (the geometric middle of a range):
// dark violet for few questions through green to yellow for the most that a trial can ask.
Rgb levelColour(const Level& level);
// ", the proven optimum" for the step that holds the proven optimum of 7 questions, else "".
std::string optimumMark(const Level& level);
// The colour marking a cell that ended other than Found: red crashed, white not found,
// magenta stopped, light grey untried. Found gets black; the scale colours found cells.
Rgb outcomeColour(Outcome outcome);
// "7" or "13-14": the counts of a step.
std::string levelText(const Level& level);

enum class MapStyle {
    Plain,      // characters of increasing density, one text row per grid row; no escapes
    Colour256,  // the 256-colour palette, two grid rows per text row
    TrueColour, // 24-bit colour, two grid rows per text row
};

// The style for a terminal or not, and the values of NO_COLOR and COLORTERM (null when
// unset): plain unless on a terminal with NO_COLOR unset or empty; true colour when
// COLORTERM says "truecolor" or "24bit".
MapStyle chooseMapStyle(bool isTerminal, const char* noColor, const char* colorTerm);

// The map with its caption, axes and legend, every line at most 110 columns wide.
std::string heatMap(const SweepResult& sweep, MapStyle style);

} // namespace amulet
