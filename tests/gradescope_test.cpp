// amulet-grade --gradescope: results.json in the shape that Gradescope's autograder reads, for a
// graded, an altered and a non-compiling submission; and the grader's command line.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "class_files.h"
#include "grade/gradescope.h"
#include "process.h"

namespace {

using classfiles::fixture;
using classfiles::pristine;
using classfiles::withBody;

// One row of the end-to-end suite. source is the whole text of a main.cpp. statuses and notRun run
// parallel to the "tests" array of results.json, so each needs one entry per test, in the order
// the grader writes them.
struct GradescopeCase {
    std::string name;
    std::string source;
    int score;
    std::string status;
    std::vector<std::string> statuses; // of the tests: points, bench as handed out, builds, every cell
    std::vector<bool> notRun;          // the tests that could not run, and say so
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// GradescopeCase. A failure then names the case instead of dumping the struct's bytes.
void PrintTo(const GradescopeCase& c, std::ostream* os)
{
    *os << c.name;
}

// The type is tested first because get<std::string>() throws on anything but a string. A number or
// a null therefore gives false, which the caller reports as a failed expectation.
bool isOneOf(const nlohmann::json& value, const std::vector<std::string>& allowed)
{
    return value.is_string() &&
           std::find(allowed.begin(), allowed.end(), value.get<std::string>()) != allowed.end();
}

// Checks results.json against Gradescope's contract: every key one that it reads, every value of
// the type and among the values it allows; and, as this grader promises, an execution time, the
// visibility of standard output and a status on every test.
void expectGradescopeContract(const nlohmann::json& results)
{
    const std::vector<std::string> visibilities = {"hidden", "after_due_date", "after_published", "visible"};
    const std::vector<std::string> formats = {"text", "html", "simple_format", "md", "ansi"};
    // Both key lists are closed: a key that the grader starts to write fails the check until it is
    // added here.
    const std::vector<std::string> topKeys = {"score",         "execution_time", "output",
                                              "output_format", "visibility",     "stdout_visibility",
                                              "extra_data",    "tests",          "leaderboard"};
    const std::vector<std::string> testKeys = {"name",   "score",         "max_score",   "status",
                                               "output", "output_format", "name_format", "number",
                                               "tags",   "visibility",    "extra_data"};
    // An ASSERT_ in a helper returns from the helper alone, and the calling test goes on. If it
    // then reads a key that is absent, at() throws and GoogleTest reports that as a failure as
    // well.
    ASSERT_TRUE(results.is_object()) << results.dump(2);
    for (const auto& [key, value] : results.items()) {
        EXPECT_TRUE(isOneOf(key, topKeys)) << key;
    }
    // at() throws when the key is absent, so the fields read with it are required. Those read with
    // value() are optional: a missing output_format counts as "text" and a missing visibility as
    // "visible", which both pass.
    EXPECT_TRUE(results.at("score").is_number());
    EXPECT_TRUE(results.at("execution_time").is_number());
    EXPECT_GE(results.at("execution_time").get<double>(), 0);
    EXPECT_TRUE(results.at("output").is_string());
    EXPECT_TRUE(isOneOf(results.value("output_format", "text"), formats));
    EXPECT_TRUE(isOneOf(results.value("visibility", "visible"), visibilities));
    EXPECT_TRUE(isOneOf(results.at("stdout_visibility"), visibilities));
    ASSERT_TRUE(results.at("tests").is_array());
    // Without this check an empty array would pass, since the loop below would have nothing to
    // examine.
    ASSERT_FALSE(results.at("tests").empty());
    for (const nlohmann::json& test : results.at("tests")) {
        for (const auto& [key, value] : test.items()) {
            EXPECT_TRUE(isOneOf(key, testKeys)) << key << " in " << test.dump();
        }
        EXPECT_TRUE(test.at("name").is_string()) << test.dump();
        EXPECT_TRUE(test.at("output").is_string()) << test.dump();
        EXPECT_FALSE(test.at("output").get<std::string>().empty()) << test.dump();
        EXPECT_TRUE(test.at("score").is_number()) << test.dump();
        EXPECT_TRUE(test.at("max_score").is_number()) << test.dump();
        // A test may not score above its own maximum, so extra credit is ruled out.
        EXPECT_LE(test.at("score").get<double>(), test.at("max_score").get<double>()) << test.dump();
        EXPECT_TRUE(isOneOf(test.at("status"), {"passed", "failed"})) << test.dump();
        EXPECT_TRUE(isOneOf(test.value("output_format", "text"), formats)) << test.dump();
        EXPECT_TRUE(isOneOf(test.value("visibility", "visible"), visibilities)) << test.dump();
    }
}

class Gradescope : public ::testing::TestWithParam<GradescopeCase> {};

TEST_P(Gradescope, WritesResultsInTheAutogradersShape)
{
    const ScratchDir dir;
    const std::string file = classfiles::put(dir, "submission/main.cpp", GetParam().source);
    // The results' directory does not exist yet: the grader makes it.
    const std::string results = dir.path() + "/results/of/one";
    const Outcome outcome = run({AMULET_GRADE_BIN, "--gradescope", results, dir.path() + "/submission"}, {});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    const nlohmann::json json = nlohmann::json::parse(contentsOf(results + "/results.json"));
    expectGradescopeContract(json);
    EXPECT_EQ(json.at("score").get<int>(), GetParam().score);
    // The status may stand anywhere in the output, as in "## Status: graded, 100 of 100 points".
    // GradescopeSummary checks the exact heading and its place.
    EXPECT_NE(json.at("output").get<std::string>().find("Status: " + GetParam().status), std::string::npos)
        << json.dump(2);
    // The total must equal the sum over the tests, and the maxima must add up to 100. As the first
    // test alone has a maximum of 100, those of the others must add up to 0: they inform through
    // their status and carry no points.
    int sum = 0;
    int max = 0;
    std::vector<std::string> statuses;
    std::vector<bool> notRun;
    for (const nlohmann::json& test : json.at("tests")) {
        EXPECT_EQ(test.at("visibility"), "visible");
        sum += test.at("score").get<int>();
        max += test.at("max_score").get<int>();
        statuses.push_back(test.at("status").get<std::string>());
        // rfind with position 0 can match only at the very start, so it serves as a prefix test: 0
        // when the output begins with the phrase, npos otherwise.
        notRun.push_back(test.at("output").get<std::string>().rfind("not run because ", 0) == 0);
    }
    EXPECT_EQ(sum, json.at("score").get<int>());
    EXPECT_EQ(max, 100);
    // Comparing whole vectors also pins the number of tests and their order, not just the single
    // values.
    EXPECT_EQ(statuses, GetParam().statuses) << json.dump(2);
    EXPECT_EQ(notRun, GetParam().notRun) << json.dump(2);
    // The test the student sees first holds the points, and says why when there are none.
    const nlohmann::json& first = json.at("tests").at(0);
    EXPECT_EQ(first.at("max_score"), 100);
    // The bare prefix with its newline is 11 characters long, so the output must be longer than
    // that: "0 points: " with no reason after it fails.
    if (GetParam().score == 0) {
        EXPECT_EQ(first.at("output").get<std::string>().rfind("0 points: ", 0), 0U) << first.dump(2);
        EXPECT_GT(first.at("output").get<std::string>().size(), std::string("0 points: \n").size());
    }
}

// The rows differ in how far grading gets. A line added to main fails only the second test and
// keeps the 100 points, while a changed signature of findAmulet costs them all and leaves the last
// two tests not run. Code that does not compile fails the build test, so only the cells are not
// run; a crash passes the build and fails in the cells. The name becomes part of the test's name,
// so it must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Submissions, Gradescope,
    ::testing::Values(
        GradescopeCase{"Graded",
                       withBody(pristine(), "findAmulet", fixture("optimal_search.inc")),
                       100,
                       "graded",
                       {"passed", "passed", "passed", "passed"},
                       {false, false, false, false}},
        GradescopeCase{"ChangedOutsideTheSlot",
                       classfiles::intoBody(withBody(pristine(), "findAmulet", fixture("optimal_search.inc")),
                                            "main", "std::srand(1);"),
                       100,
                       "graded",
                       {"passed", "failed", "passed", "passed"},
                       {false, false, false, false}},
        GradescopeCase{"Altered",
                       classfiles::replaced(withBody(pristine(), "findAmulet", fixture("optimal_search.inc")),
                                            "int findAmulet(", "int findAmulet(int extra, "),
                       0,
                       "altered",
                       {"failed", "passed", "failed", "failed"},
                       {false, false, true, true}},
        GradescopeCase{"DoesNotCompile",
                       withBody(pristine(), "findAmulet", fixture("submissions/does_not_compile.inc")),
                       0,
                       "does not compile",
                       {"failed", "passed", "failed", "failed"},
                       {false, false, false, true}},
        GradescopeCase{"Crashed",
                       withBody(pristine(), "findAmulet", fixture("submissions/crashes_at_one_cell.inc")),
                       0,
                       "crashed",
                       {"failed", "passed", "passed", "failed"},
                       {false, false, false, false}}),
    [](const ::testing::TestParamInfo<GradescopeCase>& test) { return test.param.name; });

// What the student reads first, for each status: the status and points, the verdict, the worst
// case with its cell (over what was swept), the lesson, and the command that shows the cell.
struct Summary {
    // A plain pointer suffices because the rows below pass string literals, which live as long as
    // the program.
    const char* name;
    amulet::Status status;
    // Fragments that must each occur somewhere in the output, in any order. Rewording the
    // student's text means changing them too.
    std::vector<std::string> says;
};

void PrintTo(const Summary& s, std::ostream* os)
{
    *os << s.name;
}

class GradescopeSummary : public ::testing::TestWithParam<Summary> {};

TEST_P(GradescopeSummary, SaysWhatTheStudentNeedsInMarkdown)
{
    // The Grade is filled in by hand and given straight to gradescopeResults, so each status can
    // be checked without building or running a submission.
    amulet::Grade grade;
    grade.status = GetParam().status;
    // For these three statuses no search was measured, so the grade gets neither the measured
    // flags nor, further down, a problem cell.
    const bool measured = grade.status != amulet::Status::DoesNotCompile &&
                          grade.status != amulet::Status::Altered &&
                          grade.status != amulet::Status::NotJudged;
    // The figures below are set for every status, even where the two flags are false. Only the
    // status and the flags then tell that they mean nothing.
    grade.measured = grade.anyFound = measured;
    grade.worst = 9;
    grade.mean = 5.25;
    grade.worstCell = amulet::Cell{3, 4};
    // A graded search covers all 10000 cells and a failed one stops short. The Crashed row looks
    // for this same 3969 in its sentence, so the two must change together.
    grade.cellsCovered = grade.status == amulet::Status::Graded ? 10000 : 3969;
    grade.cellsFound = grade.cellsCovered;
    grade.points = grade.status == amulet::Status::Graded ? 85 : 0;
    grade.verdict =
        grade.status == amulet::Status::Graded ? "Very good" : "what went wrong, at its first cell";
    // The verdict is deliberately present twice in the grade, as verdict and as a detail. The
    // count further down demands that the output shows it once, so the writer has to drop the
    // repeat.
    grade.details = {grade.verdict};
    // A failed run points the student to the problem cell, a graded one to the worst cell. Hence
    // the Graded row expects "--cell 3 4" and the Crashed row "--cell 99 99", although worstCell
    // is (3, 4) in both.
    if (measured && grade.status != amulet::Status::Graded) {
        grade.problemCell = amulet::Cell{99, 99};
    }
    const nlohmann::json results = amulet::gradescopeResults(grade, 0.55, false);
    expectGradescopeContract(results);
    EXPECT_EQ(results.at("output_format"), "md");
    // The time is rounded to one decimal place: 0.55 seconds go in and 0.6 must come out.
    EXPECT_DOUBLE_EQ(results.at("execution_time").get<double>(), 0.6);
    const std::string output = results.at("output").get<std::string>();
    // Position 0 ties the heading to the start of the output. For the Graded row it reads "##
    // Status: graded, 85 of 100 points" and a newline; for the rows of other statuses the points
    // are 0.
    EXPECT_EQ(output.rfind("## Status: " + std::string(amulet::statusName(grade.status)) + ", " +
                               std::to_string(grade.points) + " of 100 points\n",
                           0),
              0U)
        << output;
    EXPECT_EQ(occurrences(output, grade.verdict), 1U) << output;
    for (const std::string& said : GetParam().says) {
        EXPECT_TRUE(output.find(said) != std::string::npos) << said << "\nin\n" << output;
    }
    // The word must not reach the student, whatever the status.
    EXPECT_EQ(output.find("optimum"), std::string::npos) << output;
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, GradescopeSummary,
    ::testing::Values(
        Summary{"Graded",
                amulet::Status::Graded,
                {"Worst case 9 questions, at (3, 4), mean 5.25, over all 10000 cells.",
                 "trace it to see where they go", "build/amulet-exhaustive --cell 3 4 --trace"}},
        Summary{"Altered",
                amulet::Status::Altered,
                {"The compass is the bench's: change nothing outside findAmulet"}},
        Summary{"DoesNotCompile", amulet::Status::DoesNotCompile, {"Fix the first error above"}},
        Summary{"Crashed",
                amulet::Status::Crashed,
                {"over the 3969 cells found before it went wrong", "replay its first cell",
                 "To see it at (99, 99):", "amulet-exhaustive --cell 99 99 --trace"}},
        Summary{"Stopped", amulet::Status::Stopped, {"A search must return once the compass answers -1"}},
        Summary{"RanOut", amulet::Status::RanOut, {"the 10,000th is refused", "--cell 99 99 --trace"}},
        Summary{"Miscounted",
                amulet::Status::Miscounted,
                {"Count every question, a repeated one too, and return that count"}},
        Summary{"ResetTheCompass", amulet::Status::OwnTrial, {"true hides the amulet anew"}},
        Summary{"NotJudged", amulet::Status::NotJudged, {"could not be judged"}}),
    [](const ::testing::TestParamInfo<Summary>& test) { return std::string(test.param.name); });

// run_autograder as Gradescope runs it, in a directory laid out as /autograder is.
class RunAutograder : public ::testing::Test {
protected:
    // Runs the script once and returns the results it wrote. The exit status must be 0 even
    // without a grader, since that failure is told through results.json. The check is an EXPECT_
    // because an ASSERT_ returns without a value and does not compile in a function that returns
    // one.
    nlohmann::json results(bool withGrader)
    {
        if (withGrader) {
            // The empty file is there to bring the build directory into being: create_symlink does
            // not make missing parent directories.
            classfiles::put(dir_, "build/.keep", "");
            std::filesystem::create_symlink(AMULET_GRADE_BIN, dir_.path() + "/build/amulet-grade");
        }
        classfiles::put(dir_, "submission/main.cpp",
                        withBody(pristine(), "findAmulet", fixture("optimal_search.inc")));
        // env sets the variable for the script alone, so the environment of this test process
        // stays as it is and later tests are not affected.
        const Outcome outcome =
            run({"env", "AMULET_AUTOGRADER_ROOT=" + dir_.path(), AMULET_RUN_AUTOGRADER}, {});
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        return nlohmann::json::parse(contentsOf(dir_.path() + "/results/results.json"));
    }
    // GoogleTest builds a new fixture object for each test, so the run with a grader and the one
    // without never share a directory.
    ScratchDir dir_;
};

TEST_F(RunAutograder, GradesTheSubmissionIntoResults)
{
    const nlohmann::json graded = results(true);
    expectGradescopeContract(graded);
    EXPECT_EQ(graded.at("score"), 100) << graded.dump(2);
}

TEST_F(RunAutograder, WritesResultsSayingSoWhenTheGraderCannotRun)
{
    // No grader is linked into build here. The script must still leave a results file that meets
    // the full contract, with 0 points and the reason in both the overall output and the first
    // test.
    const nlohmann::json failed = results(false);
    expectGradescopeContract(failed);
    EXPECT_EQ(failed.at("tests").at(0).at("output").get<std::string>().rfind(
                  "not run because The grader could not run", 0),
              0U)
        << failed.dump(2);
    EXPECT_EQ(failed.at("score"), 0);
    EXPECT_NE(failed.at("output").get<std::string>().find("The grader could not run"), std::string::npos)
        << failed.dump(2);
    EXPECT_TRUE(failed.at("tests").is_array());
}

// The zip that an instructor uploads, made from a copy of the project whose src/main.cpp holds a
// marked solution: it holds the bench as handed out and the kit's sources, nothing of the solution,
// no test, no fixture, no benchmark; and its run_autograder, in a directory laid out as /autograder
// is, grades a submission with the confinement that Gradescope's container gets, and leaves the
// autograder's own files to the grader alone.
class AutograderZip : public ::testing::Test {
protected:
    // Copies the project, plants a marked solution, builds the zip from that copy and unpacks it
    // into source(). This runs anew for each test. A fatal failure in any step keeps the test body
    // from running, so the tests may rely on an unpacked zip.
    void SetUp() override
    {
        // The directory must exist before the first copy: otherwise cp would write CMakeLists.txt
        // as a file named project, and the copies of directories after it would fail.
        classfiles::put(dir_, "project/.keep", "");
        classfiles::put(dir_, "autograder/.keep", "");
        // Only these entries are copied, so a build directory in the source tree stays out. tests
        // is copied on purpose, to give the zip something that it has to leave out.
        for (const char* entry :
             {"CMakeLists.txt", "CMakePresets.json", "bench", "cmake", "kit", "src", "tests", "tools"}) {
            const Outcome copied =
                run({"cp", "-R", std::string(AMULET_SOURCE_DIR) + "/" + entry, project()}, {});
            ASSERT_EQ(copied.exitCode, 0) << copied.err;
        }
        // The marker goes in at two places, inside the body of findAmulet and in front of the
        // function. Emptying the body alone would thus still leave the helpers' marker to be
        // found.
        const std::string solved = classfiles::before(
            withBody(contentsOf(project() + "/src/main.cpp"), "findAmulet",
                     "    // " + std::string(kMarker) + "\n" + fixture("optimal_search.inc")),
            "findAmulet", "// " + std::string(kMarker) + ": the instructor's own helpers\n");
        classfiles::put(dir_, "project/src/main.cpp", solved);
        // The same limit is passed to the configure run and to the build run, so each of them may
        // take up to 240 seconds.
        RunOptions options;
        options.timeout = std::chrono::seconds(240);
        const Outcome configured = run({"cmake", "-S", project(), "-B", project() + "/build",
                                        "-DBUILD_TESTING=OFF", "-DAMULET_TOOLS=ON"},
                                       {}, options);
        ASSERT_EQ(configured.exitCode, 0) << configured.out << configured.err;
        const Outcome built =
            run({"cmake", "--build", project() + "/build", "--target", "gradescope-autograder", "-j", "2"},
                {}, options);
        ASSERT_EQ(built.exitCode, 0) << built.out << built.err;
        const Outcome unzipped =
            run({"unzip", "-q", project() + "/build/amulet-gradescope.zip", "-d", source()}, {});
        ASSERT_EQ(unzipped.exitCode, 0) << unzipped.err;
    }

