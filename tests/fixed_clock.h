// The clock that the tests' copies of the bench read: stopped, so that every run of such a
// copy seeds the generator alike and hides the amulet at the same cells, trial by trial.
#pragma once

#include <ctime>
#include <vector>

// What time() returns in a copy of the bench linked with fixed_clock.cpp.
constexpr std::time_t kFixedClock = 1234567890;

struct HiddenCell {
    int row;
    int col;
};

// The cells at which the given number of trials hide the amulet after srand(seed):
// the platform generator, drawn row first and then column for each trial.
std::vector<HiddenCell> hiddenCellsAfterSeed(unsigned seed, int trials);
