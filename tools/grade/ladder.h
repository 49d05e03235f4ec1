// The verdict ladder that grades a worst case: its rungs are the bench's own verdicts (verdictFor
// in src/main.cpp, linked from the pristine bench), and each rung is worth the points of a table.
#pragma once

#include <array>
#include <string>

namespace amulet {

// Points for the rungs from the best verdict down; a rung past the table is worth nothing.
constexpr std::array<int, 6> kPointsPerRung = {100, 85, 70, 50, 25, 0};
constexpr int kMaxPoints = kPointsPerRung[0];

struct Rung {
    int index = 0; // 0 for the best verdict
    std::string verdict;
    int points = 0;
};

// The rung of a worst case of questions: how many times the bench's verdict changes on the way
// from 1 question up to it. A worst case past the budget stands where the budget does.
Rung rungFor(int worstCase);

// The bottom rung: where a search stands that did not find every cell soundly.
Rung bottomRung();

} // namespace amulet
