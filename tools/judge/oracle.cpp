#include "judge/oracle.h"

#include <array>
#include <cstddef>

namespace amulet {

namespace {

// -1, 0 or 1 as a is below, equal to or above b, without the overflow of a - b.
int compare(int a, int b)
{
    return (a > b ? 1 : 0) - (a < b ? 1 : 0);
}

} // namespace

int expectedAnswer(Cell hidden, Cell asked, int question)
{
    if (question >= kBudget) {
        return -1;
    }
    // Indexed by how the hidden row and then column compare with the asked ones, plus one.
    constexpr std::array<std::array<int, 3>, 3> kDirections = {{{5, 4, 3}, {6, kFound, 2}, {7, 0, 1}}};
    const int rowSide = compare(hidden.row, asked.row) + 1;
    const int colSide = compare(hidden.col, asked.col) + 1;
    return kDirections.at(static_cast<std::size_t>(rowSide)).at(static_cast<std::size_t>(colSide));
}

} // namespace amulet
