/*
 * Reduces a sweep's cells to figures and turns those figures into the phrases that reports print.
 * summarize walks the cells once to fill a Summary, and wordingOf works from that Summary alone,
 * so it must be filled first. wordingOf gets its failure clauses from problemClauses, whose kind
 * strings are the same ones hasProblem accepts for a single cell. Refused calls take a separate
 * path, straight from the sweep through refusalsOf to refusalsText.
 */
#include "report/summary.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "judge/refusal.h"

namespace amulet {

namespace {

// "7333 of 10000 cells crashed, 2 stopped and 1 not found": the outcomes other than Found.
std::string outcomesText(const std::vector<ProblemCount>& outcomes)
{
    std::string text;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        const std::string words = std::to_string(outcomes[i].cells) + " " + outcomes[i].kind;
        if (i == 0) {
            text = std::to_string(outcomes[i].cells) + " of " + std::to_string(kCells) + " cells " +
                   outcomes[i].kind;
        } else {
            // Only the first entry carries the total; the last is joined with "and", those between
            // with commas.
            text += (i + 1 == outcomes.size() ? " and " : ", ") + words;
        }
    }
    return text;
}

// " at 9999 of 10000 cells".
std::string atCells(int n)
{
    return " at " + std::to_string(n) + " of " + std::to_string(kCells) + " cells";
}

// The kinds of problem that occur, each with its clause of the headline, gravest first.
std::vector<std::string> problemClauses(const Summary& s, std::vector<ProblemCount>& problems)
{
    // Clauses and problems grow side by side, so the order of the blocks below sets the order of
    // both. ProblemCount keeps a bare pointer to its kind, which is why string literals are used.
    std::vector<std::string> clauses;
    if (s.wrongAnswers > 0) {
        problems.push_back({"wrong answers", s.wrongAnswers});
        clauses.push_back("the compass answered wrongly" + atCells(s.wrongAnswers));
    }
    if (s.ownTrials > 0) {
        problems.push_back({"own trial", s.ownTrials});
        clauses.push_back("the search began a trial of its own" + atCells(s.ownTrials));
    }
    // A sweep may hold fewer than kCells results. With 5 stopped cells and nothing else, swept is
    // 5 and the untried count becomes 0 + 9995. The max keeps a surplus of results from making
    // that count negative.
    int swept = 0;
    for (const int n : s.outcomes) {
        swept += n;
    }
    std::vector<ProblemCount> outcomes;
    for (const auto& [outcome, kind] : {std::pair{Outcome::Crashed, "crashed"},
                                        {Outcome::Stopped, "stopped"},
                                        {Outcome::NotFound, "not found"},
                                        {Outcome::Untried, "untried"}}) {
        // Cells that a sweep holds no result for were never tried.
        const int n = count(s, outcome) + (outcome == Outcome::Untried ? std::max(0, kCells - swept) : 0);
        if (n > 0) {
            outcomes.push_back({kind, n});
        }
    }
    // Each outcome is a problem of its own, but all of them share one clause, so the total is
    // named once.
    if (!outcomes.empty()) {
        problems.insert(problems.end(), outcomes.begin(), outcomes.end());
        clauses.push_back(outcomesText(outcomes));
    }
    if (s.miscounted > 0) {
        problems.push_back({"miscounted", s.miscounted});
        clauses.push_back("the count returned disagrees" + atCells(s.miscounted));
    }
    return clauses;
}

std::string questionsText(int n)
{
    return counted(n, "question", "questions");
}

} // namespace

std::string counted(long long n, const std::string& one, const std::string& many)
{
    // Zero takes the plural: "0 cells".
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string capitalized(std::string text)
{
    if (!text.empty()) {
        // toupper is undefined for negative values other than EOF, which a plain char can hold for
        // a non-ASCII byte; hence the cast to unsigned char first.
        text.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(text.front())));
    }
    return text;
}

Wording wordingOf(const Summary& summary)
{
    Wording w;
    const int found = count(summary, Outcome::Found);
    w.allFound = found == kCells;
    w.sound = summary.sound;
    const std::vector<std::string> clauses = problemClauses(summary, w.problems);
    for (const std::string& clause : clauses) {
        w.headline += (w.headline.empty() ? "" : "; ") + clause;
    }
    // Tested first because worst is still 0 when no cell was found, and would read as a real
    // result.
    if (!summary.anyFound) {
        w.worst = "worst case: none; no cell was found";
    } else if (w.sound) {
        w.worst = "worst case: " + questionsText(summary.worst);
    } else {
        w.worst = "worst case over the " + counted(found, "cell", "cells") +
                  " found: " + questionsText(summary.worst);
    }
    const std::string optimum = "proven optimum: " + questionsText(kOptimum) + "; ";
    // summarize sets sound only when worst is at least kOptimum, so the difference below is never
    // negative: 13 against 7 gives "6 questions above it".
    if (w.sound) {
        w.optimum =
            optimum + (summary.worst == kOptimum
                           ? std::string("this search reaches it")
                           : "this search is " + questionsText(summary.worst - kOptimum) + " above it");
        w.headline = summary.varies
                         ? "every cell found; worst case " + questionsText(summary.worst)
                         : "every cell found, every count agreed; worst case " + questionsText(summary.worst);
    } else if (w.allFound && summary.worst < kOptimum) {
        // This case comes before the one for wrong counts, so a worst case below the optimum gets
        // this text even when cells were miscounted too.
        w.optimum = optimum + "a worst case below it cannot come from the compass's answers alone: the "
                              "compass was changed or the count is wrong";
    } else if (w.allFound) {
        w.optimum = optimum + "not compared, since not every count was right";
    }
    if (w.headline.empty()) { // unsound with no problem named: a worst case below the optimum
        w.headline = "a worst case of " + questionsText(summary.worst) + " is below the proven optimum of " +
                     std::to_string(kOptimum);
    }
    // Added only after the test for an empty headline above; earlier, the variation would hide
    // that no problem had been named.
    if (summary.varies) {
        w.variation = std::string(kQuestionsVary) +
                      (summary.sweepWorsts.size() > 1
                           ? "; its worst case is the worst of " + sweepsText(summary.sweepWorsts)
                           : std::string());
        w.headline += "; " + w.variation;
    }
    return w;
}

