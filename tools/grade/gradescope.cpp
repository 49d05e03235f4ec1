// Gradescope's autograder results: each step of the judging as a test, the points in the last.
#include "grade/gradescope.h"

#include <string>

#include "grade/grade_report.h"
#include "grade/ladder.h"
#include "judge/grid.h"

namespace amulet {

namespace {

nlohmann::json test(const std::string& name, int score, int maxScore, const std::string& output)
{
    return {{"name", name},
            {"score", score},
            {"max_score", maxScore},
            {"output", output},
            {"visibility", "visible"}};
}

std::string lines(const std::vector<std::string>& details)
{
    std::string all;
    for (const std::string& line : details) {
        all += line + "\n";
    }
    return all;
}

std::string passed(bool ok)
{
    return ok ? "passed\n" : "failed\n";
}

} // namespace

nlohmann::json gradescopeResults(const Grade& grade)
{
    const bool altered = grade.status == Status::Altered;
    const bool compiled = grade.measured;
    const bool sound = grade.measured && grade.cellsFound == kCells;
    const std::string details = lines(grade.details);
    nlohmann::json tests = nlohmann::json::array();
    tests.push_back(
        test("The bench outside findAmulet is as handed out", 0, 0, altered ? details : passed(true)));
    tests.push_back(test("Builds with the bench", 0, 0,
                         grade.status == Status::DoesNotCompile ? details : passed(compiled)));
    tests.push_back(test("Every one of the " + std::to_string(kCells) + " cells found, every count true", 0,
                         0,
                         compiled ? std::to_string(grade.cellsFound) + " of " + std::to_string(kCells) +
                                        " cells found soundly\n" + (sound ? "" : details)
                                  : passed(false)));
    tests.push_back(
        test("Worst case over all " + std::to_string(kCells) + " cells", grade.points, kMaxPoints,
             "worst case " + worstText(grade) + ", mean " + meanText(grade) + "\n" + grade.verdict + "\n"));
    const std::string output = std::string("Status: ") + statusName(grade.status) + "\n" + details;
    return {{"score", grade.points}, {"output", output}, {"tests", tests}};
}

} // namespace amulet
