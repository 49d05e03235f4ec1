// The region where the amulet can still be, narrowed answer by answer, and the line that
// traces each question of one cell: what was asked, what the compass said, what is left,
// and how many more questions any search still needs.
#pragma once

#include <string>

#include "judge/grid.h"

namespace amulet {

// The values lo..hi of one axis, bounds included; empty when lo > hi.
struct Span {
    int lo = 0;
    int hi = kGridSize - 1;
    friend bool operator==(Span a, Span b) { return a.lo == b.lo && a.hi == b.hi; }
    friend bool operator!=(Span a, Span b) { return !(a == b); }
};

inline bool isEmpty(Span span)
{
    return span.lo > span.hi;
}

inline int sizeOf(Span span)
{
    return isEmpty(span) ? 0 : span.hi - span.lo + 1;
}

// The rows and columns that every answer so far allows; at the start, the whole grid.
struct Region {
    Span rows;
    Span cols;
    bool found = false; // the compass answered "found" and nothing since contradicts it
    friend bool operator==(const Region& a, const Region& b)
    {
        return a.rows == b.rows && a.cols == b.cols && a.found == b.found;
    }
    friend bool operator!=(const Region& a, const Region& b) { return !(a == b); }
};

// No cell fits every answer.
inline bool isEmpty(const Region& region)
{
    return isEmpty(region.rows) || isEmpty(region.cols);
}

inline int cellsOf(const Region& region)
{
    return sizeOf(region.rows) * sizeOf(region.cols);
}

// The answer's name: "up", "up-right", ..., "up-left", "found", "refused"; "unknown" for
// any other code, which, like "refused", tells nothing.
const char* answerName(int answer);

// What is left of the region after the compass gave that answer about the asked cell.
// Each answer bounds the rows and the columns on their own; one that no cell of the region
// fits leaves it empty.
Region narrowed(Region region, Cell asked, int answer);

// The fewest further questions that any search needs to be sure of a "found" here: k
// questions single out at most 2^k - 1 values of an axis, so the largest over the two axes
// of the least such k. 0 once found, and 0 for an empty region.
int questionsStillNeeded(const Region& region);

// Follows one trial: fed every question and its answer in turn, it keeps the region and
// gives the trace line of each question and a closing line.
class Trace {
public:
    // The line for this question, numbered from 1 in a column wide enough for 10000 and more, e.g.
    // "trace    1: (49, 49) -> 7 up-left     rows 50..99, cols 0..48: 2450 cells, at least 6 more"
    // with "  wasted" when the region stayed as it was and "  repeat" (or "  repeat, wasted")
    // when the cell asked is the one asked just before.
    std::string step(Cell asked, int answer);
    // The line after the last question: the count beside the fewest questions that any
    // search can promise on the whole grid.
    [[nodiscard]] std::string closing() const;

    [[nodiscard]] const Region& region() const { return region_; }
    [[nodiscard]] int questions() const { return questions_; }
    [[nodiscard]] int wasted() const { return wasted_; }
    [[nodiscard]] int repeats() const { return repeats_; }

private:
    Region region_;
    int questions_ = 0;
    int wasted_ = 0;
    int repeats_ = 0;
    bool asked_ = false;
    Cell last_;
};

// Folds runs of trace lines that are alike but for their number, so that a search that asks the
// same thing ten thousand times takes two lines: the first of the run, then, once the run ends,
// "           ... 9,990 more like it, to question 9999" (or the one line alike, as it is).
class TraceFolder {
public:
    // Before the question about `asked` is answered (decisive: found, or refused): what tells the
    // run held, if this question cannot go on with it, or "".
    std::string before(Cell asked, bool decisive);
    // What to print for this line, the trace of the question about `asked` and its answer, ""
    // while a run goes on: the line itself, after what tells the run that it ends.
    std::string next(const std::string& line, Cell asked, int answer);
    // What tells the run still held at the end, or "".
    std::string end();

private:
    // Whether the question about `asked` goes on with the walk held, or would start one.
    [[nodiscard]] bool walksOn(Cell asked) const;

    std::string shape_;    // the last line shown, its number left out
    std::string held_;     // the last line folded away
    long long folded_ = 0; // lines folded since the last one shown
    // A walk: questions each a step from the one before, by one delta (a row, a column or a
    // diagonal), or cell by cell in reading order, row after row.
    bool walking_ = false;
    bool reading_ = false; // in reading order, row after row
    bool asked_ = false;   // a question has been seen
    bool open_ = false;    // the last question's answer neither found nor refused
    Cell last_;            // the cell of the last question
    Cell delta_;           // the walk's step, as rows and columns
    Cell from_;            // the cell of the walk's first question, shown
};

} // namespace amulet
