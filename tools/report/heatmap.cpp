// The terminal heat map of a sweep, and the colour scale it shares with the SVG picture.
#include "report/heatmap.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

namespace amulet {

namespace {

// How many steps the scale of each style has: one per density character in plain text,
// and as many as the 256-colour ramp below keeps apart.
constexpr int kPlainLevels = 9;
constexpr int kColourLevels = 15;
constexpr std::string_view kRamp = ".:-=+*%#@"; // kPlainLevels characters, lightest first
constexpr int kLegendWidth = 104;               // within the 110 columns, with room to spare

// The questions that stand for a step: the geometric middle of its range.
double middleOf(const Level& level)
{
    return std::sqrt(static_cast<double>(std::max(1, level.low)) * std::max(1, level.high));
}

// Where step `level` of `levels` sits between the fewest (0) and the most (1) questions; a
// scale of one step sits in the middle.
double position(int level, int levels)
{
    if (levels <= 1) {
        return 0.5;
    }
    return std::clamp(static_cast<double>(level) / (levels - 1), 0.0, 1.0);
}

// The viridis ramp at evenly spaced points: dark violet, blue, green, yellow. Light for
// the cells a search struggles with, and readable by the colour-blind.
constexpr std::array<Rgb, 10> kViridis = {{{68, 1, 84},
                                           {72, 40, 120},
                                           {62, 73, 137},
                                           {49, 104, 142},
                                           {38, 130, 142},
                                           {31, 158, 137},
                                           {53, 183, 121},
                                           {110, 206, 88},
                                           {181, 222, 43},
                                           {253, 231, 37}}};

// The same ramp in the 256-colour palette, every entry a different colour.
constexpr std::array<int, 16> kViridis256 = {53, 54, 61, 25,  24,  31,  30,  36,
                                             35, 41, 77, 113, 112, 148, 184, 220};

struct OutcomeLook {
    Rgb rgb;
    int index256;
    char mark; // in plain text
};

// Indexed by Outcome; Found's entry is never drawn, since the scale colours found cells.
constexpr std::array<OutcomeLook, 5> kOutcomeLooks = {{
    {{0, 0, 0}, 16, ' '},        // found
    {{255, 255, 255}, 231, '?'}, // not found
    {{230, 0, 0}, 196, 'X'},     // crashed
    {{255, 0, 255}, 201, '!'},   // stopped
    {{200, 200, 200}, 251, '_'}, // untried: light, behind the cells that went wrong
}};

const OutcomeLook& lookOf(Outcome outcome)
{
    return kOutcomeLooks.at(static_cast<std::size_t>(outcome));
}

// The escape that sets the foreground (38) or background (48) to the colour.
std::string colourEscape(int layer, Rgb rgb, int index256, MapStyle style)
{
    const std::string head = "\x1b[" + std::to_string(layer);
    if (style == MapStyle::TrueColour) {
        return head + ";2;" + std::to_string(rgb.r) + ";" + std::to_string(rgb.g) + ";" +
               std::to_string(rgb.b) + "m";
    }
    return head + ";5;" + std::to_string(index256) + "m";
}

// How one cell is drawn in the colour styles and in plain text.
struct Paint {
    Rgb rgb;
    int index256 = 0;
    char mark = ' ';
};

// The paint of step `level` of the scale, in every style: the colours by the questions it holds,
// the plain character by its rank among the steps, so that text keeps every step apart.
Paint levelPaint(const Scale& scale, int level)
{
    const int levels = static_cast<int>(scale.levels.size());
    const Level& step = scale.levels.at(static_cast<std::size_t>(level));
    const double at = position(level, levels);
    const auto ramp = static_cast<std::size_t>(std::lround(at * static_cast<double>(kRamp.size() - 1)));
    const auto index256 = static_cast<std::size_t>(
        std::lround(sizePosition(middleOf(step)) * static_cast<double>(kViridis256.size() - 1)));
    return {levelColour(step), kViridis256.at(index256), kRamp.at(ramp)};
}

// The paint of every cell, row-major, on the scale.
std::vector<Paint> paintCells(const SweepResult& sweep, const Scale& scale)
{
    std::vector<Paint> paints(kCells);
    for (std::size_t i = 0; i < paints.size(); ++i) {
        const CellResult cell = cellOf(sweep, i);
        if (cell.outcome != Outcome::Found) {
            const OutcomeLook& look = lookOf(cell.outcome);
            paints[i] = {look.rgb, look.index256, look.mark};
            continue;
        }
        paints[i] = levelPaint(scale, levelOf(scale, cell.questions));
    }
    return paints;
}

// The swatch of a legend entry: the mark in plain text, a coloured block otherwise.
std::string swatch(const Paint& paint, MapStyle style)
{
    if (style == MapStyle::Plain) {
        return {paint.mark};
    }
    return colourEscape(48, paint.rgb, paint.index256, style) + "  \x1b[0m";
}

// Lays out legend entries, each `width` columns wide once escapes are left out, in lines
// that fit the legend width.
std::string legendLines(const std::vector<std::pair<std::string, std::size_t>>& entries)
{
    constexpr std::size_t kIndent = 2;
    constexpr std::size_t kGap = 3;
    std::string out;
    std::size_t used = 0;
    for (const auto& [text, width] : entries) {
        if (used > 0 && used + kGap + width > static_cast<std::size_t>(kLegendWidth)) {
            out += "\n";
            used = 0;
        }
        out += used == 0 ? std::string(kIndent, ' ') : std::string(kGap, ' ');
        used += used == 0 ? kIndent : kGap;
        out += text;
        used += width;
    }
    return out.empty() ? out : out + "\n";
}

// The legend: every step of the scale, then each way other than Found that cells ended.
std::string legend(const SweepResult& sweep, const Scale& scale, MapStyle style)
{
    const int levels = static_cast<int>(scale.levels.size());
    std::string out;
    if (levels == 0) {
        out += "No cell was found, so no questions to colour.\n";
    } else {
        out += "Questions, fewest to most (cells at each)" +
               (style == MapStyle::Plain ? std::string() : std::string("; ") + kScaleText) + ":\n";
        std::vector<std::pair<std::string, std::size_t>> entries;
        for (int i = 0; i < levels; ++i) {
            const Level& level = scale.levels[static_cast<std::size_t>(i)];
            const Paint paint = levelPaint(scale, i);
            const std::string text =
                levelText(level) + " (" + std::to_string(level.cells) + ")" + optimumMark(level);
            const std::size_t swatchWidth = style == MapStyle::Plain ? 1 : 2;
            entries.emplace_back(swatch(paint, style) + " " + text, swatchWidth + 1 + text.size());
        }
        out += legendLines(entries);
    }
    std::array<int, 5> counts{};
    for (std::size_t i = 0; i < kCells; ++i) {
        ++counts.at(static_cast<std::size_t>(cellOf(sweep, i).outcome));
    }
    std::vector<std::pair<std::string, std::size_t>> problems;
    for (const Outcome outcome : {Outcome::NotFound, Outcome::Crashed, Outcome::Stopped, Outcome::Untried}) {
        const int n = counts.at(static_cast<std::size_t>(outcome));
        if (n == 0) {
            continue;
        }
        const OutcomeLook& look = lookOf(outcome);
        const std::string text = std::string(outcomeName(outcome)) + " (" + std::to_string(n) + ")";
        const std::size_t swatchWidth = style == MapStyle::Plain ? 1 : 2;
        problems.emplace_back(swatch({look.rgb, look.index256, look.mark}, style) + " " + text,
                              swatchWidth + 1 + text.size());
    }
    if (!problems.empty()) {
        out += "Other cells:\n" + legendLines(problems);
    }
    return out;
}

// "  0 " for a row that carries a tick, blanks for one that does not.
std::string rowLabel(int row, bool ticked)
{
    constexpr std::size_t kWidth = 3;
    std::string text = ticked ? std::to_string(row) : "";
    return std::string(kWidth - std::min(kWidth, text.size()), ' ') + text + " ";
}

// The line under the map with a tick every 10 columns, and the line of column numbers.
std::string columnAxis(MapStyle style)
{
    const bool plain = style == MapStyle::Plain;
    std::string out = plain ? "    +" : "    \u2514";
    for (int col = 0; col < kGridSize; ++col) {
        if (col % 10 == 0) {
            out += plain ? "+" : "\u2534";
        } else {
            out += plain ? "-" : "\u2500";
        }
    }
    out += "\ncol  ";
    std::string numbers(kGridSize, ' ');
    for (int col = 0; col < kGridSize; col += 10) {
        numbers.replace(static_cast<std::size_t>(col), std::to_string(col).size(), std::to_string(col));
    }
    numbers.replace(kGridSize - 2, 2, std::to_string(kGridSize - 1));
    return out + numbers + "\n";
}

// One text row per grid row, each cell its character.
std::string plainRows(const std::vector<Paint>& paints)
{
    std::string out;
    for (int row = kGridSize - 1; row >= 0; --row) {
        out += rowLabel(row, row % 10 == 0 || row == kGridSize - 1) + "|";
        for (int col = 0; col < kGridSize; ++col) {
            out += paints[indexOf({row, col})].mark;
        }
        out += "\n";
    }
    return out;
}

// Two grid rows per text row: the upper half block in the upper row's colour over a
// background in the lower row's. An escape is written only where a colour changes.
std::string colourRows(const std::vector<Paint>& paints, MapStyle style)
{
    std::string out;
    for (int upper = kGridSize - 1; upper > 0; upper -= 2) {
        const int lower = upper - 1;
        out += rowLabel(lower, lower % 10 == 0) + (lower % 10 == 0 ? "\u2524" : "\u2502");
        std::string fg;
        std::string bg;
        for (int col = 0; col < kGridSize; ++col) {
            const Paint& top = paints[indexOf({upper, col})];
            const Paint& bottom = paints[indexOf({lower, col})];
            const std::string wantFg = colourEscape(38, top.rgb, top.index256, style);
            const std::string wantBg = colourEscape(48, bottom.rgb, bottom.index256, style);
            if (wantFg != fg) {
                out += wantFg;
                fg = wantFg;
            }
            if (wantBg != bg) {
                out += wantBg;
                bg = wantBg;
            }
            out += "\u2580";
        }
        out += "\x1b[0m\n";
    }
    return out;
}

} // namespace

CellResult cellOf(const SweepResult& sweep, std::size_t index)
{
    if (index < sweep.cells.size()) {
        return sweep.cells[index];
    }
    CellResult untried;
    untried.cell = cellAt(index);
    return untried;
}

namespace {

// Steps from fewest to most questions whose bounds grow by one ratio, each at least one count.
void sizeSpacedLevels(int fewest, int most, long long steps, Scale& scale)
{
    const double from = std::max(1, fewest);
    const double ratio = std::pow((static_cast<double>(most) + 1) / from, 1.0 / static_cast<double>(steps));
    long long low = fewest;
    for (long long k = 1; low <= most; ++k) {
        const auto bound =
            static_cast<long long>(std::llround(from * std::pow(ratio, static_cast<double>(k))));
        const long long high = k >= steps ? most : std::min<long long>(most, std::max(low, bound - 1));
        scale.levels.push_back({static_cast<int>(low), static_cast<int>(high), 0});
        low = high + 1;
    }
}

} // namespace

Scale scaleFor(const SweepResult& sweep, int maxLevels, Spacing spacing)
{
    Scale scale;
    bool any = false;
    int fewest = 0;
    int most = 0;
    for (const CellResult& cell : sweep.cells) {
        if (cell.outcome == Outcome::Found) {
            fewest = any ? std::min(fewest, cell.questions) : cell.questions;
            most = any ? std::max(most, cell.questions) : cell.questions;
            any = true;
        }
    }
    if (!any) {
        return scale;
    }
    const long long span = static_cast<long long>(most) - fewest + 1;
    const long long steps = std::max(1, maxLevels);
    // The most questions, where a search is weakest, a step each: every count when they fit,
    // else the top half of the steps, and the counts below in equal ranges.
    const long long alone = span <= steps ? span : steps / 2;
    const long long ranged = span - alone;
    if (span > steps && spacing == Spacing::Size) {
        sizeSpacedLevels(fewest, most, steps, scale);
    } else if (ranged > 0) {
        const long long width = (ranged + (steps - alone) - 1) / (steps - alone);
        for (long long low = fewest; low < fewest + ranged; low += width) {
            const long long high = std::min<long long>(fewest + ranged - 1, low + width - 1);
            scale.levels.push_back({static_cast<int>(low), static_cast<int>(high), 0});
        }
    }
    if (span <= steps || spacing == Spacing::Rank) {
        for (long long count = fewest + ranged; count <= most; ++count) {
            scale.levels.push_back({static_cast<int>(count), static_cast<int>(count), 0});
        }
    }
    for (const CellResult& cell : sweep.cells) {
        if (cell.outcome == Outcome::Found) {
            ++scale.levels[static_cast<std::size_t>(levelOf(scale, cell.questions))].cells;
        }
    }
    return scale;
}

int levelOf(const Scale& scale, int questions)
{
    if (scale.levels.empty()) {
        return -1;
    }
    const auto above =
        std::partition_point(scale.levels.begin(), scale.levels.end(),
                             [questions](const Level& level) { return level.high < questions; });
    if (above == scale.levels.end()) {
        return static_cast<int>(scale.levels.size()) - 1;
    }
    return static_cast<int>(above - scale.levels.begin());
}

double sizePosition(double questions)
{
    constexpr double kTop = 10000; // the first question that the compass refuses
    return std::clamp(std::log(std::max(1.0, questions)) / std::log(kTop), 0.0, 1.0);
}

std::string optimumMark(const Level& level)
{
    return level.low <= kOptimum && kOptimum <= level.high ? ", the proven optimum" : "";
}

Rgb levelColour(const Level& level)
{
    const double at = sizePosition(middleOf(level)) * static_cast<double>(kViridis.size() - 1);
    const auto from = static_cast<std::size_t>(std::floor(at));
    const std::size_t to = std::min(from + 1, kViridis.size() - 1);
    const double t = at - static_cast<double>(from);
    const auto mix = [t](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * t)); };
    const Rgb a = kViridis.at(from);
    const Rgb b = kViridis.at(to);
    return {mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b)};
}

