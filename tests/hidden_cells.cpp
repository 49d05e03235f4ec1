// The cells that a run of the bench hides the amulet at, from its seed.
#include <cstdlib>

#include "fixed_clock.h"

std::vector<HiddenCell> hiddenCellsAfterSeed(unsigned seed, int trials)
{
    constexpr int kGrid = 100;
    std::vector<HiddenCell> cells;
    std::srand(seed); // NOLINT(cert-msc32-c,cert-msc51-cpp): a known seed is the point here
    for (int t = 0; t < trials; ++t) {
        const int row = std::rand() % kGrid; // NOLINT(cert-msc30-c,cert-msc50-cpp)
        const int col = std::rand() % kGrid; // NOLINT(cert-msc30-c,cert-msc50-cpp)
        cells.push_back({row, col});
    }
    return cells;
}
