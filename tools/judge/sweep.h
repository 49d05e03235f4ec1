// The judge's side: the search runs in a process of its own, sealed, and this process deals it
// the trials, answers its questions with the bench's compass and counts them. A crash, an exit or
// a hang at one cell is contained, reported with that cell, and the sweep goes on in a fresh
// process.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "judge/result.h"

namespace amulet {

struct Limits {
    double timeLimitSeconds = 3;   // a trial not over by then is stopped
    int stoppedBeforeGivingUp = 5; // after this many stopped trials the rest are left untried
    long memoryLimitMiB = 1024;    // the address space of the search's process; 0 for none
};

// Told now and then which cell the sweep is on and how many are done.
using Progress = std::function<void(Cell current, int done)>;

// Called after each question with the cell asked and the compass's answer (for a trace).
using QuestionHook = std::function<void(Cell asked, int answer)>;

// Runs the search program at every cell, dealt in an order it cannot know, the amulet placed
// through seeds[indexOf(cell)]; then replays a sample of cells, each first in a fresh process,
// and keeps those whose count changed.
SweepResult sweepAll(const std::string& search, const std::vector<unsigned>& seeds, const Limits& limits,
                     const Progress& progress = {});

struct Replay {
    CellResult result;
    int suppressed = 0; // refused questions after the first, whose compass lines were not shown
};

// Runs the search at one cell with the console of this process: the compass's lines shown, and
// in debug mode its narration and pauses, the keys read here. The hook is told of each question.
// The time limit holds only outside debug mode, where the compass waits for keys.
Replay replayOne(const std::string& search, Cell cell, unsigned seed, bool debug, const Limits& limits,
                 const QuestionHook& hook = {});

} // namespace amulet
