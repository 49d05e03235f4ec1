// Gradescope's autograder results: each step of the judging as a test, the points in the first.
#include "grade/gradescope.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "grade/grade_report.h"
#include "grade/ladder.h"
#include "judge/grid.h"
#include "report/summary.h"
#include "report/untrusted.h"

namespace amulet {

namespace {

// Text that Markdown would read as markup, its markup characters escaped.
std::string markdownEscaped(const std::string& text)
{
    // The backslash is in the set itself, so one already in the text is doubled and cannot cancel
    // the escape put after it: a_b becomes a\_b, and a\_b becomes a\\\_b. The set is ASCII only,
    // so the bytes of a multi-byte UTF-8 character pass unchanged.
    static constexpr std::string_view kMarkup = "\\`*_{}[]<>()#+-.!|~";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (kMarkup.find(c) != std::string_view::npos) {
            out += '\\';
        }
        out += c;
    }
    return out;
}

// Builds one entry of the "tests" array. The status is set from passed rather than left to the
// score, because most steps are 0 of 0. The output is declared as plain text, so callers pass it
// through shown() but do not escape Markdown.
nlohmann::json test(const std::string& name, int score, int maxScore, bool passed, const std::string& output)
{
    // nlohmann::json turns a braced list into an object only when every element is a pair that
    // starts with a string; an element of another shape would make the whole an array.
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
        // The match is on the whole raw string, so a detail worded even slightly differently from
        // its change is kept. benchTest() lists the changes themselves.
        if (std::find(grade.changes.begin(), grade.changes.end(), line) == grade.changes.end()) {
            rest.push_back(line);
        }
    }
    return rest;
}

// Whether the submission's search was built into the bench, from how its judging ended.
bool wasBuilt(const Grade& grade)
{
    switch (grade.status) {
    case Status::Graded:
    case Status::Crashed:
    case Status::Stopped:
    case Status::RanOut:
    case Status::Miscounted:
    case Status::OwnTrial:
        return true;
    case Status::Altered:
        // An altered submission may or may not have reached the bench; figures exist only if it
        // ran, so measured decides.
        return grade.measured;
    case Status::DoesNotCompile:
    case Status::NotJudged:
        break;
    }
    return false;
}

// The reason goes in as it stands, as the end of a sentence, so callers put a submission's text
// through shown() first.
std::string notRun(const std::string& why)
{
    return "not run because " + why + "\n";
}

// What the figures are over, in words: "over all 10000 cells", "over the 45 cells found before it
// went wrong", with the sweeps when there were several.
std::string sweptText(const Grade& grade)
{
    const std::string over = grade.cellsCovered == kCells
                                 ? "over all " + std::to_string(kCells) + " cells"
                                 : "over the " + coveredText(grade) + " cells found before it went wrong";
    // A single sweep adds nothing here, since its worst case is already the figure given.
    return grade.sweepWorsts.size() > 1 ? over + ", the worst of " + sweepsText(grade.sweepWorsts) : over;
}

// "worst case 7 questions, at (0, 1), mean 5.20, over all 10000 cells".
std::string figuresText(const Grade& grade)
{
    if (!grade.measured) {
        return "";
    }
    // Without a found cell worstText() gives "-", so this must come before the sentence built from
    // the numbers.
    if (!grade.anyFound) {
        return "no cell was found";
    }
    return "worst case " + worstText(grade) + " questions" +
           (grade.worstCell ? ", at " + cellText(*grade.worstCell) : "") + ", mean " + meanText(grade) +
           ", " + sweptText(grade);
}

// This is the only test with a maximum above 0, so the tests' scores add up to the total that
// gradescopeResults() reports.
nlohmann::json pointsTest(const Grade& grade)
{
    const std::string name = "Worst case over all " + std::to_string(kCells) + " cells";
    const std::string figures = grade.measured ? figuresText(grade) + "\n" : "";
    const std::string verdict = shown(grade.verdict);
    // A graded search that earned 0 points takes the second return and shows as failed, with the
    // points and verdict ahead of the figures.
    if (grade.status == Status::Graded && grade.points > 0) {
        return test(name, grade.points, kMaxPoints, true,
                    figures + verdict + "\n" + std::to_string(grade.points) + " of " +
                        std::to_string(kMaxPoints) + " points\n");
    }
    return test(name, grade.points, kMaxPoints, false,
                std::to_string(grade.points) + " points: " + verdict + "\n" + figures);
}