std::string sweepsText(const std::vector<int>& worsts)
{
    if (worsts.empty()) {
        return "";
    }
    std::string each;
    for (const int worst : worsts) {
        each += (each.empty() ? "" : ", ") + std::to_string(worst);
    }
    return counted(static_cast<long long>(worsts.size()), "sweep", "sweeps") + " (" + each + ")";
}

std::vector<RefusalCount> refusalsOf(const SweepResult& sweep)
{
    // The student's words for each kind, in the order of the kinds.
    static constexpr std::array<std::pair<RefusalKind, const char*>, kLastRefusalKind> kWords = {{
        {RefusalKind::File, "opening a file"},
        {RefusalKind::Thread, "starting a thread"},
        {RefusalKind::Process, "starting a process"},
        {RefusalKind::Sleep, "sleeping"},
        {RefusalKind::Signal, "signalling another process"},
        {RefusalKind::Network, "using the network"},
        {RefusalKind::Program, "running another program"},
        {RefusalKind::Memory, "making memory executable"},
        {RefusalKind::Other, "a system call not allowed"},
    }};
    std::vector<RefusalCount> refusals;
    // The outer loop runs over the kinds, so the result follows the table's order whatever the
    // order of the cells. A kind without a row in the table is never counted.
    for (const auto& [kind, words] : kWords) {
        const std::string_view name = refusalKindName(kind);
        int times = 0;
        for (const CellResult& r : sweep.cells) {
            for (const RefusedCall& call : r.refusedCalls) {
                // One entry can stand for several calls, so its times are summed: entries of 2 and
                // 3 give 5.
                times += call.kind == name ? call.times : 0;
            }
        }
        if (times > 0) {
            refusals.push_back({std::string(name), words, times});
        }
    }
    return refusals;
}

std::string refusalsText(const std::vector<RefusalCount>& refusals)
{
    std::string text;
    for (const RefusalCount& refusal : refusals) {
        text += (text.empty() ? "" : ", ") + refusal.words + " \u00D7" + std::to_string(refusal.times);
    }
    return text;
}

bool hasProblem(const CellResult& r, std::string_view kind)
{
    // These three kinds are independent of the outcome's name: a cell can be Found and still have
    // wrong answers or be miscounted. Any other kind must match outcomeName exactly.
    if (kind == "wrong answers") {
        return r.wrong;
    }
    if (kind == "own trial") {
        return r.ownTrial;
    }
    if (kind == "miscounted") {
        return r.outcome == Outcome::Found && r.reported != r.questions;
    }
    return kind == outcomeName(r.outcome);
}

Summary summarize(const SweepResult& sweep)
{
    Summary s;
    long long total = 0;
    int found = 0;
    for (const CellResult& r : sweep.cells) {
        // at() throws if an outcome's value lies outside the array of five.
        ++s.outcomes.at(static_cast<std::size_t>(r.outcome));
        s.wrongAnswers += r.wrong ? 1 : 0;
        s.ownTrials += r.ownTrial ? 1 : 0;
        // Wrong answers and own trials are counted above this test, so they include cells that
        // were not found; the figures below cover found cells only.
        if (r.outcome != Outcome::Found) {
            continue;
        }
        s.miscounted += r.reported != r.questions ? 1 : 0;
        total += r.questions;
        ++found;
        // A new maximum empties the list, and the test after it adds the cell itself. Questions of
        // 12, 13, 13 and 9 leave worst at 13 with the second and third cells listed. The anyFound
        // test lets the first found cell set worst whatever its count.
        if (!s.anyFound || r.questions > s.worst) {
            s.anyFound = true;
            s.worst = r.questions;
            s.worstCells.clear();
        }
        if (r.questions == s.worst) {
            s.worstCells.push_back(r.cell);
        }
    }
    // The guard avoids dividing by zero when no cell was found.
    s.mean = found > 0 ? static_cast<double>(total) / found : 0;
    s.varies = questionsVary(sweep);
    // A single sweep's worst case adds nothing to the overall one, so the list stays empty and
    // wordingOf leaves it out.
    if (sweep.sweepWorsts.size() > 1) {
        s.sweepWorsts = sweep.sweepWorsts;
    }
    // One failing condition is enough to make the result unsound: 9999 found cells, or a single
    // miscount among 10000.
    s.sound = found == kCells && s.miscounted == 0 && s.wrongAnswers == 0 && s.ownTrials == 0 &&
              s.worst >= kOptimum;
    return s;
}

} // namespace amulet
