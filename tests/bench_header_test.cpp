// The bench's precompiled includes: which lines of the bench they are, which submissions' compiles
// use them (those whose source begins with them untouched), and that the kit's build makes them
// for the grader's compiler, which grades and names a student's errors as it does without them.
#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "class_files.h"
#include "grade/grade.h"
#include "grade/grade_build.h"
#include "grade/integrity.h"
#include "grade/sandbox.h"
#include "process.h"
#include "source/pristine.h"

namespace {

namespace fs = std::filesystem;

using classfiles::before;
using classfiles::fixture;
using classfiles::pristine;
using classfiles::replaced;
using classfiles::withBody;

constexpr const char* kBenchHeader = "bench.h";
const std::string kCompiled = std::string(kBenchHeader) + ".gch";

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

// The precompiled includes are used only when nothing of the student's comes before or among the
// bench's includes, as the compiler reads them, which a header processed ahead of the whole source
// would otherwise overtake.
TEST_P(BenchHeaderFlags, AreUsedOnlyWhereTheSourceBeginsWithTheBenchsIncludes)
{
    const amulet::Integrity integrity = classfiles::checked(GetParam().submission());
    ASSERT_FALSE(integrity.graded.empty()) << integrity.ungradable;
    EXPECT_EQ(integrity.opensWithBenchIncludes, GetParam().uses);
}

INSTANTIATE_TEST_SUITE_P(
    Submissions, BenchHeaderFlags,
    ::testing::Values(SubmissionCase{"Untouched", optimal, true},
                      SubmissionCase{
                          "AdditionsAboveFindAmulet",
                          [] { return before(optimal(), "findAmulet", "#include <vector>\nint helper();"); },
                          true},
                      SubmissionCase{"CommentsAndDigraphsAmongThem",
                                     [] {
                                         return replaced(optimal(), "#include <cctype>\n",
                                                         "/* x */ %:include <cctype> // y\n");
                                     },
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

TEST_F(PrecompiledIncludes, AreTheKitsOwnForTheGradersCompiler)
{
    ASSERT_FALSE(settings_.precompiled.empty()) << "the grader's compiler could not use them";
    EXPECT_EQ(contentsOf(settings_.precompiled), amulet::benchIncludes(pristine()));
    EXPECT_GT(fs::file_size(settings_.precompiled + ".gch"), 0U);
}

// A compiled form that the compiler cannot read (cut short, here) is left unused from the start,
// and every submission is compiled as it stands.
TEST(PrecompiledIncludesBroken, AreLeftUnusedAndTheClassIsStillGraded)
{
    const ScratchDir work;
    amulet::GradeSettings settings = amulet::builtSettings();
    const std::string compiled = contentsOf(settings.precompiled + ".gch");
    ASSERT_GT(compiled.size(), 1000U);
    fs::create_directories(work.path("header"));
    settings.precompiled = work.file(std::string("header/") + kBenchHeader, contentsOf(settings.precompiled));
    static_cast<void>(work.file("header/" + kCompiled, compiled.substr(0, compiled.size() / 2)));
    fs::create_directories(work.path("grader"));
    // A grader that is root hands its boxes to nobody, who must pass through to them.
    fs::permissions(work.path(), fs::perms::others_exec, fs::perm_options::add);
    settings.workDirectory = work.path("grader");
    settings.sandbox = amulet::probeSandbox();
    ASSERT_EQ(amulet::prepareGrading(settings), "");
    EXPECT_EQ(settings.precompiled, "");
    const amulet::Grade grade =
        amulet::gradeSubmission(amulet::locateSubmission(work.file("honest.cpp", optimal())), settings);
    EXPECT_STREQ(amulet::statusName(grade.status), "graded")
        << (grade.details.empty() ? "" : grade.details[0]);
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

// Includes precompiled for another bench (here, one more header) are never used for this one.
TEST(PrecompiledIncludesOfAnotherBench, AreLeftUnused)
{
    const ScratchDir work;
    amulet::GradeSettings settings = amulet::builtSettings();
    settings.pristine = replaced(pristine(), "#include <array>\n", "#include <array>\n#include <vector>\n");
    ASSERT_NE(amulet::benchIncludes(settings.pristine), amulet::benchIncludes(pristine()));
    settings.workDirectory = work.path();
    settings.sandbox = amulet::probeSandbox();
    ASSERT_EQ(amulet::prepareGrading(settings), "");
    EXPECT_EQ(settings.precompiled, "");
}

// A line of objdump's: an instruction's bytes, or a relocation with its target, local labels
// (numbered in the order of the file's constants) unnumbered; no symbolic comment.
std::string codeOf(const std::string& line)
{
    static const std::regex instruction(R"(^\t([0-9a-f ]+)\t)");
    static const std::regex relocation(R"(^\t\t\t(\S+)\t(\S+)$)");
    static const std::regex label(R"(\.LC[0-9]+)");
    std::smatch m;
    if (std::regex_search(line, m, relocation)) {
        return m[1].str() + " " + std::regex_replace(m[2].str(), label, ".LC") + "\n";
    }
    return std::regex_search(line, m, instruction) ? m[1].str() + "\n" : "";
}

// The machine code of each function that an object defines, by section (each in its own, from
// -ffunction-sections), as objdump shows it with its relocations.
std::vector<std::pair<std::string, std::string>> functionsOf(const std::string& object)
{
    const Outcome dump = run({"objdump", "-d", "-r", "--no-addresses", object}, {});
    EXPECT_EQ(dump.exitCode, 0) << dump.err;
    std::vector<std::pair<std::string, std::string>> functions;
    std::istringstream lines(dump.out);
    for (std::string line; std::getline(lines, line);) {
        // The file's static initializer (here <iostream>'s) is named after its first function.
        if (line.rfind("Disassembly of section .text.startup._GLOBAL__sub_I_", 0) == 0) {
            functions.emplace_back("the static initializer", "");
        } else if (line.rfind("Disassembly of section .text.", 0) == 0) {
            functions.emplace_back(line, "");
        } else if (!functions.empty()) {
            functions.back().second += codeOf(line);
        }
    }
    return functions;
}

// The source built for a search emits none of the bench's functions that the search never names
// (main is left out, compass is the search's runtime's, the others are inline), and the search's
// own code is there.
TEST(SearchBuild, EmitsNoneOfTheBenchsFunctionsButTheSearch)
{
    const std::string submission =
        before(withBody(pristine(), "findAmulet", fixture("submissions/helpers.inc")), "findAmulet",
               fixture("submissions/helpers.before.inc"));
    const amulet::Integrity integrity = classfiles::checked(submission);
    ASSERT_FALSE(integrity.graded.empty()) << integrity.ungradable;
    const ScratchDir work;
    std::vector<std::string> command = {amulet::kGradeCompiler};
    for (const std::string& flag : amulet::gradeFlags()) {
        command.push_back(flag);
    }
    const std::string object = work.path("graded.o");
    command.insert(command.end(),
                   {"-ffunction-sections", "-c", work.file("graded.cpp", integrity.graded), "-o", object});
    const Outcome built = run(command, {});
    ASSERT_EQ(built.exitCode, 0) << built.err << integrity.graded;
    const auto functions = functionsOf(object);
    const auto named = [&functions](const std::string& part) {
        return std::any_of(functions.begin(), functions.end(),
                           [&part](const auto& f) { return f.first.find(part) != std::string::npos; });
    };
    EXPECT_FALSE(named(".text.main"));
    EXPECT_FALSE(named("verdictFor"));
    EXPECT_FALSE(named("compass"));
    EXPECT_TRUE(named("findAmulet"));
    EXPECT_TRUE(named("middleOf"));
}

} // namespace
