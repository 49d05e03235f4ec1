// The SVG picture of a sweep: cells merged into runs per colour, axes, legend and title.
#include "report/svg.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "report/heatmap.h"
#include "report/summary.h"
#include "report/untrusted.h"

namespace amulet {

namespace {

// The picture is laid out in a 880 x 1000 box at most, whatever its legend holds (15 steps and
// 4 outcomes at most: 7 rows), and scales to the window through its viewBox.
constexpr int kLevels = 15; // steps of the colour scale, as on a colour terminal
constexpr int kCellPx = 7;  // each cell is 7 x 7 units
constexpr int kLeft = 56;   // room for the row labels
constexpr int kTop = 70;    // room for the title
constexpr int kMapPx = kCellPx * kGridSize;
constexpr int kLegendTop = kTop + kMapPx + 50;
constexpr int kLegendColumns = 3;
constexpr int kLegendColumnPx = 270;
constexpr int kLegendRowPx = 22;
constexpr int kWidth = kLeft + kLegendColumns * kLegendColumnPx + 14;
constexpr int kHeadingRoom = kWidth - kLeft - 10; // the width of the title and the line under it
constexpr std::size_t kOutlineLimit = 200;        // more worst cells than this are not outlined

constexpr std::array<Outcome, 4> kOthers = {Outcome::NotFound, Outcome::Crashed, Outcome::Stopped,
                                            Outcome::Untried};

// ` name="value"`, the value escaped.
std::string attr(const char* name, const std::string& value)
{
    return std::string(" ") + name + "=\"" + xmlEscaped(value) + "\"";
}

std::string attr(const char* name, int value)
{
    return attr(name, std::to_string(value));
}

// An element with its attributes, empty or around a body that is XML already.
std::string element(const char* name, const std::string& attributes, const std::string& body = "")
{
    const std::string open = std::string("<") + name + attributes;
    return (body.empty() ? open + "/>" : open + ">" + body + "</" + name + ">") + "\n";
}

// "#rrggbb".
std::string hex(Rgb rgb)
{
    std::array<char, 8> text{};
    (void)std::snprintf(text.data(), text.size(), "#%02x%02x%02x", rgb.r & 0xff, rgb.g & 0xff, rgb.b & 0xff);
    return text.data();
}

// The colour class of every cell, row-major: the step of the scale for a found cell, the
// number of steps plus the outcome's value for any other.
std::vector<int> classesOf(const SweepResult& sweep, const Scale& scale)
{
    const int levels = static_cast<int>(scale.levels.size());
    std::vector<int> classes(kCells);
    for (std::size_t i = 0; i < classes.size(); ++i) {
        const CellResult cell = cellOf(sweep, i);
        classes[i] = cell.outcome == Outcome::Found ? levelOf(scale, cell.questions)
                                                    : levels + static_cast<int>(cell.outcome);
    }
    return classes;
}

// The d attribute that draws, as one rectangle per run, the cells for which `in` is true.
template <typename In>
std::string runsPath(In in)
{
    std::string d;
    for (int row = kGridSize - 1; row >= 0; --row) {
        const int y = kGridSize - 1 - row;
        int lastStart = -1;
        for (int col = 0; col < kGridSize;) {
            if (!in(Cell{row, col})) {
                ++col;
                continue;
            }
            int end = col;
            while (end < kGridSize && in(Cell{row, end})) {
                ++end;
            }
            const std::string w = std::to_string(end - col);
            if (lastStart < 0) {
                d.append("M").append(std::to_string(col)).append(" ").append(std::to_string(y));
            } else {
                d.append("m").append(std::to_string(col - lastStart)).append(" 0");
            }
            d.append("h").append(w).append("v1h-").append(w).append("z");
            lastStart = col;
            col = end;
        }
    }
    return d;
}

// The id of the pattern for an outcome: its name, hyphenated.
std::string patternId(Outcome outcome)
{
    std::string id = outcomeName(outcome);
    for (char& c : id) {
        c = c == ' ' ? '-' : c;
    }
    return id;
}

// The patterns that mark cells which ended other than Found, one cell in size, each unlike the
// scale and the others even where one cell stands alone: a black slash on white for not found, a
// white cross on red for crashed, a black square on magenta for stopped, plain light grey for
// untried.
std::string patterns()
{
    const auto pattern = [](Outcome outcome, const std::string& mark, const char* ink) {
        const std::string square =
            element("rect", attr("width", 1) + attr("height", 1) + attr("fill", hex(outcomeColour(outcome))));
        const std::string stroke =
            mark.empty() ? ""
                         : element("path", attr("d", mark) + attr("stroke", ink) +
                                               attr("stroke-width", "0.22") + attr("fill", "none"));
        return element("pattern",
                       attr("id", patternId(outcome)) + attr("patternUnits", "userSpaceOnUse") +
                           attr("width", 1) + attr("height", 1),
                       square + stroke);
    };
    return element("defs", "",
                   pattern(Outcome::NotFound, "M0.15 0.85L0.85 0.15", "#000") +
                       pattern(Outcome::Crashed, "M0.2 0.2L0.8 0.8M0.8 0.2L0.2 0.8", "#fff") +
                       pattern(Outcome::Stopped, "M0.35 0.35H0.65V0.65H0.35Z", "#000") +
                       pattern(Outcome::Untried, "", ""));
}

// The fill of a class: its colour on the scale, or the pattern of its outcome.
std::string fillOf(const Scale& scale, int cls)
{
    const int levels = static_cast<int>(scale.levels.size());
    if (cls < levels) {
        return hex(levelColour(scale.levels.at(static_cast<std::size_t>(cls))));
    }
    return "url(#" + patternId(static_cast<Outcome>(cls - levels)) + ")";
}

bool inGrid(Cell c)
{
    return c.row >= 0 && c.row < kGridSize && c.col >= 0 && c.col < kGridSize;
}

// The outline of the cells marked in `in`, black on a white halo to stand out on every colour.
std::string outline(const std::vector<bool>& in, const std::string& attributes)
{
    const std::string d = runsPath([&](Cell c) { return static_cast<bool>(in[indexOf(c)]); });
    const std::string common = attr("fill", "none") + attr("shape-rendering", "auto") + attr("d", d);
    return element("path", attr("stroke", "#fff") + attr("stroke-width", "0.5") + common) +
           element("path", attributes + attr("stroke", "#000") + attr("stroke-width", "0.22") + common);
}

// The outline of the worst cells.
std::string worstOutline(const Summary& summary)
{
    std::vector<bool> worst(kCells);
    for (const Cell c : summary.worstCells) {
        if (inGrid(c)) {
            worst[indexOf(c)] = true;
        }
    }
    return outline(worst, attr("class", "worst"));
}

// A ring around each cell of every outcome but Found that has few cells, outside the cell so
// that its colour shows, so that one such cell among thousands is seen at once.
std::string problemRings(const std::vector<int>& classes, int levels)
{
    std::string body;
    for (const Outcome outcome : kOthers) {
        const int cls = levels + static_cast<int>(outcome);
        const auto n = static_cast<std::size_t>(std::count(classes.begin(), classes.end(), cls));
        if (n == 0 || n > kOutlineLimit) {
            continue;
        }
        std::string d;
        for (std::size_t i = 0; i < classes.size(); ++i) {
            if (classes[i] == cls) {
                const Cell c = cellAt(i);
                std::array<char, 48> square{};
                (void)std::snprintf(square.data(), square.size(), "M%.1f %.1fh1.8v1.8h-1.8z", c.col - 0.4,
                                    kGridSize - 1 - c.row - 0.4);
                d += square.data();
            }
        }
        const std::string common = attr("fill", "none") + attr("shape-rendering", "auto") + attr("d", d);
        body += element("path", attr("stroke", "#fff") + attr("stroke-width", "0.45") + common);
        body += element("path", attr("class", "ring") + attr("data-outcome", outcomeName(outcome)) +
                                    attr("stroke", "#000") + attr("stroke-width", "0.2") + common);
    }
    return body;
}

// Every cell, one path per colour class, and the outline of the worst cells.
std::string cells(const std::vector<int>& classes, const Scale& scale, const Summary& summary)
{
    const int levels = static_cast<int>(scale.levels.size());
    std::string body;
    for (int cls = 0; cls < levels + static_cast<int>(kOthers.size()) + 1; ++cls) {
        const std::string d = runsPath([&](Cell c) { return classes[indexOf(c)] == cls; });
        if (d.empty()) {
            continue;
        }
        std::string data;
        if (cls < levels) {
            const Level& level = scale.levels[static_cast<std::size_t>(cls)];
            data = attr("data-low", level.low) + attr("data-high", level.high);
        } else {
            data = attr("data-outcome", outcomeName(static_cast<Outcome>(cls - levels)));
        }
        body +=
            element("path", attr("class", "cells") + data + attr("fill", fillOf(scale, cls)) + attr("d", d));
    }
    body += problemRings(classes, levels);
    if (summary.anyFound && summary.worstCells.size() <= kOutlineLimit) {
        body += worstOutline(summary);
    }
    const std::string place = "translate(" + std::to_string(kLeft) + " " + std::to_string(kTop) + ") scale(" +
                              std::to_string(kCellPx) + ")";
    return element("g",
                   attr("id", "cells") + attr("transform", place) + attr("shape-rendering", "crispEdges"),
                   "\n" + body);
}

// Text at a point, escaped.
std::string text(int x, int y, const std::string& body, const std::string& attributes = "")
{
    return element("text", attr("x", x) + attr("y", y) + attributes, xmlEscaped(body));
}

// Row numbers at the left and column numbers below, every 10 and at 99, with ticks.
std::string axes()
{
    std::string body;
    std::string ticks;
    for (int v = 0; v < kGridSize; v += 10) {
        for (const int at : v == 90 ? std::vector<int>{90, 99} : std::vector<int>{v}) {
            const int y = kTop + (kGridSize - 1 - at) * kCellPx + kCellPx / 2;
            const int x = kLeft + at * kCellPx + kCellPx / 2;
            body += text(kLeft - 8, y + 4, std::to_string(at), attr("text-anchor", "end"));
            body += text(x, kTop + kMapPx + 20, std::to_string(at), attr("text-anchor", "middle"));
            ticks.append("M")
                .append(std::to_string(kLeft - 5))
                .append(" ")
                .append(std::to_string(y))
                .append("h4");
            ticks.append("M").append(std::to_string(x)).append(" ").append(std::to_string(kTop + kMapPx + 1));
            ticks.append("v4");
        }
    }
    body += element("path", attr("stroke", "#222") + attr("d", ticks));
    body += text(kLeft + kMapPx / 2, kTop + kMapPx + 38, "column", attr("text-anchor", "middle"));
    const std::string turn = "rotate(-90 14 " + std::to_string(kTop + kMapPx / 2) + ")";
    body += text(14, kTop + kMapPx / 2, "row", attr("text-anchor", "middle") + attr("transform", turn));
    body += element("rect", attr("x", kLeft) + attr("y", kTop) + attr("width", kMapPx) +
                                attr("height", kMapPx) + attr("fill", "none") + attr("stroke", "#222"));
    return element("g", attr("id", "axes") + attr("font-size", 12) + attr("fill", "#222"), "\n" + body);
}

// The mark of the legend's step that holds the proven optimum.
constexpr const char* kOptimumStar = "\u2605";

// "1 cell", "2 cells".
std::string cellsText(long long n)
{
    return counted(n, "cell", "cells");
}

// Fill and label of every legend entry: each step of the scale, each outcome that occurs.
std::vector<std::pair<std::string, std::string>> legendEntries(const Scale& scale,
                                                               const std::array<int, 5>& counts)
{
    const int levels = static_cast<int>(scale.levels.size());
    std::vector<std::pair<std::string, std::string>> entries;
    for (int i = 0; i < levels; ++i) {
        const Level& level = scale.levels[static_cast<std::size_t>(i)];
        const bool one = level.low == 1 && level.high == 1;
        entries.emplace_back(fillOf(scale, i),
                             levelText(level) + (one ? " question: " : " questions: ") +
                                 cellsText(level.cells) +
                                 (optimumMark(level).empty() ? "" : std::string(" ") + kOptimumStar));
    }
    for (const Outcome outcome : kOthers) {
        const int n = counts.at(static_cast<std::size_t>(outcome));
        if (n > 0) {
            entries.emplace_back(fillOf(scale, levels + static_cast<int>(outcome)),
                                 std::string(outcomeName(outcome)) + ": " + cellsText(n));
        }
    }
    return entries;
}

// The legend's rows, three entries to a row.
int legendRows(std::size_t entries)
{
    return static_cast<int>((entries + kLegendColumns - 1) / kLegendColumns);
}

// The legend, and below it a line on the worst cells.
std::string legend(const Scale& scale, const Summary& summary, const std::array<int, 5>& counts)
{
    const auto entries = legendEntries(scale, counts);
    std::string body;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const int x = kLeft + static_cast<int>(i % kLegendColumns) * kLegendColumnPx;
        const int y = kLegendTop + static_cast<int>(i / kLegendColumns) * kLegendRowPx;
        // A one-unit square scaled up, so that a pattern shows its mark as it does on a cell.
        const std::string place = "translate(" + std::to_string(x) + " " + std::to_string(y) + ") scale(14)";
        body += element("rect", attr("width", 1) + attr("height", 1) + attr("stroke", "#888") +
                                    attr("stroke-width", "0.04") + attr("fill", entries[i].first) +
                                    attr("transform", place));
        body += text(x + 20, y + 11, entries[i].second);
    }
    if (summary.anyFound) {
        const std::size_t n = summary.worstCells.size();
        const int under = kLegendTop + legendRows(entries.size()) * kLegendRowPx + 8;
        body += text(kLeft, under + kLegendRowPx,
                     capitalized(kScaleText) + "; " + kOptimumStar + " marks " + std::to_string(kOptimum) +
                         ", the proven optimum.");
        body += text(kLeft, under,
                     capitalized(wordingOf(summary).worst) + ", at " + cellsText(static_cast<long long>(n)) +
                         (n <= kOutlineLimit ? ", outlined in black." : ": too many to outline."));
    }
    return element("g", attr("id", "legend") + attr("font-size", 12) + attr("fill", "#222"), "\n" + body);
}

// How many cells ended each way, indexed by Outcome; cells missing from the sweep are untried.
std::array<int, 5> outcomeCounts(const SweepResult& sweep)
{
    std::array<int, 5> counts{};
    for (std::size_t i = 0; i < kCells; ++i) {
        ++counts.at(static_cast<std::size_t>(cellOf(sweep, i).outcome));
    }
    return counts;
}

// The mean with two decimals.
std::string meanText(double mean)
{
    std::array<char, 32> text{};
    (void)std::snprintf(text.data(), text.size(), "%.2f", mean);
    return text.data();
}

// The title, failures first (wordingOf decides the words), and the line under it with the
// worst case and the mean.
std::pair<std::string, std::string> titles(const Summary& summary, const std::string& subject)
{
    const Wording wording = wordingOf(summary);
    std::string title = (subject.empty() ? "The search" : subject) + ": ";
    std::string subtitle;
    if (wording.sound) {
        title += "worst case " +
                 (summary.worst == kOptimum ? std::to_string(kOptimum) + ", the proven optimum"
                                            : counted(summary.worst, "question", "questions") + " against " +
                                                  std::to_string(kOptimum) + ", the proven optimum") +
                 "; mean " + meanText(summary.mean);
    } else {
        title += wording.headline;
    }
    if (summary.anyFound) {
        const std::size_t worst = summary.worstCells.size();
        subtitle = capitalized(wording.worst) + " (at " + cellText(summary.worstCells.front()) +
                   (worst > 1 ? " and " + std::to_string(worst - 1) + " more" : "") + "), mean " +
                   meanText(summary.mean) + ". ";
    } else {
        subtitle = capitalized(wording.worst) + ". ";
    }
    subtitle += "Row 99 at the top.";
    return {title, subtitle};
}

// A line of text at the top, squeezed into the picture's width when it is long.
std::string headingAttributes(const std::string& line, int fontPx, double charEm)
{
    std::string attributes = attr("font-size", fontPx);
    if (static_cast<double>(line.size()) * charEm * fontPx > kHeadingRoom) {
        attributes += attr("textLength", kHeadingRoom) + attr("lengthAdjust", "spacingAndGlyphs");
    }
    return attributes;
}

} // namespace

