// The bench's precompiled includes: which lines of the bench they are, which submissions' compiles
// use them (those whose source begins with them untouched), and that the grader makes them with
// its own compiler, grading and naming a student's errors as it does without them.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "class_files.h"
#include "grade/bench_header.h"
#include "grade/grade.h"
#include "grade/integrity.h"
#include "grade/sandbox.h"
#include "process.h"

namespace {

namespace fs = std::filesystem;

using classfiles::before;
using classfiles::fixture;
using classfiles::pristine;
using classfiles::replaced;
using classfiles::withBody;

const std::string kCompiled = std::string(amulet::kBenchHeader) + ".gch";

std::string optimal()
{
    return withBody(pristine(), "findAmulet", fixture("optimal_search.inc"));
}

struct IncludesCase {
    std::string name;
    std::string bench;
    std::string includes; // what benchIncludes finds
};

void PrintTo(const IncludesCase& c, std::ostream* os)
{
    *os << c.name;
}

class BenchIncludes : public ::testing::TestWithParam<IncludesCase> {};

TEST_P(BenchIncludes, RunFromTheStartThroughTheLastIncludeBeforeAnyCode)
{
    EXPECT_EQ(amulet::benchIncludes(GetParam().bench), GetParam().includes);
}

INSTANTIATE_TEST_SUITE_P(
    Benches, BenchIncludes,
    ::testing::Values(IncludesCase{"CommentsThenIncludes",
                                   "// a\n//\n\n#include <a>\n#include <b>\n\nint x;\n",
                                   "// a\n//\n\n#include <a>\n#include <b>\n"},
                      IncludesCase{"CommentsAmongThem",
                                   "#include <a>\n\n  // b\n#include <b>\n// c\nint x;\n",
                                   "#include <a>\n\n  // b\n#include <b>\n"},
                      IncludesCase{"CodeFirst", "int x;\n#include <a>\n", ""},
                      IncludesCase{"BlockCommentFirst", "/* a */\n#include <a>\n", ""},
                      IncludesCase{"NoInclude", "// a\nint x;\n", ""},
                      IncludesCase{"QuotedIncludeEndsThem", "#include <a>\n#include \"b.h\"\n#include <c>\n",
                                   "#include <a>\n"},
                      IncludesCase{"NoLastNewline", "#include <a>", "#include <a>"}),
    [](const ::testing::TestParamInfo<IncludesCase>& test) { return test.param.name; });

TEST(BenchIncludes, OfThePristineBenchAreItsOpeningLines)
{
    const std::string includes = amulet::benchIncludes(pristine());
    EXPECT_EQ(pristine().rfind(includes, 0), 0U);
    EXPECT_NE(includes.find("#include <iostream>\n"), std::string::npos) << includes;
    EXPECT_EQ(includes.find("kGridSize"), std::string::npos) << includes;
}

struct SubmissionCase {
    std::string name;
    std::string (*submission)();
    bool uses; // its compile uses the precompiled includes
};

void PrintTo(const SubmissionCase& c, std::ostream* os)
{
    *os << c.name;
}

class BenchHeaderFlags : public ::testing::TestWithParam<SubmissionCase> {};

// Precompiled includes (here stand-ins) placed beside a submission's source as it is graded: only
// when nothing of the student's comes before or among the bench's includes, which a header
// processed ahead of the whole source would otherwise overtake.
TEST_P(BenchHeaderFlags, AreUsedOnlyWhereTheSourceBeginsWithTheBenchsIncludes)
{
    const ScratchDir work;
    fs::create_directories(work.path("header"));
    fs::create_directories(work.path("submission"));
    static_cast<void>(work.file(std::string("header/") + amulet::kBenchHeader, "the header"));
    static_cast<void>(work.file("header/" + kCompiled, "its compiled form"));
    const amulet::Integrity integrity = amulet::checkIntegrity(pristine(), GetParam().submission());
    ASSERT_FALSE(integrity.graded.empty()) << integrity.ungradable;
    const std::vector<std::string> flags =
        amulet::benchHeaderFlags(work.path("header"), pristine(), integrity.graded, work.path("submission"));
    if (!GetParam().uses) {
        EXPECT_TRUE(flags.empty());
        EXPECT_TRUE(fs::is_empty(work.path("submission")));
        return;
    }
    EXPECT_EQ(flags, (std::vector<std::string>{"-include", amulet::kBenchHeader}));
    EXPECT_EQ(contentsOf(work.path("submission/") + amulet::kBenchHeader), "the header");
    EXPECT_EQ(contentsOf(work.path("submission/") + kCompiled), "its compiled form");
}

INSTANTIATE_TEST_SUITE_P(
    Submissions, BenchHeaderFlags,
    ::testing::Values(SubmissionCase{"Untouched", optimal, true},
                      SubmissionCase{
                          "AdditionsAboveFindAmulet",
                          [] { return before(optimal(), "findAmulet", "#include <vector>\nint helper();"); },
                          true},
                      SubmissionCase{"MacroBeforeTheIncludes",
                                     [] { return "#define STUDENT_DEBUG 1\n" + optimal(); }, false},
                      SubmissionCase{"MacroAmongTheIncludes",
                                     [] {
                                         return replaced(optimal(), "#include <cctype>\n",
                                                         "#include <cctype>\n#define STUDENT_DEBUG 1\n");
                                     },
                                     false}),
    [](const ::testing::TestParamInfo<SubmissionCase>& test) { return test.param.name; });

TEST(BenchHeaderFlags, AreNoneWhenThereIsNoHeaderOrItCannotBePlaced)
{
    const ScratchDir work;
    fs::create_directories(work.path("submission"));
    const std::string source = optimal();
    EXPECT_TRUE(amulet::benchHeaderFlags("", pristine(), source, work.path("submission")).empty());
    // A header whose compiled form is missing.
    fs::create_directories(work.path("header"));
    static_cast<void>(work.file(std::string("header/") + amulet::kBenchHeader, "the header"));
    EXPECT_TRUE(
        amulet::benchHeaderFlags(work.path("header"), pristine(), source, work.path("submission")).empty());
    // A submission's directory that is not there.
    static_cast<void>(work.file("header/" + kCompiled, "its compiled form"));
    EXPECT_TRUE(amulet::benchHeaderFlags(work.path("header"), pristine(), source, work.path("gone")).empty());
}

// The grader as built, preparing in a directory of the test's own.
class PrecompiledIncludes : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings_ = amulet::builtSettings();
        settings_.workDirectory = work_.path();
        settings_.sandbox = amulet::probeSandbox();
        ASSERT_EQ(amulet::prepareGrading(settings_), "");
    }

    // The grade of a source, with the precompiled includes and without them.
    [[nodiscard]] std::pair<amulet::Grade, amulet::Grade> bothWays(const std::string& name,
                                                                   const std::string& source) const
    {
        const std::string file = work_.file(name, source);
        amulet::GradeSettings without = settings_;
        without.precompiled.clear();
        return {amulet::gradeSubmission(amulet::locateSubmission(file), settings_),
                amulet::gradeSubmission(amulet::locateSubmission(file), without)};
    }

    ScratchDir work_;
    amulet::GradeSettings settings_;
};

