// The region still possible after each answer, the lower bound on what is left, and the
// trace lines of one cell.
#include "report/region.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace amulet {

namespace {

// Where the amulet lies on one axis relative to the value asked.
enum class Side { Below, Same, Above };

struct Bearing {
    Side row;
    Side col;
};

// Each direction code, indexed by the code: up means higher rows, right higher columns.
constexpr std::array<Bearing, 9> kBearings = {{
    {Side::Above, Side::Same},  // 0 up
    {Side::Above, Side::Above}, // 1 up-right
    {Side::Same, Side::Above},  // 2 right
    {Side::Below, Side::Above}, // 3 down-right
    {Side::Below, Side::Same},  // 4 down
    {Side::Below, Side::Below}, // 5 down-left
    {Side::Same, Side::Below},  // 6 left
    {Side::Above, Side::Below}, // 7 up-left
    {Side::Same, Side::Same},   // 8 found
}};

constexpr std::array<const char*, 9> kNames = {"up",        "up-right", "right",   "down-right", "down",
                                               "down-left", "left",     "up-left", "found"};

// The span's values that lie on that side of v; worked in long long, since a search may ask
// about any int at all.
Span keep(Span span, int v, Side side)
{
    long long lo = span.lo;
    long long hi = span.hi;
    const long long value = v;
    if (side == Side::Above) {
        lo = std::max(lo, value + 1);
    } else if (side == Side::Below) {
        hi = std::min(hi, value - 1);
    } else {
        lo = std::max(lo, value);
        hi = std::min(hi, value);
    }
    if (lo > hi) {
        return {1, 0};
    }
    return {static_cast<int>(lo), static_cast<int>(hi)};
}

// The least k with 2^k - 1 >= size: what k questions can single out on one axis.
int questionsFor(int size)
{
    int k = 0;
    for (long long reach = 0; reach < size; reach = reach * 2 + 1) {
        ++k;
    }
    return k;
}

// "a..b", or "none" for an empty span.
std::string spanText(Span span)
{
    return isEmpty(span) ? "none" : std::to_string(span.lo) + ".." + std::to_string(span.hi);
}

// Pads the text with spaces on the right to the width, never cutting it.
std::string padded(std::string text, std::size_t width)
{
    if (text.size() < width) {
        text.append(width - text.size(), ' ');
    }
    return text;
}

// What the region holds and needs: "2450 cells, at least 6 more", "1 cell, found", ...
std::string regionText(const Region& region)
{
    const int cells = cellsOf(region);
    std::string text = "rows " + spanText(region.rows) + ", cols " + spanText(region.cols) + ": " +
                       std::to_string(cells) + (cells == 1 ? " cell" : " cells");
    if (isEmpty(region)) {
        return text + ", no cell fits every answer";
    }
    if (region.found) {
        return text + ", found";
    }
    const int needed = questionsStillNeeded(region);
    return text + ", at least " + std::to_string(needed) + " more";
}

// A trace line with its number left out: what two lines alike share.
std::string shapeOf(const std::string& line)
{
    const std::size_t colon = line.find(": ");
    return colon == std::string::npos ? line : line.substr(colon);
}

// The question's number that a trace line begins with, or 0.
long long numberOf(const std::string& line)
{
    const std::size_t digit = line.find_first_of("0123456789");
    return digit == std::string::npos ? 0 : std::stoll(line.substr(digit, line.find(':') - digit));
}

// A count with its thousands apart: "9,990".
std::string grouped(long long n)
{
    std::string digits = std::to_string(n);
    for (auto at = static_cast<long long>(digits.size()) - 3; at > 0; at -= 3) {
        digits.insert(static_cast<std::size_t>(at), ",");
    }
    return digits;
}

} // namespace

bool TraceFolder::walksOn(Cell asked) const
{
    if (!asked_ || !open_ || asked == last_) {
        return false;
    }
    const Cell step{asked.row - last_.row, asked.col - last_.col};
    const bool nextInReading = last_.col == kGridSize - 1 && asked.row == last_.row + 1 && asked.col == 0;
    if (walking_) {
        return step == delta_ || (reading_ && nextInReading);
    }
    return std::abs(step.row) <= 1 && std::abs(step.col) <= 1;
}

std::string TraceFolder::before(Cell asked, bool decisive)
{
    if (folded_ > 0 && (decisive || (walking_ && !walksOn(asked)))) {
        return end();
    }
    return "";
}

