// The figures that every report of a sweep gives: worst case, mean, and how many cells ended how.
#pragma once

#include <array>
#include <vector>

#include "judge/result.h"

namespace amulet {

struct Summary {
    bool anyFound = false; // worst and mean are meaningful only when some cell was found
    int worst = 0;         // the most questions taken at a cell found
    std::vector<Cell> worstCells;
    double mean = 0;               // mean questions over the cells found
    std::array<int, 5> outcomes{}; // cells per Outcome, indexed by its value
    int miscounted = 0;            // found, but findAmulet returned another count than it asked
    int wrongAnswers = 0;          // cells where the compass answered wrongly for the hidden cell
    int ownTrials = 0;             // cells where the search began a trial of its own
    bool sound = false;            // every cell found soundly, and the worst case is not below the optimum
};

inline int count(const Summary& summary, Outcome outcome)
{
    return summary.outcomes.at(static_cast<std::size_t>(outcome));
}

Summary summarize(const SweepResult& sweep);

} // namespace amulet
