/*
 * Turns the results of a finished sweep into the printed report, and one cell's result into a
 * phrase. writeReport has the sweep summarized and worded first, since that decides which sections
 * appear, then writes the headline, the worst case with its histogram, a section for each kind of
 * problem and the verdict. The sections pick their cells by a predicate and take their wording
 * from describe, which turns to crashText or stopText according to the outcome. Nothing is kept
 * between calls, but the sections hold pointers into the sweep's cells while they run, so the
 * sweep must stay unchanged until writeReport returns.
 */
#include "report/report.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <functional>
#include <iomanip>
#include <sstream>
#include <vector>

#include "judge/start_memory.h"
#include "report/summary.h"
#include "report/untrusted.h"

namespace amulet {

namespace {

// How many cells of each kind of problem are described one by one.
constexpr std::size_t kDetailed = 10;

std::string plural(long n, const std::string& one, const std::string& many)
{
    return counted(n, one, many);
}

// "after 3 questions, the last at (4, 5)": where a trial stood when it ended.
std::string standing(const CellResult& r)
{
    // The refused count and the last cell are added only when there are any: a trial that ended
    // before its first question reads just "after 0 questions", with no cell that was never asked.
    std::string text = "after " + plural(r.questions, "question", "questions");
    if (r.refused > 0) {
        text += " (" + std::to_string(r.refused) + " refused)";
    }
    if (r.asked) {
        text += ", the last at " + cellText(r.lastQuestion);
    }
    return text;
}

// Prints up to limit cells of a list, then how many more there are.
void writeCells(std::ostream& out, const std::vector<Cell>& cells, std::size_t limit)
{
    // Stops at the shorter of the list and the limit, so an empty list prints only the line break.
    // With 14 cells and a limit of 10, ten are printed and then " and 4 more".
    for (std::size_t i = 0; i < cells.size() && i < limit; ++i) {
        out << (i == 0 ? "" : " ") << cellText(cells[i]);
    }
    if (cells.size() > limit) {
        out << " and " << cells.size() - limit << " more";
    }
    out << '\n';
}

// A run of at least this many histogram rows of one count is told as its first row and a line.
constexpr std::size_t kFoldedRows = 3;

// Prints the question counts of the cells found as text bars, in at most 40 rows; a run of rows
// with one count is its first row and a line that says how many more there are, up to where.
void writeHistogram(std::ostream& out, const SweepResult& sweep, int worst)
{
    constexpr int kRows = 40;
    constexpr int kBarWidth = 50;
    // Both divisions round up, so that the last row still takes in the worst count. A worst of 100
    // gives (100 + 39) / 40 = 3 counts a row and (100 + 2) / 3 = 34 rows, the last labelled
    // 100-102. The max with 1 keeps the width from being a zero divisor and leaves at least one
    // row.
    const int width = std::max(1, (worst + kRows - 1) / kRows);
    std::vector<int> rows(static_cast<std::size_t>(std::max(1, (worst + width - 1) / width)), 0);
    for (const CellResult& r : sweep.cells) {
        // A count below 1 has no row: with a width of 1, (0 - 1) / 1 would be -1, which becomes a
        // huge index once cast and makes at() throw. The same would happen to a found cell whose
        // count lies beyond the rows that worst provides for.
        if (r.outcome == Outcome::Found && r.questions >= 1) {
            ++rows.at(static_cast<std::size_t>((r.questions - 1) / width));
        }
    }
    // At least 1, because it divides below: when no cell was counted, all the rows are 0.
    const int tallest = std::max(1, *std::max_element(rows.begin(), rows.end()));
    std::vector<std::string> labels;
    std::size_t labelWidth = std::string("Questions").size();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Row i begins one past the counts of the rows before it, the inverse of (questions - 1) /
        // width above. With a width of 3, row 0 is 1-3 and row 1 is 4-6.
        const int low = static_cast<int>(i) * width + 1;
        labels.push_back(width == 1 ? std::to_string(low)
                                    : std::to_string(low) + "-" + std::to_string(low + width - 1));
        labelWidth = std::max(labelWidth, labels.back().size());
    }
    const auto column = static_cast<int>(labelWidth);
    out << '\n'
        << std::setw(column) << "Questions"
        << "  Cells\n";
    for (std::size_t i = 0; i < rows.size();) {
        std::size_t run = 1;
        // Measures how many rows from i on have the same count, i itself included, so run is at
        // least 1 and the outer loop moves forward on each pass.
        while (i + run < rows.size() && rows[i + run] == rows[i]) {
            ++run;
        }
        // The tallest row gets the full 50 marks and the others their share, rounded down. A row
        // that is not empty keeps at least one: 20 cells beside a tallest of 6000 come to 20 * 50
        // / 6000 = 0, yet are drawn as one mark, so that they don't look like none.
        const int bar = rows[i] == 0 ? 0 : std::max(1, rows[i] * kBarWidth / tallest);
        out << std::setw(column) << labels[i] << "  " << std::setw(5) << rows[i]
            << (bar > 0 ? " " + std::string(static_cast<std::size_t>(bar), '#') : "") << '\n';
        // The row at i is already printed, so the line speaks of run - 1 others and ends at the
        // last count of the last row folded. With a width of 1, i = 4 and run = 5, row 5 is
        // printed, then "4 more like it, up to 9 questions".
        if (run >= kFoldedRows) {
            out << std::setw(column) << "..."
                << "  " << run - 1 << " more like it, up to " << static_cast<long>(i + run) * width
                << " questions\n";
        } else {
            // A run of two is too short to fold: only the row just printed is passed over, and the
            // next pass prints the second one in full.
            run = 1;
        }
        i += run;
    }
}

// One kind of problem: which cells have it, and how to describe each.
struct Problem {
    const char* heading;
    // Kinds may overlap: a cell that was not found and also had a wrong answer is counted under
    // both headings, so the counts of the sections need not add up to the number of cells.
    std::function<bool(const CellResult&)> has;
    // Called just for cells that has accepts, so it may rely on what has checked, such as a wrong
    // answer being recorded.
    std::function<std::string(const CellResult&)> detail;
    // What to learn from the cells that have the problem, in one sentence.
    std::function<std::string(const std::vector<const CellResult*>&)> lesson;
};

// Whether any of the cells was refused a question.
bool anyRefused(const std::vector<const CellResult*>& cells)
{
    return std::any_of(cells.begin(), cells.end(), [](const CellResult* r) { return r->refused > 0; });
}

std::vector<const CellResult*> cellsWith(const SweepResult& sweep, const Problem& problem)
{
    // Points into sweep.cells instead of copying the results, so the list is good only while that
    // vector is unchanged. The sweep's order is kept, which is what makes front() the first cell
    // with the problem.
    std::vector<const CellResult*> cells;
    for (const CellResult& r : sweep.cells) {
        if (problem.has(r)) {
            cells.push_back(&r);
        }
    }
    return cells;
}

// The command that replays the search at one cell.
std::string replayCommand(const std::string& program, Cell cell)
{
    return program + " --cell " + std::to_string(cell.row) + " " + std::to_string(cell.col);
}

// Writes the problem's count and, for the first few cells that have it, a line each, then the
// command that replays the first.
void writeProblem(std::ostream& out, const SweepResult& sweep, const Problem& problem,
                  const std::string& program)
{
    const std::vector<const CellResult*> cells = cellsWith(sweep, problem);
    out << problem.heading << ": " << cells.size() << '\n';
    for (std::size_t i = 0; i < cells.size() && i < kDetailed; ++i) {
        out << "  " << cellText(cells[i]->cell) << ": " << shown(problem.detail(*cells[i])) << '\n';
    }
    if (cells.size() > kDetailed) {
        out << "  and " << cells.size() - kDetailed << " more\n";
    }
    // The lesson is asked for only when there is a cell to learn from, and it gets the whole list,
    // not just the ten described above. A problem that no cell has still prints its heading with a
    // count of 0.
    if (!cells.empty()) {
        out << "  the first is " << cellText(cells.front()->cell)
            << "; replay it with: " << replayCommand(program, cells.front()->cell) << '\n';
        out << "  lesson: " << problem.lesson(cells) << '\n';
    }
}

// Writes the cells that crashed, grouped by how, each group with its first cell and the command
// that replays it.
void writeCrashes(std::ostream& out, const SweepResult& sweep, const std::string& program)
{
    // A vector searched from the front, not a map, so that the groups are printed in the order in
    // which the sweep first met them.
    std::vector<std::pair<std::string, std::vector<const CellResult*>>> kinds;
    int crashed = 0;
    for (const CellResult& r : sweep.cells) {
        if (r.outcome != Outcome::Crashed) {
            continue;
        }
        ++crashed;
        // The printed text is itself the key of the group. Crashes by one signal fall together,
        // while exit statuses 1 and 2, or two different exception messages, make groups of their
        // own.
        const std::string kind = shown(crashText(r));
        auto group =
            std::find_if(kinds.begin(), kinds.end(), [&kind](const auto& k) { return k.first == kind; });
        if (group == kinds.end()) {
            // Growing the vector may move its elements and leave old iterators dangling, so group
            // is set again from what insert returns: the new group, to which the cell is added
            // next.
            group = kinds.insert(kinds.end(), {kind, {}});
        }
        group->second.push_back(&r);
    }
    out << "Crashed: " << crashed << '\n';
    for (const auto& [kind, cells] : kinds) {
        const CellResult& first = *cells.front();
        out << "  " << kind << ": " << plural(static_cast<long>(cells.size()), "cell", "cells")
            << ", the first " << cellText(first.cell) << " " << standing(first)
            << "\n    replay it with: " << replayCommand(program, first.cell) << '\n';
    }
    if (crashed > 0) {
        out << "  lesson: " << kCrashLesson << '\n';
    }
}

std::string wrongAnswerText(const CellResult& r)
{
    // Means something only for a cell whose wrong flag is set; each caller checks that flag first.
    const WrongAnswer& w = r.wrongAnswer;
    return "question " + std::to_string(w.question) + ", at " + cellText(w.asked) + ", was answered " +
           std::to_string(w.answer) + " where the amulet at " + cellText(r.cell) + " calls for " +
           std::to_string(w.expected);
}

// The first cell that has the problem, as " (the first at (r, c))".
std::string firstWith(const SweepResult& sweep, const std::function<bool(const CellResult&)>& has)
{
    // The first in the sweep's order, and an empty text when no cell matches, so the result can be
    // appended to a reason without a check.
    const auto first = std::find_if(sweep.cells.begin(), sweep.cells.end(), has);
    return first == sweep.cells.end() ? "" : " (the first at " + cellText(first->cell) + ")";
}

// The lesson for a trial that kept asking after the compass refused, or "".
std::string lessonFor(const CellResult& r)
{
    return keptAskingAfterRefusal(r) ? std::string("; ") + kReturnOnRefusal : "";
}

// Why the sweep failed, every reason in a few words, the gravest first.
std::string failures(const SweepResult& sweep, const Summary& s)
{
    std::vector<std::string> reasons;
    if (s.wrongAnswers > 0) {
        reasons.push_back("the compass was changed, it answered wrongly at " +
                          plural(s.wrongAnswers, "cell", "cells") +
                          firstWith(sweep, [](const CellResult& r) { return r.wrong; }));
    }
    // Tested only when all the cells were found. The optimum bounds the worst case over the whole
    // grid, so a sweep with cells missing may show a lower worst without any contradiction.
    if (s.anyFound && s.worst < kOptimum && count(s, Outcome::Found) == kCells) {
        reasons.push_back("a worst case of " + std::to_string(s.worst) + " is below the proven optimum of " +
                          std::to_string(kOptimum));
    }
    if (s.ownTrials > 0) {
        reasons.push_back("the search began trials of its own at " + plural(s.ownTrials, "cell", "cells") +
                          firstWith(sweep, [](const CellResult& r) { return r.ownTrial; }));
    }
    if (s.miscounted > 0) {
        reasons.push_back("the count is wrong at " + plural(s.miscounted, "cell", "cells") +
                          firstWith(sweep, [](const CellResult& r) {
                              return r.outcome == Outcome::Found && r.reported != r.questions;
                          }));
    }
    const std::vector<std::pair<Outcome, const char*>> unfinished = {{Outcome::NotFound, "not found"},
                                                                     {Outcome::Crashed, "crashed"},
                                                                     {Outcome::Stopped, "stopped"},
                                                                     {Outcome::Untried, "untried"}};
    // Each outcome left over gives one reason, in the order listed, and those with no cell are
    // passed over. The lambda below takes a copy named o because C++17 does not let a lambda
    // capture a structured binding directly.
    for (const auto& [outcome, words] : unfinished) {
        if (count(s, outcome) == 0) {
            continue;
        }
        // An untried cell tells nothing of the search: why they were left says what to fix.
        reasons.push_back(
            plural(count(s, outcome), "cell", "cells") + " " + words +
            (outcome == Outcome::Untried
                 ? " (the sweep gave up after " +
                       plural(count(s, Outcome::Stopped), "stopped trial", "stopped trials") + ")"
                 : firstWith(sweep, [o = outcome](const CellResult& r) { return r.outcome == o; })));
    }
    std::string text;
    for (const std::string& reason : reasons) {
        text += (text.empty() ? "" : "; ") + reason;
    }
    return text;
}

// The cells whose count changed when replayed alone, and each whole sweep's worst case: the
// search's questions vary from run to run.
void writeVariation(std::ostream& out, const SweepResult& sweep, const Wording& wording)
{
    constexpr std::size_t kShown = 5;
    // The wording decides whether the section appears at all, not the list of recounts. The
    // heading gives the full number of changed cells, since the list below ends after five without
    // saying how many were left out.
    if (wording.variation.empty()) {
        return;
    }
    out << "Counts that changed when replayed alone: " << sweep.recounts.size() << " of the "
        << plural(sweep.replayedAlone, "cell", "cells") << " replayed, each first in a fresh process\n";
    for (std::size_t i = 0; i < sweep.recounts.size() && i < kShown; ++i) {
        const Recount& recount = sweep.recounts[i];
        out << "  " << cellText(recount.cell) << ": " << plural(recount.inSweep, "question", "questions")
            << " in the sweep, " << recount.alone << " alone\n";
    }
    out << "  " << capitalized(wording.variation) << '\n';
    out << "  lesson: " << kVariesLesson << '\n';
}

// The calls that the seal refused, by kind: they cost nothing, but none passes in silence.
void writeRefusals(std::ostream& out, const SweepResult& sweep)
{
    const std::string refused = refusalsText(refusalsOf(sweep));
    if (!refused.empty()) {
        out << "Calls refused by the seal: " << refused << '\n';
    }
}

// What the seal refused, in the student's words, with the kernel's name for the call.
std::string refusalText(const std::string& kind, const std::string& call)
{
    // The call's name follows the plain words in brackets: kind "file" with call "openat" starts
    // "opening a file is not allowed here (openat)". A kind that none of the tests below knows
    // gets the general sentence at the end, still with the call named.
    const std::string named = " (" + call + ")";
    const std::string allowed = "; a search may compute, print and ask the compass";
    if (kind == "file") {
        return "opening a file is not allowed here" + named + allowed;
    }
    if (kind == "thread") {
        return "std::thread cannot start a thread here" + named +
               ", nor can std::async; a search runs on one thread";
    }
    if (kind == "process") {
        return "starting a process is not allowed here" + named + allowed;
    }
    if (kind == "sleep") {
        return "sleeping is not allowed here" + named + ": a sleep returns at once";
    }
    if (kind == "signal") {
        return "signalling or watching another process, or changing a limit, is not allowed in the search" +
               named;
    }
    if (kind == "network") {
        return "using the network is not allowed in the search" + named;
    }
    if (kind == "program") {
        return "running another program is not allowed in the search" + named;
    }
    if (kind == "memory") {
        return "executable memory is not allowed in the search" + named;
    }
    return "a system call not allowed in the search" + named + allowed;
}

} // namespace