    [[nodiscard]] std::string project() const { return dir_.path() + "/project"; }
    [[nodiscard]] std::string source() const { return dir_.path() + "/autograder/source"; }

    // The text must occur nowhere in the unpacked zip. This source file holds it too, so shipping
    // the copied tests would also be noticed.
    static constexpr const char* kMarker = "MARKED SOLUTION 5c1e";
    ScratchDir dir_;
};

// The comment lines of every search among the fixtures but the placeholder: none may be shipped.
std::vector<std::string> fixtureComments()
{
    std::vector<std::string> comments;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(AMULET_FIXTURES_DIR)) {
        if (!entry.is_regular_file() || entry.path().filename() == "placeholder_search.inc") {
            continue;
        }
        std::istringstream lines(contentsOf(entry.path().string()));
        // Indentation is cut off, so a comment is recognised at any depth. Only comments longer
        // than 30 characters count, because a short one such as "// Go left." could stand in a
        // shipped source by chance. The npos test has to come first: compare throws when its start
        // lies past the end of the line, as it would for a blank one.
        for (std::string line; std::getline(lines, line);) {
            const std::size_t start = line.find_first_not_of(' ');
            if (start != std::string::npos && line.compare(start, 2, "//") == 0 && line.size() - start > 30) {
                comments.push_back(line.substr(start));
            }
        }
    }
    return comments;
}

