// The verdict ladder, read off the bench's verdictFor one question count at a time, so that the
// grader holds none of its thresholds.
#include "grade/ladder.h"

#include <algorithm>
#include <cstring>

#include "judge/bench.h"
#include "judge/grid.h"

namespace amulet {

Rung rungFor(int worstCase)
{
    const int last = std::clamp(worstCase, 1, kBudget);
    Rung rung;
    const char* verdict = verdictFor(1);
    for (int questions = 2; questions <= last; ++questions) {
        const char* next = verdictFor(questions);
        if (std::strcmp(next, verdict) != 0) {
            ++rung.index;
            verdict = next;
        }
    }
    rung.verdict = verdict;
    const auto at = static_cast<std::size_t>(rung.index);
    rung.points = at < kPointsPerRung.size() ? kPointsPerRung.at(at) : 0;
    return rung;
}

Rung bottomRung()
{
    Rung rung = rungFor(kBudget);
    rung.points = 0;
    return rung;
}

} // namespace amulet