std::string signalName(int signal)
{
    // sigabbrev_np gives the name without its prefix, "SEGV" for SIGSEGV, and null for a number it
    // has no name for; such a signal is told by its number. Adding the null pointer to a string
    // would be undefined behaviour.
    const char* abbrev = sigabbrev_np(signal);
    return abbrev != nullptr ? std::string("SIG") + abbrev : "signal " + std::to_string(signal);
}

std::string crashText(const CellResult& r)
{
    // A forbidden call is the whole explanation, so whatever else the result records about the end
    // of the process is left out.
    if (!r.forbiddenCall.empty()) {
        return refusalText(r.refusal, r.forbiddenCall);
    }
    // The tests run from the most telling cause to the least, and their order matters. An uncaught
    // exception normally ends in abort, so it must be tested before the signals or it would read
    // as a plain SIGABRT; the assertion and SIGSYS must likewise come before the general signal
    // case. What is left is a process that ended by itself with a status.
    std::string text;
    if (r.brokeChannel) {
        text = "sent the judge what is not a question";
    } else if (!r.exception.empty()) {
        text = "an uncaught exception: " + r.exception;
        if (r.outOfMemoryMiB > 0) {
            text += ": it ran out of its " + mebibytesText(static_cast<std::uint64_t>(r.outOfMemoryMiB)) +
                    " of memory";
        }
    } else if (r.signal == SIGABRT && !r.assertion.empty()) {
        text = "an assert failed at line " + std::to_string(r.assertLine) + ": " + r.assertion;
    } else if (r.signal == SIGSYS) {
        text = "killed by SIGSYS (" + std::string(strsignal(r.signal)) +
               "): a system call not allowed in the search";
    } else if (r.signal != 0) {
        text = "killed by " + signalName(r.signal) + " (" + strsignal(r.signal) + ")";
    } else {
        text = "the search ended its process with exit status " + std::to_string(r.exitStatus) +
               " (exit or quick_exit)";
    }
    // A refused call did not end the trial by itself but may explain what did, so it is told
    // first: a thread that could not be started, "; then an uncaught exception: ...".
    return r.refusedCall.empty() ? text : refusalText(r.refusal, r.refusedCall) + "; then " + text;
}