TEST_F(AutograderZip, HoldsThePristineBenchAndTheKitsSourcesAlone)
{
    std::vector<std::string> top;
    for (const auto& entry : std::filesystem::directory_iterator(source())) {
        top.push_back(entry.path().filename().string());
    }
    // A directory iterator promises no order, hence the sort. Strings compare by byte, which puts
    // the capital C of CMakeLists.txt before the lower-case names.
    std::sort(top.begin(), top.end());
    EXPECT_EQ(top, (std::vector<std::string>{"CMakeLists.txt", "cmake", "kit", "run_autograder", "setup.sh",
                                             "src", "tools"}));
    // The solution was planted in the project's main.cpp, yet the shipped one must equal the
    // pristine text byte for byte.
    EXPECT_EQ(contentsOf(source() + "/src/main.cpp"), pristine());
    const std::vector<std::string> comments = fixtureComments();
    // Guards the search below: with no comments collected, for instance after the fixtures had
    // moved, it would pass without looking for anything.
    ASSERT_GT(comments.size(), 20U);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(source())) {
        if (!entry.is_regular_file()) {
            continue;
        }
        const std::string text = contentsOf(entry.path().string());
        EXPECT_EQ(text.find(kMarker), std::string::npos) << entry.path();
        for (const std::string& comment : comments) {
            EXPECT_EQ(text.find(comment), std::string::npos) << entry.path() << " holds " << comment;
        }
    }
}

