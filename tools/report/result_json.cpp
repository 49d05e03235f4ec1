#include "report/result_json.h"

#include <algorithm>
#include <array>
#include <csignal>
#include <cstring>
#include <string>

#include "report/summary.h"
#include "report/untrusted.h"

namespace amulet {

namespace {

constexpr std::array<Outcome, 5> kOutcomes = {Outcome::Found, Outcome::NotFound, Outcome::Crashed,
                                              Outcome::Stopped, Outcome::Untried};

nlohmann::json cellJson(Cell cell)
{
    return nlohmann::json::array({cell.row, cell.col});
}

Cell cellFrom(const nlohmann::json& json)
{
    return {json.at(0).get<int>(), json.at(1).get<int>()};
}

// "SIGSEGV" for SIGSEGV: the name a user looks up, where strsignal gives a sentence.
std::string signalName(int signal)
{
    const char* abbrev = sigabbrev_np(signal);
    return abbrev != nullptr ? std::string("SIG") + abbrev : "signal " + std::to_string(signal);
}

int signalNumber(const std::string& name)
{
    for (int signal = 1; signal < NSIG; ++signal) {
        if (signalName(signal) == name) {
            return signal;
        }
    }
    return 0;
}

// Each kind of problem: its count, its first cell and, where the search kept asking after the
// compass refused, the lesson.
nlohmann::json problemsJson(const SweepResult& sweep, const Wording& wording)
{
    nlohmann::json problems = nlohmann::json::array();
    for (const ProblemCount& problem : wording.problems) {
        nlohmann::json json = {{"kind", problem.kind}, {"cells", problem.cells}};
        const auto has = [&problem](const CellResult& r) { return hasProblem(r, problem.kind); };
        const auto first = std::find_if(sweep.cells.begin(), sweep.cells.end(), has);
        if (first != sweep.cells.end()) {
            json["first"] = cellJson(first->cell);
        }
        if (std::any_of(sweep.cells.begin(), sweep.cells.end(),
                        [&has](const CellResult& r) { return has(r) && keptAskingAfterRefusal(r); })) {
            json["lesson"] = kReturnOnRefusal;
        }
        problems.push_back(std::move(json));
    }
    return problems;
}

nlohmann::json summaryJson(const SweepResult& sweep, const Summary& s)
{
    nlohmann::json json = {{"worst", nullptr}, {"mean", nullptr}, {"worstCells", nlohmann::json::array()}};
    if (s.anyFound) {
        json["worst"] = s.worst;
        json["mean"] = s.mean;
        for (const Cell cell : s.worstCells) {
            json["worstCells"].push_back(cellJson(cell));
        }
    }
    for (const Outcome outcome : kOutcomes) {
        json[outcomeName(outcome)] = count(s, outcome);
    }
    json["miscounted"] = s.miscounted;
    json["wrongAnswers"] = s.wrongAnswers;
    json["ownTrials"] = s.ownTrials;
    json["optimum"] = kOptimum;
    json["sound"] = s.sound;
    const Wording wording = wordingOf(s);
    json["headline"] = capitalized(wording.headline);
    json["worstCase"] = capitalized(wording.worst);
    json["worstOver"] = count(s, Outcome::Found);
    json["comparedWithOptimum"] = wording.sound;
    json["aboveOptimum"] = wording.sound ? nlohmann::json(s.worst - kOptimum) : nlohmann::json(nullptr);
    json["problems"] = problemsJson(sweep, wording);
    return json;
}

nlohmann::json cellResultJson(const CellResult& r)
{
    nlohmann::json json = {
        {"row", r.cell.row},        {"col", r.cell.col},    {"outcome", outcomeName(r.outcome)},
        {"questions", r.questions}, {"refused", r.refused}, {"foundAt", r.foundAt}};
    if (r.returned) {
        json["reported"] = r.reported;
    }
    if (r.asked) {
        json["lastQuestion"] = cellJson(r.lastQuestion);
    }
    if (r.ownTrial) {
        json["ownTrial"] = true;
    }
    if (r.wrong) {
        const WrongAnswer& w = r.wrongAnswer;
        json["wrongAnswer"] = {{"question", w.question},
                               {"asked", cellJson(w.asked)},
                               {"answer", w.answer},
                               {"expected", w.expected}};
    }
    if (r.signal != 0) {
        json["signal"] = signalName(r.signal);
    } else if (r.outcome == Outcome::Crashed && r.exception.empty()) {
        json["exitStatus"] = r.exitStatus;
    }
    if (!r.exception.empty()) {
        json["exception"] = shown(r.exception);
    }
    if (!r.forbiddenCall.empty()) {
        json["forbiddenCall"] = r.forbiddenCall;
    }
    if (!r.refusal.empty()) {
        json["refusal"] = r.refusal;
    }
    if (!r.refusedCall.empty()) {
        json["refusedCall"] = r.refusedCall;
    }
    if (r.brokeChannel) {
        json["brokeChannel"] = true;
    }
    if (r.limitMet != LimitMet::None) {
        json["limit"] = r.limitMet == LimitMet::Wall ? "wall" : "cpu"; // which stopped the trial
    }
    return json;
}

CellResult cellResultFrom(const nlohmann::json& json)
{
    CellResult r;
    r.cell = {json.at("row").get<int>(), json.at("col").get<int>()};
    const std::string outcome = json.at("outcome").get<std::string>();
    const auto* named = std::find_if(kOutcomes.begin(), kOutcomes.end(),
                                     [&outcome](Outcome o) { return outcome == outcomeName(o); });
    if (named == kOutcomes.end()) {
        throw nlohmann::json::other_error::create(501, "unknown outcome " + outcome, &json);
    }
    r.outcome = *named;
    r.questions = json.at("questions").get<int>();
    r.refused = json.at("refused").get<int>();
    r.foundAt = json.value("foundAt", 0);
    r.returned = json.contains("reported");
    r.reported = json.value("reported", 0);
    r.asked = json.contains("lastQuestion");
    if (r.asked) {
        r.lastQuestion = cellFrom(json.at("lastQuestion"));
    }
    r.ownTrial = json.value("ownTrial", false);
    r.wrong = json.contains("wrongAnswer");
    if (r.wrong) {
        const nlohmann::json& w = json.at("wrongAnswer");
        r.wrongAnswer = {w.at("question").get<int>(), cellFrom(w.at("asked")), w.at("answer").get<int>(),
                         w.at("expected").get<int>()};
    }
    r.signal = json.contains("signal") ? signalNumber(json.at("signal").get<std::string>()) : 0;
    r.exitStatus = json.value("exitStatus", 0);
    r.exception = json.value("exception", std::string());
    r.forbiddenCall = json.value("forbiddenCall", std::string());
    r.refusal = json.value("refusal", std::string());
    r.refusedCall = json.value("refusedCall", std::string());
    r.brokeChannel = json.value("brokeChannel", false);
    const std::string limit = json.value("limit", std::string());
    r.limitMet = limit == "wall" ? LimitMet::Wall : limit == "cpu" ? LimitMet::Cpu : LimitMet::None;
    return r;
}

} // namespace

nlohmann::json toJson(const SweepResult& sweep)
{
    nlohmann::json cells = nlohmann::json::array();
    for (const CellResult& r : sweep.cells) {
        cells.push_back(cellResultJson(r));
    }
    nlohmann::json recounts = nlohmann::json::array();
    for (const Recount& recount : sweep.recounts) {
        recounts.push_back(
            {{"cell", cellJson(recount.cell)}, {"inSweep", recount.inSweep}, {"alone", recount.alone}});
    }
    return {{"timeLimitSeconds", sweep.timeLimitSeconds},
            {"summary", summaryJson(sweep, summarize(sweep))},
            {"replayedAlone", sweep.replayedAlone},
            {"recounts", std::move(recounts)},
            {"cells", std::move(cells)}};
}

SweepResult sweepFromJson(const nlohmann::json& json)
{
    SweepResult sweep;
    sweep.timeLimitSeconds = json.at("timeLimitSeconds").get<double>();
    sweep.replayedAlone = json.value("replayedAlone", 0);
    for (const nlohmann::json& recount : json.value("recounts", nlohmann::json::array())) {
        sweep.recounts.push_back(
            {cellFrom(recount.at("cell")), recount.at("inSweep").get<int>(), recount.at("alone").get<int>()});
    }
    for (const nlohmann::json& cell : json.at("cells")) {
        sweep.cells.push_back(cellResultFrom(cell));
    }
    return sweep;
}

} // namespace amulet