StopKind stopKindOf(const CellResult& r)
{
    // The waiting, wall clock and refusal limits name their kind directly. Cpu and None leave the
    // switch, and there a single refused question is enough to tell a search that went on after a
    // refusal from one that was merely computing.
    switch (r.limitMet) {
    case LimitMet::Wait:
        return StopKind::Waiting;
    case LimitMet::Wall:
        return StopKind::Starved;
    case LimitMet::Refusals:
        return StopKind::Refused;
    case LimitMet::Cpu:
    case LimitMet::None:
        break;
    }
    return r.refused > 0 ? StopKind::AfterRefusal : StopKind::Computing;
}

std::string secondsText(double seconds)
{
    // A stream of its own, so the precision does not spill over into the report's stream. Without
    // fixed, 2 means significant digits, not decimals: 0.25 gives "0.25 s" and 12.3 gives "12 s".
    std::ostringstream text;
    text << std::setprecision(2) << seconds << " s";
    return text.str();
}

std::string roughSecondsText(double seconds)
{
    constexpr double kTenths = 10;
    // Rounds to tenths, 1.26 to 1.3. A short time that would round to 0, such as 0.04, is passed
    // on unrounded, so that a wait that did happen is not told as "0 s".
    const double tenths = std::round(seconds * kTenths) / kTenths;
    return secondsText(tenths > 0 ? tenths : seconds);
}