TEST_F(AutograderZip, RunAutogradersOwnFilesAreTheGradersAloneAndItGradesWithoutBubblewrap)
{
    const std::string root = dir_.path() + "/autograder";
    classfiles::put(dir_, "autograder/build/.keep", "");
    // The grader is copied, not linked as in RunAutograder. The checks below read the permissions
    // of each entry itself, and those of a symbolic link would say nothing about the program.
    std::filesystem::copy_file(AMULET_GRADE_BIN, root + "/build/amulet-grade");
    classfiles::put(dir_, "autograder/submission/main.cpp",
                    withBody(pristine(), "findAmulet", fixture("optimal_search.inc")));
    const Outcome outcome = run({"env", "AMULET_AUTOGRADER_ROOT=" + root, "AMULET_AUTOGRADER_SANDBOX=none",
                                 source() + "/run_autograder"},
                                {});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    // The message shows that the environment setting reached the grader as "--sandbox none", and
    // that the grader still names some other means of confinement.
    EXPECT_NE(outcome.err.find("(--sandbox none); confined by "), std::string::npos) << outcome.err;
    const nlohmann::json graded = nlohmann::json::parse(contentsOf(root + "/results/results.json"));
    expectGradescopeContract(graded);
    EXPECT_EQ(graded.at("score"), 100) << graded.dump(2);
    namespace fs = std::filesystem;
    // The mask is octal 077. A mode of 0700 leaves nothing under it and passes, while 0750 leaves
    // 050 and fails.
    const fs::perms others = fs::perms::group_all | fs::perms::others_all;
    for (const std::string& own : {source(), root + "/build"}) {
        // The recursive iterator visits what lies below a directory but not the directory itself,
        // so that one is checked on its own first.
        EXPECT_EQ(fs::status(own).permissions() & others, fs::perms::none) << own;
        for (const auto& entry : fs::recursive_directory_iterator(own)) {
            EXPECT_EQ(entry.symlink_status().permissions() & others, fs::perms::none) << entry.path();
        }
    }
}

