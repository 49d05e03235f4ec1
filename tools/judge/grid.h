// The grid that the amulet hides in, as every tool sees it.
#pragma once

#include <cstddef>
#include <string>

namespace amulet {

// Rows and columns both run 0..kGridSize-1.
constexpr int kGridSize = 100;
constexpr int kCells = kGridSize * kGridSize;
// No search can promise fewer questions: 2^6 - 1 < 100 <= 2^7 - 1 values on each axis.
constexpr int kOptimum = 7;
// The count of the first question of a trial that the compass refuses.
constexpr int kBudget = 10000;
// What the compass answers for the amulet's own cell.
constexpr int kFound = 8;

struct Cell {
    int row = -1;
    int col = -1;
    friend bool operator==(Cell a, Cell b) { return a.row == b.row && a.col == b.col; }
    friend bool operator!=(Cell a, Cell b) { return !(a == b); }
};

// Where the cell stands in the row-major list of all cells.
inline std::size_t indexOf(Cell cell)
{
    return static_cast<std::size_t>(cell.row) * kGridSize + static_cast<std::size_t>(cell.col);
}

// The cell at a row-major index.
inline Cell cellAt(std::size_t index)
{
    const int i = static_cast<int>(index);
    return {i / kGridSize, i % kGridSize};
}

// "(row, col)", as every report writes a cell.
inline std::string cellText(Cell cell)
{
    return "(" + std::to_string(cell.row) + ", " + std::to_string(cell.col) + ")";
}

} // namespace amulet
