// amulet-grade --gradescope: results.json in the shape that Gradescope's autograder reads, for a
// graded, an altered and a non-compiling submission; and the grader's command line.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "class_files.h"
#include "process.h"

namespace {

using classfiles::fixture;
using classfiles::pristine;
using classfiles::withBody;

struct GradescopeCase {
    std::string name;
    std::string source;
    int score;
    std::string status;
};

void PrintTo(const GradescopeCase& c, std::ostream* os)
{
    *os << c.name;
}

class Gradescope : public ::testing::TestWithParam<GradescopeCase> {};

TEST_P(Gradescope, WritesResultsInTheAutogradersShape)
{
    const ScratchDir dir;
    const std::string file = classfiles::put(dir, "submission/main.cpp", GetParam().source);
    classfiles::put(dir, "results/.keep", "");
    const Outcome outcome =
        run({AMULET_GRADE_BIN, "--gradescope", dir.path() + "/results", dir.path() + "/submission"}, {});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    const nlohmann::json results = nlohmann::json::parse(contentsOf(dir.path() + "/results/results.json"));
    ASSERT_TRUE(results.at("score").is_number());
    ASSERT_TRUE(results.at("output").is_string());
    ASSERT_TRUE(results.at("tests").is_array());
    EXPECT_EQ(results.at("score").get<int>(), GetParam().score);
    EXPECT_NE(results.at("output").get<std::string>().find("Status: " + GetParam().status), std::string::npos)
        << results.dump(2);
    int sum = 0;
    int max = 0;
    for (const nlohmann::json& test : results.at("tests")) {
        for (const char* key : {"name", "output", "visibility"}) {
            EXPECT_TRUE(test.at(key).is_string()) << key << " in " << test.dump();
        }
        EXPECT_EQ(test.at("visibility"), "visible");
        sum += test.at("score").get<int>();
        max += test.at("max_score").get<int>();
        EXPECT_LE(test.at("score").get<int>(), test.at("max_score").get<int>()) << test.dump();
    }
    EXPECT_EQ(sum, results.at("score").get<int>());
    EXPECT_EQ(max, 100);
}

INSTANTIATE_TEST_SUITE_P(
    Submissions, Gradescope,
    ::testing::Values(
        GradescopeCase{"Graded", withBody(pristine(), "findAmulet", fixture("optimal_search.inc")), 100,
                       "graded"},
        GradescopeCase{"Altered",
                       classfiles::replaced(withBody(pristine(), "findAmulet", fixture("optimal_search.inc")),
                                            "int findAmulet(", "int findAmulet(int extra, "),
                       0, "altered"},
        GradescopeCase{"DoesNotCompile",
                       withBody(pristine(), "findAmulet", fixture("submissions/does_not_compile.inc")), 0,
                       "does not compile"}),
    [](const ::testing::TestParamInfo<GradescopeCase>& test) { return test.param.name; });

// run_autograder as Gradescope runs it, in a directory laid out as /autograder is.
class RunAutograder : public ::testing::Test {
protected:
    nlohmann::json results(bool withGrader)
    {
        if (withGrader) {
            classfiles::put(dir_, "build/.keep", "");
            std::filesystem::create_symlink(AMULET_GRADE_BIN, dir_.path() + "/build/amulet-grade");
        }
        classfiles::put(dir_, "submission/main.cpp",
                        withBody(pristine(), "findAmulet", fixture("optimal_search.inc")));
        const Outcome outcome =
            run({"env", "AMULET_AUTOGRADER_ROOT=" + dir_.path(), AMULET_RUN_AUTOGRADER}, {});
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        return nlohmann::json::parse(contentsOf(dir_.path() + "/results/results.json"));
    }
    ScratchDir dir_;
};

TEST_F(RunAutograder, GradesTheSubmissionIntoResults)
{
    const nlohmann::json graded = results(true);
    EXPECT_EQ(graded.at("score"), 100) << graded.dump(2);
}

TEST_F(RunAutograder, WritesResultsSayingSoWhenTheGraderCannotRun)
{
    const nlohmann::json failed = results(false);
    EXPECT_EQ(failed.at("score"), 0);
    EXPECT_NE(failed.at("output").get<std::string>().find("The grader could not run"), std::string::npos)
        << failed.dump(2);
    EXPECT_TRUE(failed.at("tests").is_array());
}

struct UsageCase {
    std::string name;
    std::vector<std::string> args;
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
    EXPECT_EQ(outcome.out, "");
}

INSTANTIATE_TEST_SUITE_P(Arguments, GradeUsage,
                         ::testing::ValuesIn(std::vector<UsageCase>{
                             {"NoSubmission", {}},
                             {"GradescopeWithTwoSubmissions",
                              {"--gradescope", "/nonexistent", "a.cpp", "b.cpp"}},
                             {"ZeroJobs", {"-j", "0", "a.cpp"}},
                             {"UnknownOption", {"--fast", "a.cpp"}},
                         }),
                         [](const ::testing::TestParamInfo<UsageCase>& test) { return test.param.name; });

TEST(GradeUnconfined, WithoutBubblewrapSaysSoOnceAndStillGrades)
{
    // Every program of /usr/bin on the PATH but bubblewrap.
    const ScratchDir dir;
    classfiles::put(dir, "bin/.keep", "");
    for (const auto& entry : std::filesystem::directory_iterator("/usr/bin")) {
        if (entry.path().filename() != "bwrap") {
            std::filesystem::create_symlink(entry.path(),
                                            dir.path() + "/bin/" + entry.path().filename().string());
        }
    }
    const std::string honest = withBody(pristine(), "findAmulet", fixture("optimal_search.inc"));
    const Outcome outcome =
        run({"env", "PATH=" + dir.path() + "/bin", AMULET_GRADE_BIN, classfiles::put(dir, "a.cpp", honest),
             classfiles::put(dir, "b.cpp", honest)},
            {});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    const std::string said = "submissions run confined by limits only";
    const std::size_t first = outcome.err.find(said);
    ASSERT_NE(first, std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.err.find(said, first + 1), std::string::npos) << outcome.err;
    for (const char* name : {"\na ", "\nb "}) {
        const std::size_t line = outcome.out.find(name);
        ASSERT_NE(line, std::string::npos) << outcome.out;
        EXPECT_LT(outcome.out.find(" graded ", line), outcome.out.find('\n', line + 1)) << outcome.out;
    }
}

TEST(GradeUnworkable, WithoutAPrivateDirectoryTheGraderSaysWhyAndExitsThree)
{
    const ScratchDir dir;
    const std::string honest = withBody(pristine(), "findAmulet", fixture("optimal_search.inc"));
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
    classfiles::put(dir, "empty/notes.txt", "no source here\n");
    const Outcome outcome = run({AMULET_GRADE_BIN, dir.path() + "/absent.cpp", dir.path() + "/empty"}, {});
    EXPECT_EQ(outcome.exitCode, 1) << outcome.err;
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
    const std::string pattern = dir.path() + "/submissions/*.cpp";
    const Outcome outcome = run({AMULET_GRADE_BIN, "--json", dir.path() + "/grades.json", pattern}, {});
    EXPECT_EQ(outcome.exitCode, 1) << outcome.err;
    const nlohmann::json rows = nlohmann::json::parse(contentsOf(dir.path() + "/grades.json"));
    ASSERT_EQ(rows.size(), 1U) << rows.dump(2);
    EXPECT_EQ(rows.at(0).value("submission", ""), pattern);
    EXPECT_EQ(rows.at(0).value("status", ""), "not judged");
    EXPECT_EQ(rows.at(0).value("verdict", ""), "no file matches " + pattern);
    EXPECT_NE(outcome.out.find("no file matches " + pattern), std::string::npos) << outcome.out;
}

} // namespace
