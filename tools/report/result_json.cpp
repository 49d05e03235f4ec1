/*
 * Writes a sweep as JSON text in one pass: a single JsonWriter goes from sweepJson through the
 * helpers, which write each cell value by value, with no nlohmann document of them. Only the
 * problems, the refusals and the variation are built as nlohmann values first and then handed
 * over. Each helper closes just the containers it opened, so its caller can go on with the next
 * member. The names, and which members are left out, must agree with SweepReader, which leaves a
 * field at its default when its member is absent.
 */
#include "report/result_json.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "report/json_writer.h"
#include "report/report.h"
#include "report/summary.h"
#include "report/untrusted.h"

namespace amulet {

namespace {

// The pair is always [row, col]. Callers pass out.key("...") to make it a named member, or the
// bare writer to add it to an open array, as the worst cells do.
void writeCell(JsonWriter& out, Cell cell)
{
    out.openArray().number(cell.row).number(cell.col).close();
}

// Each kind of problem: its count, its first cell and, where the search kept asking after the
// compass refused, the lesson.
nlohmann::json problemsJson(const SweepResult& sweep, const Wording& wording)
{
    nlohmann::json problems = nlohmann::json::array();
    for (const ProblemCount& problem : wording.problems) {
        nlohmann::json json = {{"kind", problem.kind}, {"cells", problem.cells}};
        // One test of the problem's kind serves both searches below, so the first cell and the
        // lesson speak of the same cells.
        const auto has = [&problem](const CellResult& r) { return hasProblem(r, problem.kind); };
        const auto first = std::find_if(sweep.cells.begin(), sweep.cells.end(), has);
        // "first" is left out when no cell has the problem.
        if (first != sweep.cells.end()) {
            json["first"] = {first->cell.row, first->cell.col};
        }
        // One such cell is enough, and the lesson is then given once for the whole kind, not for
        // each cell.
        if (std::any_of(sweep.cells.begin(), sweep.cells.end(),
                        [&has](const CellResult& r) { return has(r) && keptAskingAfterRefusal(r); })) {
            json["lesson"] = kReturnOnRefusal;
        }
        problems.push_back(std::move(json));
    }
    return problems;
}

// The calls that the seal refused, by kind: [{"kind": "file", "words": "opening a file", "times": 1}].
nlohmann::json refusalsJson(const SweepResult& sweep)
{
    nlohmann::json refused = nlohmann::json::array();
    for (const RefusalCount& refusal : refusalsOf(sweep)) {
        // Each inner pair begins with a string, so nlohmann takes the list as an object, not as an
        // array of arrays.
        refused.push_back({{"kind", refusal.kind}, {"times", refusal.times}, {"words", refusal.words}});
    }
    return refused;
}

// When the search's questions vary from run to run, how: the words, each whole sweep's worst case,
// their spread, and the cells replayed and recounted; null when they do not.
nlohmann::json variationJson(const SweepResult& sweep, const Summary& s, const Wording& wording)
{
    if (!s.varies) {
        return nullptr;
    }
    // On an empty range both iterators are end(), which must not be dereferenced; the spread is
    // then null. Worst cases of 14, 13 and 15 give [13, 15].
    const auto [least, most] = std::minmax_element(sweep.sweepWorsts.begin(), sweep.sweepWorsts.end());
    return {{"text", wording.variation},
            {"sweepWorsts", sweep.sweepWorsts},
            {"spread", least == sweep.sweepWorsts.end() ? nlohmann::json() : nlohmann::json({*least, *most})},
            {"replayedAlone", sweep.replayedAlone},
            {"recounted", sweep.recounts.size()}};
}

// The summary, its members in their sorted order, as every member here.
void writeSummary(JsonWriter& out, const SweepResult& sweep, const Summary& s)
{
    // Worded once, so that the headline, the problems, the variation and the worst case all come
    // from the same Wording.
    const Wording wording = wordingOf(s);
    out.openObject();
    // Both branches are spelled as json because a number and a null have no common type. A sound
    // worst of kOptimum + 2 gives 2.
    out.key("aboveOptimum").value(wording.sound ? nlohmann::json(s.worst - kOptimum) : nlohmann::json());
    out.key("comparedWithOptimum").boolean(wording.sound);
    out.key("crashed").number(count(s, Outcome::Crashed));
    out.key("found").number(count(s, Outcome::Found));
    out.key("headline").text(capitalized(wording.headline));
    out.key("mean").value(s.anyFound ? nlohmann::json(s.mean) : nlohmann::json());
    out.key("miscounted").number(s.miscounted);
    out.key("not found").number(count(s, Outcome::NotFound));
    out.key("optimum").number(kOptimum);
    out.key("ownTrials").number(s.ownTrials);
    out.key("problems").value(problemsJson(sweep, wording));
    out.key("refused").value(refusalsJson(sweep));
    out.key("sound").boolean(s.sound);
    out.key("stopped").number(count(s, Outcome::Stopped));
    out.key("untried").number(count(s, Outcome::Untried));
    out.key("variation").value(variationJson(sweep, s, wording));
    out.key("varies").boolean(s.varies);
    out.key("worst").value(s.anyFound ? nlohmann::json(s.worst) : nlohmann::json());
    out.key("worstCase").text(capitalized(wording.worst));
    // The array is written even when no cell was found, and is then empty, whereas "worst" and
    // "mean" become null.
    out.key("worstCells").openArray();
    if (s.anyFound) {
        for (const Cell cell : s.worstCells) {
            writeCell(out, cell);
        }
    }
    out.close();
    out.key("worstOver").number(count(s, Outcome::Found));
    out.key("wrongAnswers").number(s.wrongAnswers);
    out.close();
}

// One cell as an object. The position, outcome, questions, refused and foundAt are always there;
// the other members appear only when they have something to tell, which keeps ten thousand cells
// short.
void writeCellResult(JsonWriter& out, const CellResult& r)
{
    out.openObject();
    if (r.brokeChannel) {
        out.key("brokeChannel").boolean(true);
    }
    // The line has a meaning only with its assertion, so the two are written together or not at
    // all. The text goes through shown first, so a reader gets that form back and not the raw
    // field.
    if (!r.assertion.empty()) {
        out.key("assertLine").number(r.assertLine);
        out.key("assertion").text(shown(r.assertion));
    }
    out.key("col").number(r.cell.col);
    if (!r.exception.empty()) {
        out.key("exception").text(shown(r.exception));
    }
    // The exit status is given only for a crash that neither a signal nor an exception explains.
    if (r.signal == 0 && r.outcome == Outcome::Crashed && r.exception.empty()) {
        out.key("exitStatus").number(r.exitStatus);
    }
    if (!r.forbiddenCall.empty()) {
        out.key("forbiddenCall").text(r.forbiddenCall);
    }
    out.key("foundAt").number(r.foundAt);
    // There is no "asked" member: the presence of "lastQuestion" stands for it, and the reader
    // sets the flag from that.
    if (r.asked) {
        writeCell(out.key("lastQuestion"), r.lastQuestion);
    }
    if (r.limitMet != LimitMet::None) {
        out.key("limit").text(limitName(r.limitMet)); // which stopped the trial
    }
    out.key("outcome").text(outcomeName(r.outcome));
    if (r.outOfMemoryMiB > 0) {
        out.key("outOfMemoryMiB").number(r.outOfMemoryMiB);
    }
    if (r.ownTrial) {
        out.key("ownTrial").boolean(true);
    }
    out.key("questions").number(r.questions);
    if (!r.refusal.empty()) {
        out.key("refusal").text(r.refusal);
    }
    out.key("refused").number(r.refused);
    if (!r.refusedCall.empty()) {
        out.key("refusedCall").text(r.refusedCall);
    }
    if (!r.refusedCalls.empty()) {
        out.key("refusedCalls").openArray();
        for (const RefusedCall& call : r.refusedCalls) {
            out.openObject().key("call").text(call.call).key("kind").text(call.kind).key("times").number(
                call.times);
            out.close();
        }
        out.close();
    }
    // Presence carries r.returned, so a reported 0 is still written and differs from no report at
    // all.
    if (r.returned) {
        out.key("reported").number(r.reported);
    }
    out.key("row").number(r.cell.row);
    if (r.signal != 0) {
        // By name, since signal numbers differ between systems; signalNumber turns it back into
        // the reading system's number.
        out.key("signal").text(signalName(r.signal));
    }
    // Rounded to the millisecond, and left out when that gives nothing: 0.0004 s is dropped, and
    // 0.0126 s is written as 0.013.
    if (constexpr double kMilliseconds = 1000; std::round(r.waited * kMilliseconds) > 0) {
        out.key("waited").value(std::round(r.waited * kMilliseconds) /
                                kMilliseconds); // seconds, of its own accord
    }
    if (r.wrong) {
        const WrongAnswer& w = r.wrongAnswer;
        out.key("wrongAnswer").openObject();
        out.key("answer").number(w.answer);
        writeCell(out.key("asked"), w.asked);
        out.key("expected").number(w.expected);
        out.key("question").number(w.question);
        out.close();
    }
    out.close();
}

} // namespace

// The time limit comes after the cells, so a reader that streams can't count on it while it takes
// them in.
std::string sweepJson(const SweepResult& sweep, int indent)
{
    JsonWriter out(indent);
    out.openObject();
    out.key("cells").openArray();
    for (const CellResult& r : sweep.cells) {
        writeCellResult(out, r);
    }
    out.close();
    out.key("recounts").openArray();
    for (const Recount& recount : sweep.recounts) {
        out.openObject().key("alone").number(recount.alone);
        writeCell(out.key("cell"), recount.cell);
        out.key("inSweep").number(recount.inSweep).close();
    }
    out.close();
    out.key("replayedAlone").number(sweep.replayedAlone);
    // The summary is worked out from the sweep here, at writing time; it is not a stored part of
    // the result.
    writeSummary(out.key("summary"), sweep, summarize(sweep));
    out.key("sweepWorsts").openArray();
    for (const int worst : sweep.sweepWorsts) {
        out.number(worst);
    }
    out.close();
    out.key("timeLimitSeconds").value(sweep.timeLimitSeconds);
    out.close();
    return out.str();
}

} // namespace amulet
