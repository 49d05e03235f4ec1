// What a sweep learns about the search at each cell: the shared currency of the tools.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "judge/grid.h"

namespace amulet {

// How a trial ended.
enum class Outcome {
    Found,    // the compass answered "found" at the hidden cell and the search returned
    NotFound, // the search returned without a "found" at the hidden cell (its budget spent, say)
    Crashed,  // the search killed its process: a signal, an uncaught exception, exit or abort
    Stopped,  // the trial passed the time limit and was stopped
    Untried,  // the sweep gave up (too many stopped trials) before this cell's turn
};

// The name of an outcome, as the reports and the JSON write it.
inline const char* outcomeName(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Found:
        return "found";
    case Outcome::NotFound:
        return "not found";
    case Outcome::Crashed:
        return "crashed";
    case Outcome::Stopped:
        return "stopped";
    case Outcome::Untried:
        break;
    }
    return "untried";
}

// Which limit stopped a trial: the search's processor time, or the wall-clock backstop (several
// times longer) when it waited rather than computed, or got no processor; or the questions that
// the compass refused: as many again as a trial answers, what an honest trial costs on any machine
// (kRefusalsAllowed), or, in a debug replay off a terminal, the first; or its time waiting of its
// own accord on the wall clock (it slept, blocked or stopped itself).
enum class LimitMet { None, Cpu, Wall, Refusals, Wait };

// The name of a limit, as the JSON writes it.
inline const char* limitName(LimitMet limit)
{
    switch (limit) {
    case LimitMet::Wall:
        return "wall";
    case LimitMet::Refusals:
        return "refusals";
    case LimitMet::Wait:
        return "wait";
    default:
        return "cpu";
    }
}

// The limit of a name that limitName gives, if any.
inline std::optional<LimitMet> limitNamed(const std::string& name)
{
    for (const LimitMet met : {LimitMet::Cpu, LimitMet::Wall, LimitMet::Refusals, LimitMet::Wait}) {
        if (name == limitName(met)) {
            return met;
        }
    }
    return std::nullopt;
}

// The first answer that the compass got wrong for the hidden cell.
struct WrongAnswer {
    int question = 0; // 1 for the first question of the trial
    Cell asked;
    int answer = 0;
    int expected = 0;
};

// The questions that the compass may refuse in a sweep's trial before the trial is stopped.
constexpr int kRefusalsAllowed = 9999;

// A kind of call that the seal refused in a trial, as the kernel told the judge: the kind of thing
// refused (refusalKindName in judge/refusal.h), the call's name, and how many times it was made.
struct RefusedCall {
    std::string kind;
    std::string call;
    int times = 0;
};

struct CellResult {
    Cell cell; // the hidden cell
    Outcome outcome = Outcome::Untried;
    int questions = 0;     // questions asked, as observed at the compass's door
    int refused = 0;       // of them, refused because the budget was spent
    int foundAt = 0;       // the question that first got "found" at the hidden cell; 0 if none
    bool returned = false; // findAmulet returned (Found or NotFound)
    int reported = 0;      // what findAmulet returned, when it returned
    bool asked = false;    // at least one question was asked, so lastQuestion is set
    Cell lastQuestion;
    bool ownTrial = false; // the search called compass with doReset true
    bool wrong = false;    // an answer disagreed with the hidden cell: see wrongAnswer
    WrongAnswer wrongAnswer;
    // Crashed: the signal that ended the process (0 if none) or the exit status it gave,
    // and the text of an uncaught exception (empty if none).
    int signal = 0;
    int exitStatus = 0;
    std::string exception;
    std::string assertion; // killed by SIGABRT after an assert failed: its text, and its line
    int assertLine = 0;
    long outOfMemoryMiB = 0;   // the exception was std::bad_alloc: the memory limit it ran out of
    std::string forbiddenCall; // the system call that the seal refused, which ended the trial
    // The kind of what the seal refused (refusalKindName in judge/refusal.h: "file", "thread", ...):
    // the call that ended the trial, or else the last call failed before a crash; and that call.
    std::string refusal;
    std::string refusedCall;
    // Every call that the seal refused in the trial, in the order first made, the one that ended
    // it included; the quiet ones (a look at a standard stream) left out.
    std::vector<RefusedCall> refusedCalls;
    bool brokeChannel = false;          // the search sent the judge what it does not understand
    LimitMet limitMet = LimitMet::None; // Stopped: which limit
    double waited = 0; // the seconds that the search waited of its own accord in the trial, as far as looked
};

// True when the trial found the hidden cell, every answer was right, and the search
// counted its questions as they were asked.
inline bool isSound(const CellResult& r)
{
    return r.outcome == Outcome::Found && !r.ownTrial && !r.wrong && r.reported == r.questions;
}

// A cell replayed alone in a fresh process after the sweep, whose count came out otherwise: the
// search does not ask the same questions on the same cell on every run (it draws random numbers, or
// keeps state between trials, so that its counts depend on the order of the cells).
struct Recount {
    Cell cell;
    int inSweep = 0; // questions at the cell in the first sweep
    int alone = 0;   // questions when replayed first in a fresh process
};

struct SweepResult {
    // kCells of them, row-major (index = indexOf(cell)): of the sweep whose worst case was worst,
    // when there were several.
    std::vector<CellResult> cells;
    double timeLimitSeconds = 0;
    int replayedAlone = 0;         // cells replayed in a fresh process to check the search asks alike
    std::vector<Recount> recounts; // of them, those whose count changed
    // The worst case of each whole sweep (0 where none found a cell), in the order they ran: one for
    // a search that asks alike on every run, several when its questions vary.
    std::vector<int> sweepWorsts;
};

// Whether the search's questions vary from run to run: a replayed cell, or another whole sweep,
// came out otherwise.
inline bool questionsVary(const SweepResult& sweep)
{
    return !sweep.recounts.empty() ||
           std::any_of(sweep.sweepWorsts.begin(), sweep.sweepWorsts.end(),
                       [&sweep](int worst) { return worst != sweep.sweepWorsts.front(); });
}

} // namespace amulet
