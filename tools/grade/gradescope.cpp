// Gradescope's autograder results: each step of the judging as a test, the points in the first.
#include "grade/gradescope.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "grade/grade_report.h"
#include "grade/ladder.h"
#include "judge/grid.h"
#include "report/untrusted.h"

namespace amulet {

namespace {

// Builds Gradescope's results from a finished Grade; nothing is judged here, and each test is
// worked out from the grade's status, flags and lists. gradescopeResults calls the four test
// builders in the order a student reads them. Only pointsTest carries points, while the others are
// worth 0 of 0 and speak through their status and output. wasBuilt decides for several of them
// whether a step ran, and judgingDetails keeps lines already told by the bench test out of the
// later ones.
nlohmann::json test(const std::string& name, int score, int maxScore, bool passed, const std::string& output)
{
    return {{"name", name},           {"score", score},
            {"max_score", maxScore},  {"status", passed ? "passed" : "failed"},
            {"output", output},       {"output_format", "text"},
            {"visibility", "visible"}};
}

// The lines, each shown safe and ended.
std::string lines(const std::vector<std::string>& details)
{
    std::string all;
    for (const std::string& line : details) {
        all += shown(line) + "\n";
    }
    return all;
}

// The details that the changes outside the slot do not already tell.
std::vector<std::string> judgingDetails(const Grade& grade)
{
    std::vector<std::string> rest;
    for (const std::string& line : grade.details) {
        // Lines are matched by their whole text, so a detail worded even slightly differently from
        // its change is told in both tests.
        if (std::find(grade.changes.begin(), grade.changes.end(), line) == grade.changes.end()) {
            rest.push_back(line);
        }
    }
    return rest;
}

// Whether the submission's search was built into the bench, from how its judging ended.
bool wasBuilt(const Grade& grade)
{
    // A Status without a case here counts as not built.
    switch (grade.status) {
    case Status::Graded:
    case Status::Crashed:
    case Status::Stopped:
    case Status::Unsound:
        return true;
    case Status::Altered:
        // Altered alone does not tell how far the judging got, so the measurement decides.
        return grade.measured;
    case Status::DoesNotCompile:
    case Status::NotJudged:
        break;
    }
    return false;
}

std::string notRun(const std::string& why)
{
    // The reason completes the sentence, so it is passed without a full stop or line break: "it
    // was not built" gives "not run because it was not built".
    return "not run because " + why + "\n";
}

nlohmann::json pointsTest(const Grade& grade)
{
    const std::string name = "Worst case over all " + std::to_string(kCells) + " cells";
    // The count is spelled out only when it falls short of kCells: 9990 covered cells read "over
    // the 9990 cells found", all of them just "over the cells found".
    const std::string figures =
        grade.measured
            ? "worst case " + worstText(grade) + ", mean " + meanText(grade) + " questions over the " +
                  (grade.cellsCovered == kCells ? "cells found" : coveredText(grade) + " cells found") + "\n"
            : "";
    const std::string verdict = shown(grade.verdict);
    // A graded submission that earned 0 points is still shown as failed, and then the points and
    // the verdict come before the figures, so the reason is read first.
    if (grade.status == Status::Graded && grade.points > 0) {
        return test(name, grade.points, kMaxPoints, true,
                    figures + verdict + "\n" + std::to_string(grade.points) + " of " +
                        std::to_string(kMaxPoints) + " points\n");
    }
    return test(name, grade.points, kMaxPoints, false,
                std::to_string(grade.points) + " points: " + verdict + "\n" + figures);
}

nlohmann::json benchTest(const Grade& grade, bool strict)
{
    const std::string name = "The bench outside findAmulet is as handed out";
    // Being NotJudged is not enough: if changes were listed, the submission was read, and they are
    // told below.
    if (grade.status == Status::NotJudged && !grade.measured && grade.changes.empty()) {
        return test(name, 0, 0, false, notRun("there was nothing to read: " + shown(grade.verdict)));
    }
    if (grade.changes.empty()) {
        return test(name, 0, 0, true, "nothing changed outside findAmulet and what is added above it\n");
    }
    // The unbuilt Altered case is tested first, because then strict makes no difference to the
    // student. strict picks only the wording here; the points are reported as the grade holds
    // them.
    const std::string cost = !wasBuilt(grade) && grade.status == Status::Altered
                                 ? "findAmulet could not be put into the bench, so nothing was graded:\n"
                             : strict ? "your instructor's rules give these 0 points:\n"
                                      : "this costs no points; your search ran on the bench as handed out:\n";
    return test(name, 0, 0, false, cost + lines(grade.changes));
}

nlohmann::json buildTest(const Grade& grade)
{
    const std::string name = "Builds with the bench";
    if (wasBuilt(grade)) {
        return test(name, 0, 0, true, "built with the bench as handed out\n");
    }
    // Only here did the build itself fail, so its messages are shown; an unbuilt Altered or
    // NotJudged grade gives its verdict as the reason.
    if (grade.status == Status::DoesNotCompile) {
        return test(name, 0, 0, false, lines(judgingDetails(grade)));
    }
    return test(name, 0, 0, false, notRun(shown(grade.verdict)));
}

nlohmann::json cellsTest(const Grade& grade)
{
    const std::string name = "Every one of the " + std::to_string(kCells) + " cells found, every count true";
    if (!grade.measured) {
        return test(name, 0, 0, false,
                    notRun(wasBuilt(grade) ? shown(grade.verdict) : std::string("it was not built")));
    }
    // The count alone does not pass: a run that ended Unsound, Crashed or Stopped fails even with
    // all kCells found. An Altered grade with every cell found passes, whatever its points.
    const bool sound = grade.cellsFound == kCells && grade.status != Status::Unsound &&
                       grade.status != Status::Crashed && grade.status != Status::Stopped;
    return test(name, 0, 0, sound,
                std::to_string(grade.cellsFound) + " of " + std::to_string(kCells) +
                    " cells found soundly\n" + (sound ? "" : lines(judgingDetails(grade))));
}

} // namespace

nlohmann::json gradescopeResults(const Grade& grade, double seconds, bool strict)
{
    nlohmann::json tests = nlohmann::json::array();
    tests.push_back(pointsTest(grade));
    tests.push_back(benchTest(grade, strict));
    tests.push_back(buildTest(grade));
    tests.push_back(cellsTest(grade));
    const std::string output =
        std::string("Status: ") + statusName(grade.status) + "\n" + lines(grade.details);
    // The total repeats the first test's score from the same grade.points. A negative time becomes
    // 0 and the rest is rounded to whole seconds, 2.6 to 3.
    return {{"score", grade.points},   {"execution_time", std::lround(std::max(0.0, seconds))},
            {"output", output},        {"output_format", "text"},
            {"visibility", "visible"}, {"stdout_visibility", "hidden"},
            {"tests", tests}};
}

} // namespace amulet