Rgb outcomeColour(Outcome outcome)
{
    return lookOf(outcome).rgb;
}

std::string levelText(const Level& level)
{
    if (level.low == level.high) {
        return std::to_string(level.low);
    }
    return std::to_string(level.low) + "-" + std::to_string(level.high);
}

MapStyle chooseMapStyle(bool isTerminal, const char* noColor, const char* colorTerm)
{
    if (!isTerminal || (noColor != nullptr && noColor[0] != '\0')) {
        return MapStyle::Plain;
    }
    const std::string term = colorTerm == nullptr ? "" : colorTerm;
    if (term == "truecolor" || term == "24bit") {
        return MapStyle::TrueColour;
    }
    return MapStyle::Colour256;
}

std::string heatMap(const SweepResult& sweep, MapStyle style)
{
    const bool plain = style == MapStyle::Plain;
    const Scale scale = plain ? scaleFor(sweep, kPlainLevels) : scaleFor(sweep, kColourLevels, Spacing::Size);
    const std::vector<Paint> paints = paintCells(sweep, scale);
    std::string out = "Questions at each cell: row 99 at the top, column 0 at the left\n";
    out += plain ? "row\n" + plainRows(paints) : "row\n" + colourRows(paints, style);
    out += columnAxis(style);
    if (!plain) {
        out += "Each character holds two rows, the lower half being the row labelled at the left.\n";
    }
    return out + legend(sweep, scale, style);
}

} // namespace amulet