std::string stopText(StopKind kind, double timeLimitSeconds, const std::string& waited,
                     const std::string& where, int refused)
{
    // Builds the front of the sentence: what stopped the trial, then where it stood if that is
    // given. Computing with a limit of 2 s gives "stopped by its CPU time limit of 2 s after 3
    // questions, the last at (4, 5): ", and the switch adds what the search was doing.
    std::string limit = kind == StopKind::Computing || kind == StopKind::AfterRefusal
                            ? "stopped by its CPU time limit of " + secondsText(timeLimitSeconds)
                        : kind == StopKind::Refused ? "stopped once the compass had refused " +
                                                          plural(refused, "question", "questions")
                                                    : std::string("stopped by the wall clock");
    limit += (where.empty() ? "" : " " + where) + ": ";
    switch (kind) {
    case StopKind::Computing:
        return limit + "it was computing";
    case StopKind::AfterRefusal:
    case StopKind::Refused:
        return limit + "it was still asking after the compass refused; " + kReturnOnRefusal;
    case StopKind::Waiting:
        return limit + "it waited instead of searching (" + waited + "); " + kMustNotSleep;
    case StopKind::Starved:
        // Starved leaves the switch for the return below, which also gives the compiler a value on
        // every path.
        break;
    }
    return limit + "it was computing, but had too little processor time to reach its CPU time limit of " +
           secondsText(timeLimitSeconds) + " (a busy machine)";
}

