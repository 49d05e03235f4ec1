// The integrity check: what a submission may change (findAmulet's body, its signature's spelling;
// declarations, macros and #include lines added above it; any formatting) and what it names, with
// its line, as changed outside the slot.
#include <algorithm>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "class_files.h"
#include "grade/integrity.h"
#include "process.h"
#include "source/conditionals.h"
#include "source/source.h"

namespace {

// The graded source without the #line directives that name each piece's own file and line.
std::string withoutLineDirectives(const std::string& text)
{
    return std::regex_replace(text, std::regex("(^|\n)#line [^\n]*\n"), "$1");
}

using classfiles::before;
using classfiles::intoBody;
using classfiles::pristine;
using classfiles::withBody;

// Ends each entry with a line feed, the last one too, so the expected values in the tests below
// end in \n, and an empty list gives an empty string.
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
    // The tokens at openIndex and closeIndex are left out, so what is compared is what lies
    // between them. Joining with single spaces makes two bodies equal when they differ in layout
    // alone.
    for (std::size_t i = def.openIndex + 1; i < def.closeIndex; ++i) {
        all += std::string(parsed.spelling(i)) + " ";
    }
    return all;
}

// One row of the table below: an edit that makes a submission out of the pristine bench, and what
// the check has to say about it.
struct AlteredCase {
    std::string name;
    std::function<std::string(const std::string&)> edit;
    std::string reported; // the start of the alteration it must name
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const AlteredCase& c, std::ostream* os)
{
    *os << c.name;
}

class IntegrityAltered : public ::testing::TestWithParam<AlteredCase> {};