std::string xmlEscaped(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string heatMapSvg(const SweepResult& sweep, const std::string& subject)
{
    const Summary summary = summarize(sweep);
    const Scale scale = scaleFor(sweep, kLevels, Spacing::Size);
    const std::array<int, 5> counts = outcomeCounts(sweep);
    const auto [title, subtitle] = titles(summary, shown(subject));
    const int height = kLegendTop + legendRows(legendEntries(scale, counts).size()) * kLegendRowPx + 24 +
                       (summary.anyFound ? kLegendRowPx : 0);

    std::string body = element("title", "", xmlEscaped(title));
    body += element("rect", attr("width", "100%") + attr("height", "100%") + attr("fill", "#fff"));
    // Widths of a character, in ems, about: DejaVu Sans Bold and Book.
    body += text(kLeft, 28, title,
                 attr("id", "title") + headingAttributes(title, 17, 0.7) + attr("font-weight", "bold") +
                     attr("fill", "#111"));
    body += text(kLeft, 50, subtitle,
                 attr("id", "subtitle") + headingAttributes(subtitle, 13, 0.6) + attr("fill", "#444"));
    body += patterns();
    body += cells(classesOf(sweep, scale), scale, summary);
    body += axes();
    body += legend(scale, summary, counts);
    const std::string size = "0 0 " + std::to_string(kWidth) + " " + std::to_string(height);
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" +
           element("svg",
                   attr("xmlns", "http://www.w3.org/2000/svg") + attr("width", "100%") +
                       attr("height", "100%") + attr("viewBox", size) +
                       attr("preserveAspectRatio", "xMidYMid meet") +
                       attr("font-family", "DejaVu Sans, Helvetica, Arial, sans-serif"),
                   "\n" + body);
}

} // namespace amulet
