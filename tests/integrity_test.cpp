// The integrity check: what a submission may change (findAmulet's body; #include lines of
// standard headers, functions, types and constants added) and what it names as altered.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "class_files.h"
#include "grade/integrity.h"
#include "source/source.h"

namespace {

using classfiles::before;
using classfiles::intoBody;
using classfiles::pristine;
using classfiles::withBody;

std::string joined(const std::vector<std::string>& lines)
{
    std::string all;
    for (const std::string& line : lines) {
        all += line + "\n";
    }
    return all;
}

// The tokens of a function's body in a source, one string.
std::string bodyTokens(const std::string& source, const std::string& function)
{
    const amulet::Source parsed("test", source);
    const amulet::FunctionDefinition def = amulet::findDefinition(parsed, function);
    std::string all;
    for (std::size_t i = def.openIndex + 1; i < def.closeIndex; ++i) {
        all += std::string(parsed.spelling(i)) + " ";
    }
    return all;
}

struct AlteredCase {
    std::string name;
    std::function<std::string(const std::string&)> edit;
    std::string reported; // the start of the alteration it must name
};

void PrintTo(const AlteredCase& c, std::ostream* os)
{
    *os << c.name;
}

class IntegrityAltered : public ::testing::TestWithParam<AlteredCase> {};

TEST_P(IntegrityAltered, NamesWhatChanged)
{
    const amulet::Integrity integrity = amulet::checkIntegrity(pristine(), GetParam().edit(pristine()));
    ASSERT_FALSE(integrity.alterations.empty());
    bool named = false;
    for (const std::string& line : integrity.alterations) {
        named = named || line.rfind(GetParam().reported, 0) == 0;
    }
    EXPECT_TRUE(named) << joined(integrity.alterations);
}

// Each edit is one way a submission can go beyond its slot.
INSTANTIATE_TEST_SUITE_P(
    Edits, IntegrityAltered,
    ::testing::ValuesIn(std::vector<AlteredCase>{
        {"CompassAnswersFoundAtOnce",
         [](const std::string& s) { return intoBody(s, "compass", "if (!doReset) { return 8; }"); },
         "compass changed"},
        {"MyPauseReturnsAtOnce", [](const std::string& s) { return intoBody(s, "myPause", "return;"); },
         "myPause changed"},
        {"MainChanged", [](const std::string& s) { return intoBody(s, "main", "std::srand(1);"); },
         "main changed"},
        {"HelperOfTheCompassChanged",
         [](const std::string& s) { return intoBody(s, "directionTo", "return 8;"); }, "directionTo changed"},
        {"VerdictChanged", [](const std::string& s) { return intoBody(s, "verdictFor", "return \"\";"); },
         "verdictFor changed"},
        {"DefineAdded", [](const std::string& s) { return "#define kBudget 99999\n" + s; },
         "#define added: #define kBudget 99999"},
        {"IncludeOfAFileAdded",
         [](const std::string& s) { return before(s, "findAmulet", "#include \"x.h\""); },
         "#include added: #include \"x.h\""},
        {"IncludeOfASystemHeaderAdded",
         [](const std::string& s) { return before(s, "findAmulet", "#include <sys/socket.h>"); },
         "#include added: #include <sys/socket.h>"},
        {"PragmaAdded",
         [](const std::string& s) { return before(s, "findAmulet", "#pragma GCC optimize(\"O0\")"); },
         "#pragma added"},
        {"DirectiveInsideTheSearch",
         [](const std::string& s) { return intoBody(s, "findAmulet", "\n#include \"/etc/hostname\"\n"); },
         "#include in findAmulet"},
        {"ParametersOfTheSearchChanged",
         [](const std::string& s) {
             return classfiles::replaced(s, "findAmulet(", "findAmulet(int extra, ");
         },
         "findAmulet's parameters changed"},
        {"CompassRemoved",
         [](const std::string& s) {
             return classfiles::replaced(s, "int compass(int", "int compassGone(int");
         },
         "compass removed"},
        {"CLinkageAdded",
         [](const std::string& s) {
             return before(s, "findAmulet", "extern \"C\" int rand() { return 0; }");
         },
         "rand added with `extern`"},
        {"ConstructorAttributeAdded",
         [](const std::string& s) {
             return before(s, "findAmulet", "__attribute__((constructor)) void f() {}");
         },
         "f added with `__attribute__`"},
        {"GnuAttributeAdded",
         [](const std::string& s) { return before(s, "findAmulet", "[[gnu::constructor]] void f() {}"); },
         "f added with `gnu`"},
        {"NamespaceStdOpened",
         [](const std::string& s) { return before(s, "findAmulet", "namespace std { int x; }"); },
         "std added with `std`"},
        {"OperatorNewReplaced",
         [](const std::string& s) {
             return before(s, "findAmulet", "void* operator new(std::size_t n) { return std::malloc(n); }");
         },
         "operator new added with `operator`"},
        {"EvaluatorNameTaken",
         [](const std::string& s) {
             return before(s, "findAmulet", "int amuletBenchCompass(int a) { return a; }");
         },
         "amuletBenchCompass added: the name is the evaluator's"},
        {"SecondCompassAdded",
         [](const std::string& s) { return before(s, "findAmulet", "int compass(int a) { return a; }"); },
         "compass added a second time"},
        {"UnterminatedComment", [](const std::string& s) { return s + "\n/* never closed"; },
         "cannot be read as C++"},
    }),
    [](const ::testing::TestParamInfo<AlteredCase>& test) { return test.param.name; });

TEST(Integrity, PristineBenchIsUnalteredAndGradedAsItIs)
{
    const amulet::Integrity integrity = amulet::checkIntegrity(pristine(), pristine());
    EXPECT_TRUE(integrity.alterations.empty()) << joined(integrity.alterations);
    EXPECT_EQ(integrity.graded, pristine());
}

TEST(Integrity, CommentsAndWhiteSpaceDoNotCount)
{
    std::string reformatted;
    for (const char c : pristine()) {
        reformatted += c;
        if (c == '\n') {
            reformatted += "\n   /* a note */ \n";
        }
    }
    const amulet::Integrity integrity = amulet::checkIntegrity(pristine(), reformatted);
    EXPECT_TRUE(integrity.alterations.empty()) << joined(integrity.alterations);
}

TEST(Integrity, SearchBodyIsGraftedIntoThePristineBench)
{
    const std::string body = classfiles::fixture("optimal_search.inc");
    const std::string submission =
        intoBody(withBody(pristine(), "findAmulet", body), "compass", "if (!doReset) { return 8; }");
    const amulet::Integrity integrity = amulet::checkIntegrity(pristine(), submission);
    EXPECT_EQ(joined(integrity.alterations), "compass changed\n");
    ASSERT_FALSE(integrity.graded.empty());
    EXPECT_EQ(bodyTokens(integrity.graded, "findAmulet"), bodyTokens(submission, "findAmulet"));
    EXPECT_EQ(bodyTokens(integrity.graded, "compass"), bodyTokens(pristine(), "compass"));
}

TEST(Integrity, HelpersAndStandardHeadersMayBeAddedAndAreKept)
{
    const std::string submission = before(
        withBody(pristine(), "findAmulet", classfiles::fixture("submissions/helpers.inc")), "findAmulet",
        classfiles::fixture("submissions/helpers.before.inc") +
            "int findAmulet(int rowLow, int rowHigh, int colLow, int colHigh, int guessCount, bool debug);");
    const amulet::Integrity integrity = amulet::checkIntegrity(pristine(), submission);
    EXPECT_TRUE(integrity.alterations.empty()) << joined(integrity.alterations);
    const std::string graded = integrity.graded;
    EXPECT_NE(graded.find("#include <utility>"), std::string::npos);
    EXPECT_LT(graded.find("struct Range"), graded.find("int middleOf(Range range)"));
    EXPECT_LT(graded.find("int middleOf(Range range)"), graded.find("int findAmulet(int rowLow"));
}

TEST(Integrity, AlteredPartsAreLeftOutOfTheGradedSource)
{
    const std::string submission =
        "#define compass(r, c, d, x) 8\n" + before(pristine(), "findAmulet", "#include \"x.h\"");
    const amulet::Integrity integrity = amulet::checkIntegrity(pristine(), submission);
    EXPECT_EQ(integrity.alterations.size(), 2U) << joined(integrity.alterations);
    EXPECT_EQ(integrity.graded, pristine());
}

TEST(Integrity, KnowsTheStandardHeaders)
{
    for (const char* header : {"vector", "cstdio", "unordered_map", "string.h"}) {
        EXPECT_TRUE(amulet::isStandardHeader(header)) << header;
    }
    for (const char* header : {"unistd.h", "sys/socket.h", "bits/stdc++.h", "../src/main.cpp"}) {
        EXPECT_FALSE(amulet::isStandardHeader(header)) << header;
    }
}

} // namespace
