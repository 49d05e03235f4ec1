// The bench draws the hidden row and then the column as rand() % 100 right after a new trial
// begins; a seed given to srand just before picks the cell. The seeds for every cell are a table
// kept here (placement_seeds.inc), checked against rand at a few cells on every start; where this
// C library draws otherwise, they are found anew, drawing from about 10^5 seeds on several threads
// with glibc's reentrant random_r (the generator behind rand) on private states, checked against
// rand itself first.
#include "judge/placement.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <iostream>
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

// The table of seeds, as drawn once with glibc's rand.
const std::vector<unsigned>& keptSeeds()
{
    static const std::vector<unsigned> seeds = {
#include "judge/placement_seeds.inc"
    };
    return seeds;
}

// The cells at which the table is checked: spread over the grid, corners included.
constexpr std::array<std::size_t, 7> kCheckedCells = {0, 99, 1234, 4950, 7777, 9900, 9999};

} // namespace

std::vector<unsigned> seedsForEveryCell()
{
    return seedsFromTable(keptSeeds(), std::cerr);
}

std::vector<unsigned> seedsFromTable(const std::vector<unsigned>& table, std::ostream& err)
{
    const bool agrees = table.size() == static_cast<std::size_t>(kCells) &&
                        std::all_of(kCheckedCells.begin(), kCheckedCells.end(), [&table](std::size_t index) {
                            return cellAfterSeed(table[index]) == cellAt(index);
                        });
    if (agrees) {
        return table;
    }
    err << "the table of seeds does not hide the amulet as this C library's rand does; finding the seeds anew"
        << std::endl;
    return seedsByDrawing();
}

std::vector<unsigned> seedsByDrawing()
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