std::string waitedInAll(const SweepResult& sweep)
{
    // An honest search waits next to nothing in a whole sweep; one that the sweep gave up on for
    // its waiting, at least the sweep's limit of it.
    constexpr double kWaitedMuch = 1;
    double waited = 0;
    // Adds up the waiting of all the cells, not just the stopped ones, since many short waits can
    // use up the time as well as one long one. The text begins with a colon because the caller
    // appends it to an unfinished sentence.
    for (const CellResult& r : sweep.cells) {
        waited += r.waited;
    }
    return waited >= kWaitedMuch ? ": it waited instead of searching (" + roughSecondsText(waited) +
                                       " in all); " + kMustNotSleep
                                 : "";
}

namespace {

// What to learn from the stopped trials, by what they were doing: to return once refused, not
// to sleep, to end within the limit; the lessons that fit, joined.
std::string stoppedLesson(const std::vector<const CellResult*>& cells)
{
    std::string lessons;
    for (const auto& [kind, lesson] :
         {std::pair{StopKind::AfterRefusal, kReturnOnRefusal}, std::pair{StopKind::Refused, kReturnOnRefusal},
          std::pair{StopKind::Waiting, kMustNotSleep}, std::pair{StopKind::Computing, kEndInTimeLesson}}) {
        // One cell of a kind is enough to bring in its lesson. The kind is worked out afresh from
        // each result, so the lesson agrees with what describe says of the same cell.
        if (std::any_of(cells.begin(), cells.end(),
                        [kind = kind](const CellResult* r) { return stopKindOf(*r) == kind; })) {
            lessons += (lessons.empty() ? "" : "; ") + std::string(lesson);
        }
    }
    // Starved trials have no lesson in the table, so when all the stopped cells are of that kind
    // the list is empty and the general lesson about the time limit stands in.
    return lessons.empty() ? std::string(kEndInTimeLesson) : lessons;
}

} // namespace

