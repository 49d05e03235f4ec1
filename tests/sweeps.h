// Sweeps built by hand, for the tests of the views of a sweep.
#pragma once

#include <algorithm>
#include <functional>

#include "judge/grid.h"
#include "judge/result.h"

namespace sweeps {

// A cell of each way a trial can end other than Found, at hand-picked places.
constexpr amulet::Cell kCrashed{0, 0};
constexpr amulet::Cell kNotFound{99, 99};
constexpr amulet::Cell kStopped{50, 7};
constexpr amulet::Cell kUntried{12, 34};
// The one worst cell of the halves sweep.
constexpr amulet::Cell kWorst{70, 70};

// Every cell found soundly, in the questions that questionsAt gives for it.
inline amulet::SweepResult foundEverywhere(const std::function<int(amulet::Cell)>& questionsAt)
{
    amulet::SweepResult sweep;
    sweep.cells.resize(amulet::kCells);
    for (std::size_t i = 0; i < sweep.cells.size(); ++i) {
        amulet::CellResult& r = sweep.cells[i];
        r.cell = amulet::cellAt(i);
        r.outcome = amulet::Outcome::Found;
        r.questions = r.reported = r.foundAt = questionsAt(r.cell);
        r.returned = true;
    }
    return sweep;
}

// Every cell found: 2 questions in rows 0..49, 4 in rows 50..99, 9 at kWorst; then the four
// cells above end otherwise. So 4998 cells take 2, 4997 take 4, one takes 9.
inline amulet::SweepResult halves()
{
    amulet::SweepResult sweep = foundEverywhere([](amulet::Cell cell) { return cell.row < 50 ? 2 : 4; });
    sweep.cells[amulet::indexOf(kWorst)].questions = 9;
    sweep.cells[amulet::indexOf(kCrashed)].outcome = amulet::Outcome::Crashed;
    sweep.cells[amulet::indexOf(kNotFound)].outcome = amulet::Outcome::NotFound;
    sweep.cells[amulet::indexOf(kStopped)].outcome = amulet::Outcome::Stopped;
    sweep.cells[amulet::indexOf(kUntried)].outcome = amulet::Outcome::Untried;
    return sweep;
}

// The questions to single out v on an axis when every question asks the middle of what is
// left: 1 for 49, 7 at most.
inline int bisectionDepth(int v)
{
    int lo = 0;
    int hi = amulet::kGridSize - 1;
    for (int depth = 1;; ++depth) {
        const int mid = (lo + hi) / 2;
        if (mid == v) {
            return depth;
        }
        if (v > mid) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
}

// Every cell found as a search that halves the rows and the columns at once finds it:
// 1 question at (49, 49), up to 7.
inline amulet::SweepResult bisection()
{
    return foundEverywhere(
        [](amulet::Cell cell) { return std::max(bisectionDepth(cell.row), bisectionDepth(cell.col)); });
}

} // namespace sweeps