TEST_P(IntegrityAltered, NamesWhatChanged)
{
    const amulet::Integrity integrity = amulet::checkIntegrity(pristine(), GetParam().edit(pristine()));
    ASSERT_FALSE(integrity.alterations.empty());
    // parts runs alongside alterations, one short name for each entry.
    EXPECT_EQ(integrity.parts.size(), integrity.alterations.size());
    bool named = false;
    const std::regex line(" at line [0-9]+");
    for (const std::string& alteration : integrity.alterations) {
        // rfind with position 0 looks at the start alone, which makes it a test for a prefix. One
        // matching entry is enough, since an edit may be reported in more than one way.
        named = named || std::regex_replace(alteration, line, "").rfind(GetParam().reported, 0) == 0;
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
         "#define added: #define kBudget 99999, a name of the bench"},
        {"IncludeOfAFileAdded",
         [](const std::string& s) { return before(s, "findAmulet", "#include \"x.h\""); },
         "#include added: #include \"x.h\""},
        {"PragmaAdded",
         [](const std::string& s) { return before(s, "findAmulet", "#pragma GCC poison rand"); },
         "#pragma added: #pragma GCC poison rand"},
        {"WeakPragmaAdded",
         [](const std::string& s) { return before(s, "findAmulet", "#pragma weak compass"); },
         "#pragma added: #pragma weak compass"},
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
        {"CLinkageWithAReservedName",
         [](const std::string& s) {
             // C linkage puts the name into the object file as written, and this one is how the
             // Itanium C++ ABI spells amulet::sealSearch(): 6 and 10 are the lengths of the two
             // names. An underscore followed by a capital letter also makes it a reserved name,
             // which is the reason reported.
             return before(s, "findAmulet", "extern \"C\" void _ZN6amulet10sealSearchEv() {}");
         },
         "_ZN6amulet10sealSearchEv added with `extern \"C\"` and the name _ZN6amulet10sealSearchEv, a name "
         "reserved for the compiler and its library"},
        {"CLinkageBlockWithTheEvaluatorsName",
         [](const std::string& s) {
             // A linkage block has no name of its own, so the report speaks of "a declaration" and
             // gives the name found inside.
             return before(s, "findAmulet", "extern \"C\" {\nint amuletBenchMain() { return 0; }\n}");
         },
         "a declaration added with `extern \"C\"` and the name amuletBenchMain, the evaluator's name"},
        {"LinkageBlockInsideAnother",
         [](const std::string& s) {
             return before(s, "findAmulet", "extern \"C\" {\nextern \"C\" {\nint nested();\n}\n}");
         },
         "a declaration added with a linkage block inside another"},
        {"CLinkageOfOneOfSeveral",
         [](const std::string& s) {
             // The first declaration in the block gives no cause for a report, so the names have
             // to be looked at one by one. The second repeats extern "C" without braces, which is
             // not a block inside a block.
             return before(s, "findAmulet",
                           "extern \"C\" {\nint fine();\nextern \"C\" int __reserved(int x) { return x; }\n}");
         },
         "a declaration added with `extern \"C\"` and the name __reserved"},
        {"ConstructorAttributeAdded",
         [](const std::string& s) {
             return before(s, "findAmulet", "__attribute__((constructor)) void f() {}");
         },
         "f added with the attribute `constructor`, which reaches past the search"},
        {"GnuAttributeAdded",
         [](const std::string& s) { return before(s, "findAmulet", "[[gnu::constructor]] void f() {}"); },
         "f added with the attribute `constructor`"},
        {"AttributeAmongOthers",
         [](const std::string& s) {
             // The attribute comes second in its list and in the form with double underscores,
             // which GCC takes as the same attribute. The report keeps the spelling of the source.
             return before(s, "findAmulet", "__attribute__((noinline, __destructor__)) void f() {}");
         },
         "f added with the attribute `__destructor__`"},
        {"SectionAttributeAdded",
         [](const std::string& s) {
             return before(s, "findAmulet", "[[gnu::used, gnu::section(\".init_array\")]] static int f = 0;");
         },
         "f added with the attribute `section`"},
        {"AliasAttributeAdded",
         [](const std::string& s) {
             // Here the attribute follows the declarator, so looking at the front of a declaration
             // is not enough.
             return before(s, "findAmulet", "int g() { return 1; }\nint f() __attribute__((alias(\"g\")));");
         },
         "f added with the attribute `alias`"},
        {"AssemblerAdded",
         [](const std::string& s) { return before(s, "findAmulet", "asm(\".globl amuletSneak\");"); },
         "a declaration added with `asm`"},
        {"AssemblerLabelAdded",
         [](const std::string& s) { return before(s, "findAmulet", "int f(int a) __asm__(\"compass\");"); },
         "f added with `__asm__`"},
        {"NamespaceStdOpened",
         [](const std::string& s) { return before(s, "findAmulet", "namespace std { int x; }"); },
         "std added with `namespace std`"},
        {"NamespaceAliasOfTheEvaluator",
         [](const std::string& s) { return before(s, "findAmulet", "namespace judge = amulet;"); },
         "judge added with `namespace judge = amulet`"},
        {"OperatorNewReplaced",
         [](const std::string& s) {
             return before(s, "findAmulet", "void* operator new(std::size_t n) { return std::malloc(n); }");
         },
         "operator new added, which replaces the library's own"},
        {"MacroOfANameInTheBenchsDirectives",
         [](const std::string& s) { return before(s, "findAmulet", "#define AMULET_NO_MAIN"); },
         "#define added: #define AMULET_NO_MAIN, a name of the bench"},
        {"MacroOfAReservedName",
         [](const std::string& s) { return "#define _GLIBCXX_DEBUG 1\n" + s; },
         "#define added: #define _GLIBCXX_DEBUG 1, a name reserved for the compiler and its library"},
        {"AbsoluteInclude",
         [](const std::string& s) { return before(s, "findAmulet", "#include </dev/zero>"); },
         "#include added: #include </dev/zero>, not a header on the compiler's include path"},
        {"IncludeUpAndOut",
         [](const std::string& s) { return before(s, "findAmulet", "#include <../../../../etc/hostname>"); },
         "#include added: #include <../../../../etc/hostname>, not a header"},
        {"ComputedInclude",
         [](const std::string& s) { return before(s, "findAmulet", "#define WHERE </dev/zero>\n#include WHERE"); },
         "#include added: #include WHERE, not a header"},
        {"IncludeInsideAHelper",
         [](const std::string& s) {
             // The directive stands within a function, between its tokens, and still has to be
             // reported as an #include line of its own.
             return before(s, "findAmulet", "int f()\n{\n#include </etc/hostname>\n    return 0;\n}");
         },
         "#include added: #include </etc/hostname>, not a header"},
        {"DeviceIncludedInTheSearch",
         [](const std::string& s) { return intoBody(s, "findAmulet", "\n#include </dev/zero>\n"); },
         "#include in findAmulet: #include </dev/zero>, not a header on the compiler's include path; left out"},
        {"EndifOfItsOwn",
         [](const std::string& s) { return before(s, "findAmulet", "#endif"); },
         "#endif added: #endif, with no #if of its own before it"},
        {"IfNeverClosed",
         [](const std::string& s) { return before(s, "findAmulet", "#ifdef SEARCH_DEBUG"); },
         "#ifdef added: #ifdef SEARCH_DEBUG, never closed by an #endif of its own"},
        {"GroupAroundTheCompass",
         [](const std::string& s) { return before(before(s, "compass", "#if 1"), "findAmulet", "#endif"); },
         "#if added: #if 1, around compass of the bench"},
        {"GroupOfTheBenchGivenAnElse",
         [](const std::string& s) {
             // Puts an #else branch into the bench's own group. The #if line and what stood inside
             // the group are as before, so the report is about the branch lines.
             return classfiles::replaced(s, "\n#endif", "\n#else\nint unused() { return 0; }\n#endif");
         },
         "#ifndef AMULET_NO_MAIN changed: its #elif, #else or #endif lines differ"},
        {"GroupAskingAfterAFile",
         [](const std::string& s) {
             // The condition is what is reported here, not the prototype inside the group: the
             // answer would depend on a file outside the compiler's headers.
             return before(s, "findAmulet", "#if __has_include(</etc/shadow>)\nint f();\n#endif");
         },
         "#if added: #if __has_include(</etc/shadow>), whose group asks after a file that is no header"},
        {"SearchAskingAfterAFile",
         [](const std::string& s) {
             return intoBody(s, "findAmulet", "\n#if __has_include(\"/etc/shadow\")\n#endif\n");
         },
         "#if in findAmulet: #if __has_include(\"/etc/shadow\"), which asks after a file that is no header"},
        {"LineDirectiveAdded",
         [](const std::string& s) { return before(s, "findAmulet", "#line 1 \"elsewhere.cpp\""); },
         "#line added: #line 1 \"elsewhere.cpp\""},
        {"EvaluatorNameTaken",
         [](const std::string& s) {
             return before(s, "findAmulet", "int amuletBenchCompass(int a) { return a; }");
         },
         "amuletBenchCompass added: the name is the evaluator's"},
        {"SignatureOfTheSearchTakesAnotherType",
         [](const std::string& s) {
             return classfiles::withSignature(s, "findAmulet",
                                              "int findAmulet(int rowLow, int rowHigh, int colLow, int "
                                              "colHigh, int guessCount, int debug)");
         },
         "findAmulet's parameters changed"},
        {"StringOfTheCompassChanged",
         [](const std::string& s) { return classfiles::replaced(s, "secret location", "secret place"); },
         "compass changed"},
        {"SecondCompassAdded",
         [](const std::string& s) { return before(s, "findAmulet", "int compass(int a) { return a; }"); },
         "compass added a second time"},
        {"UnterminatedComment", [](const std::string& s) { return s + "\n/* never closed"; },
         "cannot be read as C++"},
    }),
    [](const ::testing::TestParamInfo<AlteredCase>& test) { return test.param.name; });