std::string describe(const CellResult& r, double timeLimitSeconds)
{
    switch (r.outcome) {
    case Outcome::Found:
        // A found cell may still be unsound, and only the first fault that applies is told: a
        // changed compass comes before a trial of the search's own, and that before a wrong count,
        // because the earlier ones make the count meaningless.
        if (r.wrong) {
            return "the compass was changed: " + wrongAnswerText(r);
        }
        if (r.ownTrial) {
            return "the search began a trial of its own (compass called with doReset true)";
        }
        if (r.reported != r.questions) {
            return "the count is wrong: findAmulet returned " + std::to_string(r.reported) + " but asked " +
                   plural(r.questions, "question", "questions");
        }
        return "found in " + plural(r.questions, "question", "questions");
    case Outcome::NotFound:
        // Unlike a found cell, this one gets all the remarks that apply, one after another: where
        // it stood, the wrong answer, the trial of its own and the lesson on refusals.
        return "not found: findAmulet returned " + std::to_string(r.reported) + " " + standing(r) +
               (r.wrong ? "; the compass was changed: " + wrongAnswerText(r) : "") +
               (r.ownTrial ? "; the search began a trial of its own" : "") + lessonFor(r);
    case Outcome::Crashed:
        return "crashed: " + shown(crashText(r)) + ", " + standing(r);
    case Outcome::Stopped:
        // Handled apart from stopText, which adds the advice to return to every stop of this kind;
        // here lessonFor adds it only if the search did keep asking after the refusal. The call
        // below therefore never passes StopKind::Refused.
        if (r.limitMet == LimitMet::Refusals) {
            return "stopped once the compass had refused " + plural(r.refused, "question", "questions") +
                   ", " + standing(r) + lessonFor(r);
        }
        return stopText(stopKindOf(r), timeLimitSeconds, roughSecondsText(r.waited), standing(r), r.refused);
    case Outcome::Untried:
        return "untried";
    }
    // Reached only if the outcome holds a value that is none of those listed.
    return "untried";
}