struct UsageCase {
    std::string name;
    std::vector<std::string> args;
    // An empty text is found in any string, so a row that leaves this empty checks only the exit
    // status, the "amulet-grade: " prefix and the silent standard output.
    std::string said; // a part of the message, when it matters
};

void PrintTo(const UsageCase& c, std::ostream* os)
{
    *os << c.name;
}

class GradeUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(GradeUsage, BadUsageExitsTwoWithAMessage)
{
    std::vector<std::string> argv = {AMULET_GRADE_BIN};
    argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
    const Outcome outcome = run(argv, {});
    EXPECT_EQ(outcome.exitCode, 2);
    EXPECT_EQ(outcome.err.rfind("amulet-grade: ", 0), 0U) << outcome.err;
    EXPECT_NE(outcome.err.find(GetParam().said), std::string::npos) << outcome.err;
    // Errors belong on standard error alone, so a caller that reads standard output gets nothing
    // to mistake for grades.
    EXPECT_EQ(outcome.out, "");
}

// Naming the vector's type lets each row be a bare brace list; Values could not deduce a type from
// one.
INSTANTIATE_TEST_SUITE_P(
    Arguments, GradeUsage,
    ::testing::ValuesIn(std::vector<UsageCase>{
        {"NoSubmission", {}, ""},
        {"GradescopeWithTwoSubmissions", {"--gradescope", "/nonexistent", "a.cpp", "b.cpp"}, ""},
        {"ZeroJobs", {"-j", "0", "a.cpp"}, ""},
        {"UnknownOption", {"--fast", "a.cpp"}, ""},
        {"UnknownSandbox", {"--sandbox", "chroot", "a.cpp"}, ""},
        {"MissingBase",
         {"a.cpp", "--similar-base", "/nonexistent/base.cpp"},
         "--similar-base: cannot read /nonexistent/base.cpp"},
    }),
    [](const ::testing::TestParamInfo<UsageCase>& test) { return test.param.name; });

