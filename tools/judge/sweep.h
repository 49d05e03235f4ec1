// The judge's side: the search runs in a process of its own, sealed, and this process deals it
// the trials, answers its questions with the bench's compass and counts them. A crash, an exit or
// a hang at one cell is contained, reported with that cell, and the sweep goes on in a fresh
// process.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "definition/build.h"
#include "judge/result.h"

namespace amulet {

struct Limits {
    // The search's processor time at a trial, after which the trial is stopped (or by the wall
    // clock after five times as long, and at least 5 s, should it get too little of a processor):
    // the judge's own work and the machine's load do not count. Several times what the slowest
    // honest search, a scan, needs at its worst cell.
    double timeLimitSeconds = build::kTrialSeconds;
    // How long the search may wait of its own accord (sleep, block, stop itself: the wall clock's
    // time off a processor while not waiting for one or for the judge) at a trial, and over the
    // whole sweep, replays included: a trial is stopped once either is spent, and once the second
    // is, the cells not yet tried are left untried. An honest search never waits.
    double waitPerTrialSeconds = build::kTrialWaitSeconds;
    double waitPerSweepSeconds = build::kSweepWaitSeconds;
    // Once the stopped trials have spent this between them (each its limit, what it lasted when it
    // was stopped for waiting, or the processor time it used when it was stopped for refusals or by
    // the wall clock), the cells not yet tried are left untried.
    double giveUpSeconds = build::kGiveUpSeconds;
    long memoryLimitMiB = build::kSearchMemoryMiB; // the address space of the search's process; 0 for none
    // The whole sweeps by which a search whose questions vary is judged (kSweepsIfVarying).
    int sweepsIfVarying = build::kSweepsIfVarying;
};

// Told now and then which cell the sweep is on and how many are done.
using Progress = std::function<void(Cell current, int done)>;

// Called after each question with the cell asked and the compass's answer (for a trace).
using QuestionHook = std::function<void(Cell asked, int answer)>;
// Called before each question is answered, with the cell asked and whether the answer ends the
// search's run of questions (found, or the first refusal), so that a trace can say what went
// before it ahead of the compass's own lines.
using AskHook = std::function<void(Cell asked, bool decisive)>;

// Runs the search program at every cell, dealt in an order it cannot know, the amulet placed
// through seeds[indexOf(cell)]; then replays the worst cells and a sample of others, each first in
// a fresh process, and keeps those whose count changed. When some did, the search's questions vary
// from run to run, and it is swept whole again, in a new order each time, up to
// limits.sweepsIfVarying sweeps: the result holds the cells of the worst of them.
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
                 const QuestionHook& hook = {}, const AskHook& before = {});

} // namespace amulet