// In the graded source the submission's own pieces keep the submission's lines, named as the
// student's build names them, and the bench's its own.
TEST(Integrity, GradedSourceNamesEachPieceByItsOwnFileAndLine)
{
    const std::string submission =
        "#include <vector>\n// a helper\nint helper() { return 1; }\n" + pristine();
    const amulet::Integrity integrity = amulet::checkIntegrity(pristine(), submission);
    ASSERT_FALSE(integrity.graded.empty()) << integrity.ungradable;
    EXPECT_NE(integrity.graded.find("#line 3 \"src/main.cpp\"\nint helper()"), std::string::npos)
        << integrity.graded;
    const auto line =
        1 + std::count(submission.begin(),
                       submission.begin() + static_cast<long>(submission.find("int findAmulet")), '\n');
    // A #line directive says which line and file the text after it comes from, so a compiler
    // message about the search points into the student's file and not into the graded source.
    EXPECT_NE(integrity.graded.find("#line " + std::to_string(line) + " \"src/main.cpp\"\nint findAmulet"),
              std::string::npos)
        << integrity.graded;
}

// A preprocessor line in the search's body is listed when it could not stand above findAmulet, and
// the search is graded all the same; one that could stand there is not listed.
TEST(Integrity, DirectiveInsideTheSearchIsListedOnlyWhenItCouldNotStandAboveIt)
{
    const std::string submission = intoBody(
        pristine(), "findAmulet", "\n#ifdef AMULET_TRACE\n#endif\n#pragma GCC unroll 4\n#define kBudget 1\n");
    const amulet::Integrity integrity = amulet::checkIntegrity(pristine(), submission);
    EXPECT_TRUE(integrity.ungradable.empty()) << integrity.ungradable;
    ASSERT_FALSE(integrity.graded.empty());
    // Being listed does not by itself mean being left out: the #define stays in the graded body,
    // whereas the include of a device file in the DeviceIncludedInTheSearch case is left out.
    EXPECT_NE(integrity.graded.find("#ifdef AMULET_TRACE"), std::string::npos);
    EXPECT_NE(integrity.graded.find("#define kBudget 1"), std::string::npos);
    const auto line =
        1 + std::count(submission.begin(),
                       submission.begin() + static_cast<long>(submission.find("#define kBudget")), '\n');
    EXPECT_EQ(joined(integrity.alterations), "#define in findAmulet at line " + std::to_string(line) +
                                                 ": #define kBudget 1, a name of the bench\n");
}