TEST(GradeUnconfined, WithoutBubblewrapSaysSoOnceAndStillGrades)
{
    // Every program of /usr/bin on the PATH but bubblewrap.
    const ScratchDir dir;
    classfiles::put(dir, "bin/.keep", "");
    // Linking the other programs, instead of emptying the PATH, keeps what the grader needs to
    // build and run a submission. Only bwrap, the command of bubblewrap, is missing.
    for (const auto& entry : std::filesystem::directory_iterator("/usr/bin")) {
        if (entry.path().filename() != "bwrap") {
            std::filesystem::create_symlink(entry.path(),
                                            dir.path() + "/bin/" + entry.path().filename().string());
        }
    }
    const std::string honest = withBody(pristine(), "findAmulet", fixture("optimal_search.inc"));
    // Two submissions are graded in one run, because with a single one a message repeated for each
    // submission would look the same as a message given once.
    const Outcome outcome =
        run({"env", "PATH=" + dir.path() + "/bin", AMULET_GRADE_BIN, classfiles::put(dir, "a.cpp", honest),
             classfiles::put(dir, "b.cpp", honest)},
            {});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    const std::string said =
        "amulet-grade: bubblewrap cannot run here (bwrap is not installed); confined by ";
    const std::size_t first = outcome.err.find(said);
    ASSERT_NE(first, std::string::npos) << outcome.err;
    // The second search starts one character after the first match, so it finds any later copy of
    // the message.
    EXPECT_EQ(outcome.err.find(said, first + 1), std::string::npos) << outcome.err;
    // The leading newline ties the name to the start of a table row. " graded " must then come
    // before the end of that row: if it is absent, find returns npos, the largest value, and the
    // comparison fails. The search for the row's end starts at line + 1 to skip the newline that
    // the match itself begins with.
    for (const char* name : {"\na ", "\nb "}) {
        const std::size_t line = outcome.out.find(name);
        ASSERT_NE(line, std::string::npos) << outcome.out;
        EXPECT_LT(outcome.out.find(" graded ", line), outcome.out.find('\n', line + 1)) << outcome.out;
    }
}