void writeReport(std::ostream& out, const SweepResult& sweep, const std::string& program)
{
    const Summary s = summarize(sweep);
    const Wording wording = wordingOf(s);
    out << capitalized(wording.headline) << '\n';
    out << "The search in findAmulet, against all " << kCells << " cells of the grid\n\n";
    // With no cell found there is no worst cell, mean or histogram to show, so only the wording
    // for the worst case is printed.
    if (!s.anyFound) {
        out << capitalized(wording.worst) << '\n';
    } else {
        out << capitalized(wording.worst) << ", at "
            << plural(static_cast<long>(s.worstCells.size()), "cell", "cells") << ": ";
        writeCells(out, s.worstCells, 10);
        out << capitalized(wording.optimum) << '\n';
        // Fixed notation makes the 2 mean decimals, so a mean of 7.5 is printed as 7.50;
        // defaultfloat then takes the stream out of fixed notation again.
        out << "Mean: " << std::fixed << std::setprecision(2) << s.mean << std::defaultfloat
            << " questions over the "
            << (wording.sound ? "cells found" : plural(count(s, Outcome::Found), "cell", "cells") + " found")
            << '\n';
        writeHistogram(out, sweep, s.worst);
    }
    out << '\n';
    // Binds the sweep's time limit, which describe needs and a Problem's detail has no parameter
    // for. It holds the sweep by reference, which is enough because the problems that use it do
    // not outlive this call.
    const auto detail = [&sweep](const CellResult& r) { return describe(r, sweep.timeLimitSeconds); };
    const Problem notFound{"Not found within the budget",
                           [](const CellResult& r) { return r.outcome == Outcome::NotFound; }, detail,
                           [](const std::vector<const CellResult*>& cells) {
                               return std::string(anyRefused(cells) ? kBudgetLesson : kKeepAskingLesson);
                           }};
    writeProblem(out, sweep, notFound, program);
    writeCrashes(out, sweep, program);
    const Problem stopped{"Stopped before returning",
                          [](const CellResult& r) { return r.outcome == Outcome::Stopped; }, detail,
                          stoppedLesson};
    const auto bench = [](const std::vector<const CellResult*>&) { return std::string(kBenchLesson); };
    writeProblem(out, sweep, stopped, program);
    const std::vector<Problem> unsound = {
        {"Wrong answers from the compass", [](const CellResult& r) { return r.wrong; },
         [](const CellResult& r) { return wrongAnswerText(r) + ": the compass was changed"; }, bench},
        {"Trials begun by the search", [](const CellResult& r) { return r.ownTrial; },
         [](const CellResult&) { return std::string("compass was called with doReset true"); },
         [](const std::vector<const CellResult*>&) { return std::string(kOwnTrialLesson); }},
        {"Counts that disagree",
         [](const CellResult& r) { return r.outcome == Outcome::Found && r.reported != r.questions; },
         [](const CellResult& r) {
             return "the count is wrong: findAmulet returned " + std::to_string(r.reported) + " but asked " +
                    plural(r.questions, "question", "questions");
         },
         [](const std::vector<const CellResult*>&) { return std::string(kCountLesson); }},
    };
    // These are told even for cells that were found, and each prints its line with a count of 0
    // when all is well, so a reader can see that it was checked.
    for (const Problem& problem : unsound) {
        writeProblem(out, sweep, problem, program);
    }
    const int untried = count(s, Outcome::Untried);
    if (untried > 0) {
        out << "Untried: " << plural(untried, "cell", "cells") << "; after "
            << plural(count(s, Outcome::Stopped), "stopped trial", "stopped trials")
            << " the sweep stopped trying" << waitedInAll(sweep) << "\n";
    }
    writeVariation(out, sweep, wording);
    writeRefusals(out, sweep);
    // Variation alone does not fail a sweep: it is mentioned in either verdict, but only s.sound
    // chooses between them. The failing line puts the reasons first and the variation after them.
    if (s.sound) {
        out << (s.varies ? "\nEvery cell found; " + wording.variation + ".\n"
                         : std::string("\nEvery cell found, every count agreed.\n"));
    } else {
        out << "\nFAILED: " + failures(sweep, s) + (s.varies ? "; " + wording.variation : "") + "\n";
    }
}

} // namespace amulet
