// Watching a trial at the compass's door: every call that the search makes to `compass` passes
// through the wrapper defined here, which counts it, checks the answer against the hidden cell and
// keeps the last question, in bounded memory however many questions there are.
#pragma once

#include <array>
#include <atomic>
#include <functional>

#include "judge/result.h"

namespace amulet {

// One trial as observed so far. It lives in memory shared with the process that runs the sweep,
// which reads it after the trial ends or dies; the fields are atomic so that it may also look
// while the trial runs.
struct Watch {
    Cell hidden;
    std::atomic<int> questions{0};
    std::atomic<int> refused{0};
    std::atomic<int> foundAt{0};
    std::atomic<int> lastRow{0};
    std::atomic<int> lastCol{0};
    std::atomic<bool> asked{false};
    std::atomic<bool> ownTrial{false};
    std::atomic<bool> wrong{false};
    WrongAnswer wrongAnswer; // written once, before `wrong` is set
    // The text of an exception that left findAmulet, cut to fit; empty when none did.
    std::array<char, 160> exception{};
};

// Called after each question with the cell asked and the compass's answer (for a trace).
using QuestionHook = std::function<void(Cell asked, int answer)>;

// Begins a trial with the amulet at `hidden`, placed through `seed`, watched by `watch`.
void beginTrial(Watch& watch, Cell hidden, unsigned seed, QuestionHook hook = {});

// What the watched trial came to, once findAmulet has returned `reported` (or has not returned).
CellResult resultOf(const Watch& watch, bool returned, int reported);

// Keeps the text of an exception in the watch of the trial in progress.
void noteException(const char* what);

} // namespace amulet