// Where bubblewrap cannot run, --sandbox bwrap grades nothing and says why.
TEST(GradeUnworkable, BubblewrapAskedForWhereItCannotRunSaysSoAndExitsThree)
{
    const ScratchDir dir;
    // The PATH leads to a directory that holds nothing but this empty file, so no bwrap can be
    // found there.
    classfiles::put(dir, "bin/.keep", "");
    const Outcome outcome = run(
        {"env", "PATH=" + dir.path() + "/bin", AMULET_GRADE_BIN, "--sandbox", "bwrap",
         classfiles::put(dir, "a.cpp", withBody(pristine(), "findAmulet", fixture("optimal_search.inc")))},
        {});
    // The tests of the command line tell four exit statuses apart: 0 when all was graded, 1 when a
    // submission was not judged, 2 for bad usage and 3 when the grader cannot work in this
    // environment.
    EXPECT_EQ(outcome.exitCode, 3) << outcome.err;
    EXPECT_NE(
        outcome.err.find("amulet-grade: bubblewrap cannot run here (bwrap is not installed), and --sandbox "
                         "bwrap asks for it"),
        std::string::npos)
        << outcome.err;
    EXPECT_EQ(outcome.out, "");
}

TEST(GradeUnworkable, WithoutAPrivateDirectoryTheGraderSaysWhyAndExitsThree)
{
    const ScratchDir dir;
    const std::string honest = withBody(pristine(), "findAmulet", fixture("optimal_search.inc"));
    // TMPDIR names a directory that does not exist. The grader has to give up with a message,
    // neither creating it nor grading somewhere else.
    const Outcome outcome = run(
        {"env", "TMPDIR=" + dir.path() + "/nothing", AMULET_GRADE_BIN, classfiles::put(dir, "a.cpp", honest)},
        {});
    EXPECT_EQ(outcome.exitCode, 3);
    EXPECT_NE(outcome.err.find("amulet-grade: cannot make a private directory"), std::string::npos)
        << outcome.err;
    EXPECT_EQ(outcome.out, "");
}