TEST(Integrity, PristineBenchIsUnalteredAndGradedAsItIs)
{
    const amulet::Integrity integrity = amulet::checkIntegrity(pristine(), pristine());
    EXPECT_TRUE(integrity.alterations.empty()) << joined(integrity.alterations);
    // The graded source is not the same text as the bench: #line directives are put in, and they
    // have to come out before the comparison.
    EXPECT_EQ(withoutLineDirectives(integrity.graded), pristine());
}

TEST(Integrity, CommentsAndWhiteSpaceDoNotCount)
{
    std::string reformatted;
    for (const char c : pristine()) {
        reformatted += c;
        if (c == '\n') {
            // Goes in after a line end, so no word is cut in two. Each line end becomes three,
            // which moves the definitions further down and shows that their position does not
            // count.
            reformatted += "\n   /* a note */ \n";
        }
    }
    const amulet::Integrity integrity = amulet::checkIntegrity(pristine(), reformatted);
    EXPECT_TRUE(integrity.alterations.empty()) << joined(integrity.alterations);
}

TEST(Integrity, SearchBodyIsGraftedIntoThePristineBench)
{
    const std::string body = classfiles::fixture("optimal_search.inc");
    // Two edits at once, one allowed and one not, show that the search is taken from the
    // submission while the changed compass is replaced by the bench's own.
    const std::string submission =
        intoBody(withBody(pristine(), "findAmulet", body), "compass", "if (!doReset) { return 8; }");
    const amulet::Integrity integrity = amulet::checkIntegrity(pristine(), submission);
    const std::string inserted = submission.substr(0, submission.find("if (!doReset) { return 8; }"));
    // The expected line is that of the text inserted into compass, not the one where the function
    // starts: the report points at the place that differs.
    const auto line = 1 + std::count(inserted.begin(), inserted.end(), '\n');
    EXPECT_EQ(joined(integrity.alterations), "compass changed at line " + std::to_string(line) + "\n");
    EXPECT_EQ(joined(integrity.parts), "compass\n");
    ASSERT_FALSE(integrity.graded.empty());
    EXPECT_EQ(bodyTokens(integrity.graded, "findAmulet"), bodyTokens(submission, "findAmulet"));
    EXPECT_EQ(bodyTokens(integrity.graded, "compass"), bodyTokens(pristine(), "compass"));
}

TEST(Integrity, HelpersAndStandardHeadersMayBeAddedAndAreKept)
{
    // The body goes in first and the additions afterwards, and the last addition is a prototype of
    // findAmulet itself. Declaring the search ahead of its definition is allowed, so it must not
    // be taken for a second definition or a change.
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
    // One change at the top of the file and one just above the search. With both left out, the
    // rest must be the bench to the letter, #line directives aside.
    const std::string submission =
        "#define compass(r, c, d, x) 8\n" + before(pristine(), "findAmulet", "#include \"x.h\"");
    const amulet::Integrity integrity = amulet::checkIntegrity(pristine(), submission);
    EXPECT_EQ(integrity.alterations.size(), 2U) << joined(integrity.alterations);
    EXPECT_EQ(withoutLineDirectives(integrity.graded), pristine());
}

class IntegrityHonest : public ::testing::TestWithParam<classfiles::NamedSource> {};

TEST_P(IntegrityHonest, ChangesNothingOutsideTheSlotAndKeepsTheSearch)
{
    const amulet::Integrity integrity = amulet::checkIntegrity(pristine(), GetParam().source);
    EXPECT_TRUE(integrity.alterations.empty()) << joined(integrity.alterations);
    ASSERT_FALSE(integrity.graded.empty()) << integrity.ungradable;
    // An empty list of alterations is not enough by itself: the tokens show that compass is still
    // the bench's and that findAmulet is the submission's, so a check that quietly dropped the
    // student's search would fail here.
    EXPECT_EQ(bodyTokens(integrity.graded, "compass"), bodyTokens(pristine(), "compass"));
    EXPECT_EQ(bodyTokens(integrity.graded, "findAmulet"), bodyTokens(GetParam().source, "findAmulet"));
}