// The lesson for a status, in a line: what the student should do, in amulet-exhaustive's words.
std::string lessonFor(const Grade& grade)
{
    switch (grade.status) {
    case Status::Graded:
        return grade.points == kMaxPoints ? "Your search reaches the proven optimum."
                                          : "Your worst cell takes the most questions: trace it to see "
                                            "where they go, and bring the worst case down.";
    case Status::Altered:
        return capitalized(kBenchLesson) + ".";
    case Status::DoesNotCompile:
        return "Fix the first error above; the handout's check builds your file the same way.";
    case Status::Crashed:
        return capitalized(kCrashLesson) + ".";
    case Status::Stopped:
        return capitalized(kReturnOnRefusal) + ".";
    case Status::RanOut:
        return capitalized(kBudgetLesson) + ": find the amulet within them.";
    case Status::Miscounted:
        return capitalized(kCountLesson) + ".";
    case Status::OwnTrial:
        return capitalized(kOwnTrialLesson) + ".";
    case Status::NotJudged:
        break;
    }
    return "Your submission could not be judged; ask your instructor.";
}

// The command that traces the search at a cell, as the student runs it from the handout's folder.
std::string traceCommand(Cell cell)
{
    return "build/amulet-exhaustive --cell " + std::to_string(cell.row) + " " + std::to_string(cell.col) +
           " --trace";
}

// The top-level summary, in Markdown: the status and points, the verdict, the worst case with its
// cell, what else the row says, the lesson, and the command that reproduces it.
std::string summaryMarkdown(const Grade& grade)
{
    std::string text = "## Status: " + std::string(statusName(grade.status)) + ", " +
                       std::to_string(grade.points) + " of " + std::to_string(kMaxPoints) + " points\n\n";
    // Escaping comes after shown(), so that markup characters in what shown() returns are escaped
    // too.
    text += "**" + markdownEscaped(shown(grade.verdict)) + "**\n\n";
    if (grade.measured) {
        text += capitalized(figuresText(grade)) + ".\n\n";
    }
    std::vector<std::string> details = judgingDetails(grade);
    // The verdict is already printed in bold above. It is removed while the details are still raw,
    // because after allShown() the texts might no longer be equal to it.
    details.erase(std::remove(details.begin(), details.end(), grade.verdict), details.end());
    for (const std::string& line : allShown(details)) {
        text += "- " + markdownEscaped(line) + "\n";
    }
    for (const std::string& line : rowNotes(grade)) {
        text += "- " + markdownEscaped(line) + "\n";
    }
    // The blank line ends the bullet list; without it Markdown would read the lesson as part of
    // the last bullet. With no bullets, the text already ends in a blank line.
    text += (details.empty() && rowNotes(grade).empty() ? "" : "\n") + lessonFor(grade) + "\n";
    // A graded search is traced at its worst cell, any other at the cell where it went wrong. With
    // neither, no command is shown.
    const std::optional<Cell> cell = grade.status == Status::Graded ? grade.worstCell : grade.problemCell;
    if (cell) {
        text += "\nTo see it at " + cellText(*cell) + ":\n\n```\n" + traceCommand(*cell) + "\n```\n";
    }
    return text;
}

nlohmann::json benchTest(const Grade& grade, bool strict)
{
    const std::string name = "The bench outside findAmulet is as handed out";
    // This must precede the check for no changes: when nothing was read, an empty list does not
    // mean that the bench is intact.
    if (grade.status == Status::NotJudged && !grade.measured && grade.changes.empty()) {
        return test(name, 0, 0, false, notRun("there was nothing to read: " + shown(grade.verdict)));
    }
    if (grade.changes.empty()) {
        return test(name, 0, 0, true, "nothing changed outside findAmulet and what is added above it\n");
    }
    // Here not built and Altered together mean Altered without figures. Otherwise strict picks the
    // wording only; the test stays 0 of 0, and any lost points show in pointsTest().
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
    if (grade.status == Status::DoesNotCompile) {
        return test(name, 0, 0, false, lines(judgingDetails(grade)));
    }
    // Reached by NotJudged, and by Altered without figures.
    return test(name, 0, 0, false, notRun(shown(grade.verdict)));
}

nlohmann::json cellsTest(const Grade& grade)
{
    const std::string name = "Every one of the " + std::to_string(kCells) + " cells found, every count true";
    if (!grade.measured) {
        // If the search was built, the verdict explains the lack of figures; if not, buildTest()
        // has already given the reason.
        return test(name, 0, 0, false,
                    notRun(wasBuilt(grade) ? shown(grade.verdict) : std::string("it was not built")));
    }
    // Both counts must be full: 10000 cells found with fewer covered still fails, and the details
    // are then listed.
    const bool sound = grade.cellsFound == kCells && grade.cellsCovered == kCells;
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
    constexpr double kTenths = 10;
    // Rounds to a tenth of a second: 12.34 becomes 123.4, then 123, then 12.3. A negative time
    // counts as 0.
    const double tenths = std::round(std::max(0.0, seconds) * kTenths) / kTenths;
    // The top-level output is Markdown, unlike the tests' plain text, which is why only
    // summaryMarkdown() escapes.
    return {{"score", grade.points}, {"execution_time", tenths}, {"output", summaryMarkdown(grade)},
            {"output_format", "md"}, {"visibility", "visible"},  {"stdout_visibility", "hidden"},
            {"tests", tests}};
}

} // namespace amulet