TEST(GradeMissing, SubmissionThatCannotBeFoundIsNotJudgedAndTheExitStatusSaysSo)
{
    const ScratchDir dir;
    // The directory exists and is not empty, but holds no .cpp file. That separates its message
    // from the one for a path that is not there at all.
    classfiles::put(dir, "empty/notes.txt", "no source here\n");
    const Outcome outcome = run({AMULET_GRADE_BIN, dir.path() + "/absent.cpp", dir.path() + "/empty"}, {});
    EXPECT_EQ(outcome.exitCode, 1) << outcome.err;
    // The rows carry the name without its extension, so absent.cpp appears as "absent", and a
    // directory appears under its own name.
    for (const char* name : {"absent ", "empty "}) {
        const std::size_t line = outcome.out.find("\n" + std::string(name));
        ASSERT_NE(line, std::string::npos) << name << "\n" << outcome.out;
        EXPECT_LT(outcome.out.find(" not judged ", line), outcome.out.find('\n', line + 1)) << outcome.out;
    }
    EXPECT_NE(outcome.out.find("no such file or directory"), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.out.find("the directory holds no .cpp file"), std::string::npos) << outcome.out;
}

TEST(GradeMissing, GlobThatMatchedNothingIsToldAsSuch)
{
    const ScratchDir dir;
    // The pattern reaches the grader unexpanded, just as many shells pass on a glob that matches
    // nothing. The submissions directory is never made, so no match is possible.
    const std::string pattern = dir.path() + "/submissions/*.cpp";
    // A table wide enough that the pattern, one word, stays on its line.
    const Outcome outcome =
        run({"env", "COLUMNS=400", AMULET_GRADE_BIN, "--json", dir.path() + "/grades.json", pattern}, {});
    EXPECT_EQ(outcome.exitCode, 1) << outcome.err;
    // The JSON file must be written even though the run ends with exit status 1.
    const nlohmann::json rows = nlohmann::json::parse(contentsOf(dir.path() + "/grades.json"));
    ASSERT_EQ(rows.size(), 1U) << rows.dump(2);
    // The row keeps the pattern as it was given. value() with an empty default turns a missing key
    // into a failed comparison instead of an exception.
    EXPECT_EQ(rows.at(0).value("submission", ""), pattern);
    EXPECT_EQ(rows.at(0).value("status", ""), "not judged");
    EXPECT_EQ(rows.at(0).value("verdict", ""), "no file matches " + pattern);
    EXPECT_NE(outcome.out.find("no file matches " + pattern), std::string::npos) << outcome.out;
}

} // namespace