TEST_F(PrecompiledIncludes, AreMadeByTheGradersCompilerWhenItPrepares)
{
    ASSERT_FALSE(settings_.precompiled.empty());
    EXPECT_EQ(contentsOf((fs::path(settings_.precompiled) / amulet::kBenchHeader).string()),
              amulet::benchIncludes(pristine()));
    EXPECT_GT(fs::file_size(fs::path(settings_.precompiled) / kCompiled), 0U);
}

// A grading of one or two submissions, where making them would cost more than they save.
TEST(PrecompiledIncludesUnasked, AreNotMade)
{
    const ScratchDir work;
    amulet::GradeSettings settings = amulet::builtSettings();
    settings.workDirectory = work.path();
    settings.sandbox = amulet::probeSandbox();
    settings.precompile = false;
    ASSERT_EQ(amulet::prepareGrading(settings), "");
    EXPECT_EQ(settings.precompiled, "");
    EXPECT_FALSE(fs::exists(fs::path(work.path()) / "header")); // the kit of the grader's files aside
}

TEST_F(PrecompiledIncludes, GradeAnHonestSearchAsWithout)
{
    const auto [with, without] = bothWays("honest.cpp", optimal());
    EXPECT_STREQ(amulet::statusName(with.status), "graded") << (with.details.empty() ? "" : with.details[0]);
    EXPECT_EQ(with.status, without.status);
    EXPECT_EQ(with.worst, 7);
    EXPECT_EQ(with.worst, without.worst);
    EXPECT_EQ(with.mean, without.mean);
}

// The compiler's first lines name the student's file and line, as without the header.
TEST_F(PrecompiledIncludes, LeaveTheCompilersMessagesAsWithout)
{
    const std::string source =
        withBody(pristine(), "findAmulet", fixture("submissions/does_not_compile.inc"));
    const auto [with, without] = bothWays("does_not_compile.cpp", source);
    EXPECT_STREQ(amulet::statusName(with.status), "does not compile");
    EXPECT_EQ(with.details, without.details);
    ASSERT_FALSE(with.details.empty());
    EXPECT_EQ(with.details.front().rfind("src/main.cpp:", 0), 0U) << with.details.front();
}

} // namespace