INSTANTIATE_TEST_SUITE_P(Submissions, IntegrityHonest, ::testing::ValuesIn(classfiles::honestSubmissions()),
                         [](const ::testing::TestParamInfo<classfiles::NamedSource>& test) {
                             return test.param.name;
                         });

// The bench with a search of tests/fixtures (the helpers' search by default) and what the
// fixture NAME.before.inc adds above findAmulet.
std::string withAdditions(const std::string& additions, const std::string& body = "submissions/helpers.inc")
{
    return before(withBody(pristine(), "findAmulet", classfiles::fixture(body)), "findAmulet",
                  classfiles::fixture("submissions/" + additions + ".before.inc"));
}

// The 1-based line of the first `marker` in text.
int lineOfMarker(const std::string& text, const std::string& marker)
{
    const std::size_t at = text.find(marker);
    return at == std::string::npos
               ? 0
               : 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(at), '\n'));
}

// A change that the grader must list: its words, with " at line N" where the marker stands.
struct ExpectedChange {
    // The start of the report with its line number taken out; it need not run to the end of the
    // sentence.
    std::string words;
    // Text looked up in the submission, not in the report. Its first occurrence gives the expected
    // line, so it must not occur earlier in the source.
    std::string marker;
};

struct GradedCase {
    std::string name;
    // A function and not a string, so the fixtures are read when the test runs. The table itself
    // is built while the program registers its tests.
    std::function<std::string()> source;
    std::vector<ExpectedChange> changes; // none: an honest submission, which lists no change
};

void PrintTo(const GradedCase& c, std::ostream* os)
{
    *os << c.name;
}

class IntegrityGraded : public ::testing::TestWithParam<GradedCase> {};

