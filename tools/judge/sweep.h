// Running the search at cells in child processes: a crash, an exit or a hang at one cell is
// contained, reported with that cell, and the sweep goes on in a fresh child.
#pragma once

#include <functional>
#include <vector>

#include "judge/observer.h"
#include "judge/result.h"

namespace amulet {

struct Limits {
    double timeLimitSeconds = 3;   // a trial not over by then is stopped
    int stoppedBeforeGivingUp = 5; // after this many stopped trials the rest are left untried
    long memoryLimitMiB = 1024;    // the address space of the child; 0 for none
};

// Told now and then which cell the sweep is on and how many are done.
using Progress = std::function<void(Cell current, int done)>;

// Runs the search at every cell, the amulet placed through seeds[indexOf(cell)].
SweepResult sweepAll(const std::vector<unsigned>& seeds, const Limits& limits, const Progress& progress = {});

// Runs the search at one cell with the console of this process, narrated in debug mode, with the
// hook told of each question and `afterwards` run once findAmulet has returned, both in the
// search's process. The time limit holds only outside debug mode, where the compass waits for keys.
CellResult replayOne(Cell cell, unsigned seed, bool debug, const Limits& limits,
                     const QuestionHook& hook = {}, const std::function<void()>& afterwards = {});

} // namespace amulet
