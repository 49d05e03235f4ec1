// The figures that every report of a sweep gives: worst case, mean, and how many cells ended how.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "judge/result.h"

namespace amulet {

struct Summary {
    bool anyFound = false; // worst and mean are meaningful only when some cell was found
    int worst = 0;         // the most questions taken at a cell found
    std::vector<Cell> worstCells;
    double mean = 0;               // mean questions over the cells found
    std::array<int, 5> outcomes{}; // cells per Outcome, indexed by its value
    int miscounted = 0;            // found, but findAmulet returned another count than it asked
    int wrongAnswers = 0;          // cells where the compass answered wrongly for the hidden cell
    int ownTrials = 0;             // cells where the search began a trial of its own
    bool sound = false;            // every cell found soundly, and the worst case is not below the optimum
    bool varies = false;           // its questions vary from run to run (questionsVary)
    std::vector<int> sweepWorsts;  // the worst case of each whole sweep, when there were several
};

inline int count(const Summary& summary, Outcome outcome)
{
    return summary.outcomes.at(static_cast<std::size_t>(outcome));
}

Summary summarize(const SweepResult& sweep);

// What every report says of a search that kept asking after the compass refused, of one that
// waited of its own accord, and of one stopped while it computed.
constexpr const char* kReturnOnRefusal = "a search must return once the compass answers -1";
constexpr const char* kMustNotSleep = "a search must not sleep";
constexpr const char* kEndInTimeLesson =
    "a trial must end within its CPU time limit: look for a loop that never ends";

// The lesson that ends each kind of problem in amulet-exhaustive's report, a sentence each.
constexpr const char* kBudgetLesson = "a trial answers 9,999 questions; the 10,000th is refused";
constexpr const char* kKeepAskingLesson =
    "findAmulet returned before the compass answered 8, found: keep asking until it does";
constexpr const char* kCrashLesson =
    "the signal or the exception above ended the search; replay its first cell "
    "to see the question that it was answering";
constexpr const char* kCountLesson = "count every question, a repeated one too, and return that count";
constexpr const char* kOwnTrialLesson =
    "always pass false as compass's last argument; true hides the amulet anew";
constexpr const char* kBenchLesson = "the compass is the bench's: change nothing outside findAmulet";
constexpr const char* kVariesLesson =
    "randomness or state kept between trials changes a count: start every trial afresh";

// The search asked again after the compass had refused it, or did not return once it had: the
// lesson above applies. A search that the compass never refused gets no such lesson.
inline bool keptAskingAfterRefusal(const CellResult& r)
{
    return r.refused > 1 || (r.outcome == Outcome::Stopped && r.refused > 0);
}

// What every report says of a search whose questions vary from run to run.
constexpr const char* kQuestionsVary =
    "its questions vary from run to run (random numbers or state kept between trials)";

// One kind of call that the seal refused, in the student's words, and how many times the kernel
// told the judge of it.
struct RefusalCount {
    std::string kind;  // refusalKindName: "file", "signal", ...
    std::string words; // "opening a file", "signalling another process"
    int times = 0;
};

// The calls refused in the sweep as the kernel told them, by kind, in the order of the kinds;
// none when none was.
std::vector<RefusalCount> refusalsOf(const SweepResult& sweep);

// "opening a file ×1, signalling another process ×1"; "" when nothing was refused.
std::string refusalsText(const std::vector<RefusalCount>& refusals);

// "20 questions over 3 sweeps (19, 20, 20)": each whole sweep's worst case.
std::string sweepsText(const std::vector<int>& worsts);

// One kind of problem and the cells that have it.
struct ProblemCount {
    // "wrong answers", "own trial", "crashed", "stopped", "not found", "untried" or "miscounted"
    const char* kind = "";
    int cells = 0;
};

// How every report of a sweep words its result, decided here alone so that the text report, the
// SVG picture, the JSON and the grader say the same: failures first, and a worst case taken over
// the cells found never passed off as the search's own.
struct Wording {
    bool sound = false;    // every cell found soundly: the worst case is the search's own
    bool allFound = false; // every cell ended Found (soundly or not)
    // Failures: "7333 of 10000 cells crashed", "5 of 10000 cells stopped and 9995 untried",
    // "the compass answered wrongly at 9999 of 10000 cells"; kinds joined by "; ". Sound: "every
    // cell found, every count agreed; worst case 13 questions".
    std::string headline;
    // "worst case: 13 questions" when sound; "worst case over the 2667 cells found: 13 questions"
    // otherwise; "worst case: none; no cell was found" when none was.
    std::string worst;
    // Sound: "proven optimum: 7 questions; this search is 6 questions above it". Every cell found
    // but a worst case below 7: that it cannot come from the compass's answers alone; every cell
    // found but a count wrong: that it is not compared. Empty unless every cell was found.
    std::string optimum;
    // When its questions vary: kQuestionsVary, and the worst case of each sweep; else empty.
    std::string variation;
    std::vector<ProblemCount> problems; // the kinds that occur, in the order the headline names them
};

Wording wordingOf(const Summary& summary);

// Whether the cell has that kind of problem (a ProblemCount's kind).
bool hasProblem(const CellResult& r, std::string_view kind);

// The text with its first letter in upper case, for the start of a line.
std::string capitalized(std::string text);

// "1 cell", "2 cells": n and the word, singular for one.
std::string counted(long long n, const std::string& one, const std::string& many);

} // namespace amulet