std::string TraceFolder::next(const std::string& line, Cell asked, int answer)
{
    const bool decisive = answer == kFound || answer == -1;
    std::string shape = shapeOf(line);
    const bool alike = !walking_ && !shape_.empty() && shape == shape_;
    const bool walks = !decisive && (alike ? false : walksOn(asked));
    const Cell from = last_;
    const bool wasOpen = open_;
    asked_ = true;
    last_ = asked;
    open_ = !decisive;
    if (alike || (walks && (walking_ || wasOpen))) {
        if (walks && !walking_) {
            walking_ = true;
            from_ = from;
            delta_ = {asked.row - from.row, asked.col - from.col};
            reading_ = delta_ == Cell{0, 1};
        }
        ++folded_;
        held_ = line;
        return "";
    }
    std::string told = end();
    shape_ = std::move(shape);
    return told.empty() ? line : told + "\n" + line;
}

std::string TraceFolder::end()
{
    constexpr std::size_t kIndent = 12; // under the first cell of a trace line
    std::string told;
    if (folded_ == 1) {
        told = held_;
    } else if (folded_ > 1 && walking_) {
        std::string along;
        if (reading_ && last_.row != from_.row) {
            along = "along the rows, cell by cell";
        } else if (delta_.row == 0) {
            along = "along row " + std::to_string(last_.row);
        } else if (delta_.col == 0) {
            along = "along column " + std::to_string(last_.col);
        } else {
            along = "along a diagonal";
        }
        told = std::string(kIndent, ' ') + "... " + grouped(folded_) + " more questions " + along + ", to " +
               cellText(last_) + " at question " + std::to_string(numberOf(held_));
    } else if (folded_ > 1) {
        told = std::string(kIndent, ' ') + "... " + grouped(folded_) + " more like it, to question " +
               std::to_string(numberOf(held_));
    }
    folded_ = 0;
    held_.clear();
    shape_.clear();
    walking_ = false;
    reading_ = false;
    return told;
}

const char* answerName(int answer)
{
    if (answer == -1) {
        return "refused";
    }
    if (answer < 0 || answer >= static_cast<int>(kNames.size())) {
        return "unknown";
    }
    return kNames.at(static_cast<std::size_t>(answer));
}

Region narrowed(Region region, Cell asked, int answer)
{
    if (answer < 0 || answer >= static_cast<int>(kBearings.size())) {
        return region; // refused, or no answer at all: nothing learned
    }
    const Bearing bearing = kBearings.at(static_cast<std::size_t>(answer));
    region.rows = keep(region.rows, asked.row, bearing.row);
    region.cols = keep(region.cols, asked.col, bearing.col);
    region.found = !isEmpty(region) && (region.found || answer == kFound);
    return region;
}

int questionsStillNeeded(const Region& region)
{
    if (region.found || isEmpty(region)) {
        return 0;
    }
    return std::max(questionsFor(sizeOf(region.rows)), questionsFor(sizeOf(region.cols)));
}

std::string Trace::step(Cell asked, int answer)
{
    const Region before = region_;
    region_ = narrowed(region_, asked, answer);
    ++questions_;
    const bool repeat = asked_ && asked == last_;
    const bool wasted = region_ == before && !isEmpty(before);
    asked_ = true;
    last_ = asked;
    repeats_ += repeat ? 1 : 0;
    wasted_ += wasted ? 1 : 0;

    constexpr std::size_t kNumberWidth = 5;
    constexpr std::size_t kCellWidth = 10;
    constexpr std::size_t kAnswerWidth = 13;
    std::string number = std::to_string(questions_);
    number.insert(0, number.size() < kNumberWidth ? kNumberWidth - number.size() : 0, ' ');
    std::string line = "trace" + number + ": " + padded(cellText(asked), kCellWidth) + " -> " +
                       padded(std::to_string(answer) + " " + answerName(answer), kAnswerWidth) + " " +
                       regionText(region_);
    if (repeat) {
        line += wasted ? "  repeat, wasted" : "  repeat";
    } else if (wasted) {
        line += "  wasted";
    }
    return line;
}

std::string Trace::closing() const
{
    std::string line =
        "trace: " + std::to_string(questions_) + (questions_ == 1 ? " question" : " questions");
    if (region_.found) {
        line += ", found at " + cellText({region_.rows.lo, region_.cols.lo});
    } else if (isEmpty(region_)) {
        line += ", and no cell fits every answer";
    } else {
        line += ", not found: at least " + std::to_string(questionsStillNeeded(region_)) + " more";
    }
    line += " (" + std::to_string(wasted_) + " wasted, " + std::to_string(repeats_) +
            (repeats_ == 1 ? " repeat" : " repeats") + "); no search can promise fewer than " +
            std::to_string(kOptimum) + " on this grid";
    return line;
}

} // namespace amulet
