// What an honest compass answers, worked out on its own, so that a compass can be checked.
#pragma once

#include "judge/grid.h"

namespace amulet {

// What the compass must answer for a question about `asked`, the question-th of a trial whose
// amulet is at `hidden`: -1 once the budget is spent, 8 at the hidden cell, else its direction
// (0 up, then clockwise to 7 up-left; up is toward higher rows, right toward higher columns).
int expectedAnswer(Cell hidden, Cell asked, int question);

} // namespace amulet
