// The bench draws the hidden row and then the column as rand() % 100 right after a new trial
// begins; a seed given to srand just before picks the cell. Finding a seed for every cell means
// drawing from about 10^5 seeds, which is done on several threads with glibc's reentrant random_r
// (the generator behind rand) on private states, checked against rand itself first.
#include "judge/placement.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include "judge/grid.h"

namespace amulet {

namespace {

// The cell that a trial begun right after srand(seed) hides the amulet at.
Cell cellAfterSeed(unsigned seed)
{
    std::srand(seed);                        // NOLINT(cert-msc32-c,cert-msc51-cpp): the bench's generator
    const int row = std::rand() % kGridSize; // NOLINT(cert-msc30-c,cert-msc50-cpp): drawn as the bench does
    const int col = std::rand() % kGridSize; // NOLINT(cert-msc30-c,cert-msc50-cpp): drawn as the bench does
    return {row, col};
}

// The same as cellAfterSeed on a generator of the caller's own, so that many threads can draw at
// once: glibc's rand is random(3) on a 128-byte state, which this reproduces.
Cell cellAfterSeedPrivately(unsigned seed)
{
    std::array<char, 128> state{};
    random_data data{};
    std::int32_t row = 0;
    std::int32_t col = 0;
    initstate_r(seed, state.data(), state.size(), &data);
    random_r(&data, &row);
    random_r(&data, &col);
    return {row % kGridSize, col % kGridSize};
}

// The cells after seeds first..first+count-1, drawn on as many threads as the machine has.
std::vector<Cell> cellsAfterSeeds(unsigned first, unsigned count)
{
    std::vector<Cell> cells(count);
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1U, 16U);
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back([&cells, first, count, threads, t] {
            for (unsigned i = t; i < count; i += threads) {
                cells[i] = cellAfterSeedPrivately(first + i);
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    return cells;
}

} // namespace

std::vector<unsigned> seedsForEveryCell()
{
    constexpr unsigned kRound = 1U << 16;
    // Where the private generator would not draw as rand does, every draw goes through rand.
    bool privately = true;
    for (unsigned seed = 1; seed <= 3; ++seed) {
        privately = privately && cellAfterSeed(seed) == cellAfterSeedPrivately(seed);
    }
    std::vector<unsigned> seeds(kCells, 0);
    int missing = kCells;
    for (unsigned first = 1; missing > 0; first += kRound) {
        std::vector<Cell> cells(kRound);
        if (privately) {
            cells = cellsAfterSeeds(first, kRound);
        } else {
            std::generate(cells.begin(), cells.end(),
                          [seed = first]() mutable { return cellAfterSeed(seed++); });
        }
        for (unsigned i = 0; i < kRound && missing > 0; ++i) {
            unsigned& slot = seeds[indexOf(cells[i])];
            if (slot == 0) {
                slot = first + i;
                --missing;
            }
        }
    }
    return seeds;
}

} // namespace amulet