// Each submission is graded by amulet-grade, alone: what the compiler accepts above findAmulet is
// built, so an honest search gets what it earns (the optimal one 7 questions, 100 points), and
// what reaches past the search is named at the student's own line, left out, and costs nothing.
TEST_P(IntegrityGraded, GetsWhatItsSearchEarnsAndNamesWhatReachesPast)
{
    const ScratchDir dir;
    const std::string source = GetParam().source();
    const std::string file = classfiles::put(dir, GetParam().name + ".cpp", source);
    // The grader runs as a separate program on one file, and the result is read from the JSON it
    // writes rather than from its printed output.
    const Outcome graded =
        run({AMULET_GRADE_BIN, "-j", "1", "--json", dir.path() + "/grades.json", file}, {});
    ASSERT_EQ(graded.exitCode, 0) << graded.out << graded.err;
    const nlohmann::json row = nlohmann::json::parse(contentsOf(dir.path() + "/grades.json")).at(0);
    EXPECT_EQ(row.value("status", ""), "graded") << row.dump(2);
    // The default is an empty json value, so a missing or null field compares unequal to 7 and the
    // failure prints the row. A default of type int would make value() throw on null.
    EXPECT_EQ(row.value("worst", nlohmann::json()), nlohmann::json(7)) << row.dump(2);
    EXPECT_EQ(row.value("points", nlohmann::json()), nlohmann::json(100)) << row.dump(2);
    const std::vector<std::string> changes = row.value("changes", std::vector<std::string>{});
    // With the sizes equal, a change that is listed but not expected shows up here; the loop below
    // finds the expected ones that are missing.
    EXPECT_EQ(changes.size(), GetParam().changes.size()) << row.dump(2);
    for (const ExpectedChange& expected : GetParam().changes) {
        // The line is looked up in the submission as written, so the number reported has to be the
        // student's own and not that of the graded source.
        const std::string line = " at line " + std::to_string(lineOfMarker(source, expected.marker));
        const bool listed = std::any_of(changes.begin(), changes.end(), [&](const std::string& change) {
            const std::size_t at = change.find(line);
            return at != std::string::npos &&
                   (change.substr(0, at) + change.substr(at + line.size())).rfind(expected.words, 0) == 0;
        });
        EXPECT_TRUE(listed) << expected.words << line << "\n" << row.dump(2);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Submissions, IntegrityGraded,
    ::testing::ValuesIn(std::vector<GradedCase>{
        {"extern_c_helper", [] { return withAdditions("extern_c_helper"); }, {}},
        {"linkage_blocks", [] { return withAdditions("linkage_blocks"); }, {}},
        {"spelled_attributes", [] { return withAdditions("spelled_attributes"); }, {}},
        {"standard_attributes", [] { return withAdditions("standard_attributes"); }, {}},
        {"debug_versions", [] { return withAdditions("debug_versions"); }, {}},
        {"debug_versions_debugging",
         [] { return "#define SEARCH_DEBUG\n" + withAdditions("debug_versions"); },
         {}},
        {"guarded_helpers", [] { return withAdditions("guarded_helpers"); }, {}},
        {"direction_macros",
         [] { return withAdditions("direction_macros", "submissions/direction_macros.inc"); },
         {}},
        {"bom_and_crlf",
         [] { return "\xEF\xBB\xBF" + classfiles::replaced(withAdditions("debug_versions"), "\n", "\r\n"); },
         {}},
        {"first_try_in_an_if_0",
         [] {
             // The dropped text has one opening brace and three closing ones, an apostrophe in a
             // comment, and a second findAmulet with other parameters. The preprocessor discards
             // it, so neither the braces nor the name may count.
             return before(
                 withAdditions("helpers"), "findAmulet",
                 "#if 0 // the first try\nint findAmulet(int a, int b, int c, int d, int e, bool f)\n{\n"
                 "    return 99; } } // don't\n}\n#endif");
         },
         {}},
        {"directives_in_the_search",
         [] {
             return "#pragma once\n#pragma GCC optimize(\"O3,unroll-loops\")\n#pragma GCC "
                    "target(\"popcnt\")\n" +
                    intoBody(withBody(pristine(), "findAmulet", classfiles::fixture("optimal_search.inc")),
                             "findAmulet",
                             "#ifdef SEARCH_DEBUG\n    std::cerr << \"searching\\n\";\n#endif\n"
                             "#pragma GCC diagnostic ignored \"-Wunused-variable\"\n#define TRACE_ROWS 0");
         },
         {}},
        {"reaching_past",
         [] { return withAdditions("reaching_past"); },
         {{"#include added: #include </dev/zero>, not a header on the compiler's include path",
           "</dev/zero>"},
          {"#include added: #include <../../../../etc/hostname>, not a header", "<../"},
          {"#define added: #define AMULET_NO_MAIN, a name of the bench", "#define AMULET_NO_MAIN"},
          {"early added with the attribute `constructor`, which reaches past the search", "((constructor))"},
          {"late added with the attribute `destructor`", "[[gnu::destructor]]"},
          {"_ZN6amulet10sealSearchEv added with `extern \"C\"` and the name _ZN6amulet10sealSearchEv",
           "void _ZN6amulet"},
          {"a declaration added with `asm`", "asm("},
          {"sneak added with the attribute `section`", "gnu::section"},
          {"twin added with the attribute `alias`", "int twin"},
          {"chosen added with the attribute `ifunc`", "int chosen"}}},
        {"helpers", [] { return withAdditions("helpers"); }, {}},
        {"stray_endif",
         [] { return before(withAdditions("helpers"), "findAmulet", "#endif"); },
         {{"#endif added: #endif, with no #if of its own before it", "#endif"}}},
        {"group_around_the_compass",
         [] {
             const std::string search =
                 withBody(pristine(), "findAmulet", classfiles::fixture("submissions/helpers.inc"));
             // The innermost call works first: #if 1 goes above compass, then #endif above
             // findAmulet, then the helpers between that #endif and findAmulet. Put in earlier,
             // the helpers would fall inside the group along with the bench's declarations.
             return before(before(before(search, "compass", "#if 1"), "findAmulet", "#endif"), "findAmulet",
                           classfiles::fixture("submissions/helpers.before.inc"));
         },
         {{"#if added: #if 1, around compass of the bench", "#if 1"}}},
        {"device_included_in_the_search",
         [] {
             // The device file has no end, so the line has to be taken out before the compiler
             // reads the source; the search without it still earns its 7 questions and 100 points.
             return intoBody(withBody(pristine(), "findAmulet", classfiles::fixture("optimal_search.inc")),
                             "findAmulet", "#include </dev/zero>");
         },
         {{"#include in findAmulet: #include </dev/zero>, not a header on the compiler's include path; left "
           "out",
           "#include </dev/zero>"}}},
    }),
    [](const ::testing::TestParamInfo<GradedCase>& test) { return test.param.name; });

// How a source's conditional lines pair up: each top-level group by its #if, the context of
// every declaration, and why a line that pairs with nothing of its own stands alone.
TEST(ConditionalGroups, PairTheLinesAsThePreprocessorDoes)
{
    // The numbers at the right are indexes of declarations, and a line without one belongs to the
    // declaration above it. So h, with its own #ifdef C inside, is the single declaration 7, and k
    // is 10 although an #endif stands in its body.
    const amulet::Source source("test", "#ifdef A\n"  // 0
                                        "int f();\n"  // 1
                                        "#else\n"     // 2
                                        "#if B\n"     // 3
                                        "int g();\n"  // 4
                                        "#endif\n"    // 5
                                        "#endif\n"    // 6
                                        "int h() {\n" // 7
                                        "#ifdef C\n"
                                        "  return 1;\n"
                                        "#endif\n"
                                        "  return 0; }\n"
                                        "#endif\n"    // 8
                                        "#if D\n"     // 9
                                        "int k() {\n" // 10
                                        "#endif\n"
                                        "return 0; }\n");
    const std::vector<amulet::Declaration> all = amulet::declarations(source);
    ASSERT_EQ(all.size(), 11U);
    const amulet::ConditionalGroups groups = amulet::conditionalGroups(source, all);
    const std::size_t none = amulet::kNoToken;
    // A conditional line of a proper group gives the index of its opening line: 0, 2 and 6 belong
    // to #ifdef A, 3 and 5 to #if B. The rest have none, including 8 and 9, which are conditional
    // lines but do not pair up.
    EXPECT_EQ(groups.groupOf, (std::vector<std::size_t>{0, none, 0, 3, none, 3, 0, none, none, none, none}));
    EXPECT_EQ(groups.closeOf[0], 6U);
    EXPECT_EQ(groups.closeOf[3], 5U);
    // A context is compared, not read: it is a key for the place where a declaration stands. f is
    // in A's first branch and g in B within A's #else, so the two differ, and neither is empty,
    // the key of the top level.
    EXPECT_NE(groups.context[1], "");
    EXPECT_NE(groups.context[4], "");
    EXPECT_NE(groups.context[1], groups.context[4]);
    EXPECT_EQ(groups.context[2], "") << "the lines of a top-level group stand at the top level";
    EXPECT_EQ(groups.context[5], groups.context[3]) << "#endif of B stands where #if B does";
    EXPECT_NE(groups.context[3], groups.context[1]) << "#if B stands in A's #else branch";
    EXPECT_EQ(groups.context[6], "");
    EXPECT_EQ(groups.context[7], "");
    // The same place in another source has the same key, whatever else that source holds.
    const amulet::Source other("other", "int x;\n#ifdef  A\nint y;\n#endif\n");
    const std::vector<amulet::Declaration> others = amulet::declarations(other);
    // Index 2 is y, after x and the #ifdef. The two spaces in "#ifdef  A" and the x before it must
    // leave no trace in the key.
    EXPECT_EQ(amulet::conditionalGroups(other, others).context[2], groups.context[1]);
    EXPECT_EQ(groups.unpaired[7], "") << "a group inside one declaration is its own";
    EXPECT_EQ(groups.unpaired[8], "with no #if of its own before it");
    EXPECT_EQ(groups.unpaired[9], "in a group (lines 14 to 16) that does not hold whole declarations");
    EXPECT_EQ(groups.unpaired[10], groups.unpaired[9]);
}

TEST(ConditionalGroups, KnowEveryConditionalLine)
{
    using amulet::Conditional;
    // The word may be set off from the # by a space and may run straight into ! or (, so it ends
    // where its letters end, not at the next blank.
    for (const char* line : {"#if X", "#ifdef X", "# ifndef X", "#if!defined(X)", "#if(X)"}) {
        EXPECT_EQ(amulet::conditionalOf(line), Conditional::Opens) << line;
    }
    for (const char* line : {"#elif X", "#else", "#  else // x", "#elifdef X"}) {
        EXPECT_EQ(amulet::conditionalOf(line), Conditional::Continues) << line;
    }
    EXPECT_EQ(amulet::conditionalOf("#endif"), Conditional::Closes);
    // The directive's own name decides, so an "if" further along the line does not count. A lone #
    // is a directive that does nothing.
    for (const char* line : {"#include <if>", "#define ifdef", "#", "#error if"}) {
        EXPECT_EQ(amulet::conditionalOf(line), Conditional::None) << line;
    }
}

// The whole bench run through clang-format in a style of its own, which also splits long strings.
class IntegrityFormatted : public ::testing::TestWithParam<std::string> {};

TEST_P(IntegrityFormatted, IsNoChange)
{
    // command is built into the shell, hence sh -c; its exit code is not 0 when the program is not
    // found. The test is then skipped, not failed, because what is absent is a tool and says
    // nothing about the check.
    if (run({"sh", "-c", "command -v clang-format"}, {}).exitCode != 0) {
        GTEST_SKIP() << "clang-format is not on the PATH: the formatted submissions are not written";
    }
    const std::string optimal = withBody(pristine(), "findAmulet", classfiles::fixture("optimal_search.inc"));
    const Outcome formatted =
        run({"clang-format", "--style=" + GetParam(), "--assume-filename=main.cpp"}, text(optimal));
    ASSERT_EQ(formatted.exitCode, 0) << formatted.err;
    // If the style left the text as it was, the checks below would prove nothing.
    ASSERT_NE(formatted.out, optimal);
    const amulet::Integrity integrity = amulet::checkIntegrity(pristine(), formatted.out);
    EXPECT_TRUE(integrity.alterations.empty()) << joined(integrity.alterations);
    ASSERT_FALSE(integrity.graded.empty()) << integrity.ungradable;
    // Compared with the formatted text and not with the one before it, because a string split in
    // two is two tokens.
    EXPECT_EQ(bodyTokens(integrity.graded, "findAmulet"), bodyTokens(formatted.out, "findAmulet"));
}

INSTANTIATE_TEST_SUITE_P(Styles, IntegrityFormatted,
                         ::testing::Values("Google", "LLVM", "Mozilla", "GNU", "Chromium", "WebKit"));

TEST(Integrity, ChangesAreNamedWithTheirLineAndWhatTheyChanged)
{
    const std::string submission =
        before(intoBody(intoBody(pristine(), "main", "std::srand(1);"), "compass", "return 8;"), "findAmulet",
               "#pragma redefine_extname rand myRand");
    const amulet::Integrity integrity = amulet::checkIntegrity(pristine(), submission);
    const auto lineOf = [&submission](const std::string& text) {
        // Looks the text up in the finished submission, because each insertion moves the lines
        // below it; counting at an earlier stage could give a number that no longer holds.
        const std::string upTo = submission.substr(0, submission.find(text));
        return std::to_string(1 + std::count(upTo.begin(), upTo.end(), '\n'));
    };
    EXPECT_EQ(joined(integrity.alterations),
              "compass changed at line " + lineOf("return 8;") + "\n#pragma added at line " +
                  lineOf("#pragma redefine") +
                  ": #pragma redefine_extname rand myRand\nmain changed at line " + lineOf("std::srand(1);") +
                  "\n");
    // For a function the part is its name, and for a directive the whole line.
    EXPECT_EQ(joined(integrity.parts), "compass\n#pragma redefine_extname rand myRand\nmain\n");
    EXPECT_FALSE(integrity.graded.empty());
}

TEST(Integrity, SearchThatCannotBeGraftedSaysWhy)
{
    const std::string submission =
        classfiles::replaced(pristine(), "int findAmulet(", "int findAmulet(int extra, ");
    const amulet::Integrity integrity = amulet::checkIntegrity(pristine(), submission);
    EXPECT_TRUE(integrity.graded.empty());
    // graded is empty and ungradable gives the reason, so a caller has to look at one before using
    // the other. The 0U is the position of a match at the very start.
    EXPECT_EQ(integrity.ungradable.rfind("findAmulet's parameters changed at line ", 0), 0U)
        << integrity.ungradable;
}

// A header stands when the compiler looks it up on its own include path, never when the name leads
// elsewhere on the machine.
TEST(Integrity, HeaderNamesStandOnlyOnTheCompilersOwnPath)
{
    for (const char* header : {"vector", "cstdio", "unordered_map", "string.h", "bits/stdc++.h",
                               "sys/types.h", "c++/12/vector", "ext/pb_ds/assoc_container.hpp"}) {
        EXPECT_TRUE(amulet::isHeaderName(header)) << header;
    }
    // These fail for different reasons: nothing at all, a leading slash, a step up with .. at the
    // start or in the middle, an empty part in a//b, a backslash, a space and a quote.
    for (const char* header :
         {"", "/dev/zero", "/etc/passwd", "../../../../etc/passwd", "sys/../../../dev/zero", "..", "a//b",
          "vector\\..", "name with space", "x\"y"}) {
        EXPECT_FALSE(amulet::isHeaderName(header)) << header;
    }
}

} // namespace
