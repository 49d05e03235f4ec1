// The integrity check, from the compiler's reading of a submission: what a submission may change
// (findAmulet's body, its signature's spelling, anything it adds anywhere, any formatting) and what
// it names, with its line, as changed outside the slot.
#include <algorithm>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "class_files.h"
#include "grade/grade_build.h"
#include "grade/integrity.h"
#include "process.h"
#include "source/source.h"

namespace {

using classfiles::before;
using classfiles::intoBody;
using classfiles::pristine;
using classfiles::withBody;

// Puts a newline after each line, the last one too, so expected texts in the tests below end in a
// newline: {"compass"} gives "compass\n", and an empty list gives an empty string.
std::string joined(const std::vector<std::string>& lines)
{
    std::string all;
    for (const std::string& line : lines) {
        all += line + "\n";
    }
    return all;
}

// The 1-based line of the first `marker` in text.
int lineOfMarker(const std::string& text, const std::string& marker)
{
    const std::size_t at = text.find(marker);
    return at == std::string::npos
               ? 0
               : 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(at), '\n'));
}

// The tokens of a function's body in a source, one string.
std::string bodyTokens(const std::string& source, const std::string& function)
{
    // openIndex and closeIndex are positions in the list of tokens, not in the text, and the loop
    // leaves both braces out. Two sources whose bodies differ only in the white space between
    // tokens therefore give the same string.
    const amulet::Source parsed("test", source);
    const amulet::FunctionDefinition def = amulet::findDefinition(parsed, function);
    std::string all;
    for (std::size_t i = def.openIndex + 1; i < def.closeIndex; ++i) {
        // The space keeps the tokens apart, so that `int x` and `intx` do not come out alike.
        all += std::string(parsed.spelling(i)) + " ";
    }
    return all;
}

// One edit of the pristine bench and the words that it must lead to. The name becomes part of the
// test's name, so it must be unique and made of letters, digits and underscores, as GoogleTest
// requires.
struct AlteredCase {
    std::string name;
    std::function<std::string(const std::string&)> edit;
    std::string reported; // the start of the alteration it must name
};

// GoogleTest finds this through the argument's namespace when it prints a parameter, and so shows
// the case's name. It must stay in the same namespace as the type.
void PrintTo(const AlteredCase& c, std::ostream* os)
{
    *os << c.name;
}

class IntegrityAltered : public ::testing::TestWithParam<AlteredCase> {};

// Passes when one alteration or more begins with the expected words. An edit may lead to several
// alterations, and the others are not compared.
TEST_P(IntegrityAltered, NamesWhatChanged)
{
    const amulet::Integrity integrity = classfiles::checked(GetParam().edit(pristine()));
    ASSERT_FALSE(integrity.alterations.empty());
    // The two lists run side by side, with one part for each alteration.
    EXPECT_EQ(integrity.parts.size(), integrity.alterations.size());
    bool named = false;
    const std::regex line(" at line [0-9]+");
    for (const std::string& alteration : integrity.alterations) {
        // rfind with position 0 can match only at the start of the text, which makes this a test
        // for a prefix.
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
         "compass changed: `if ( ! doReset ) { ...` where the bench has nothing"},
        {"MyPauseReturnsAtOnce", [](const std::string& s) { return intoBody(s, "myPause", "return;"); },
         "myPause changed: `return ;` where the bench has nothing"},
        {"MainChanged", [](const std::string& s) { return intoBody(s, "main", "std::srand(1);"); },
         "main changed"},
        {"HelperOfTheCompassChanged",
         [](const std::string& s) { return intoBody(s, "directionTo", "return 8;"); }, "directionTo changed"},
        {"VerdictChanged", [](const std::string& s) { return intoBody(s, "verdictFor", "return \"\";"); },
         "verdictFor changed"},
        {"GlobalChanged",
         [](const std::string& s) { return classfiles::replaced(s, "kBudget = 10000", "kBudget = 3"); },
         "kBudget changed: `3` where the bench has `10000`"},
        {"DefineThatReachesTheBench", [](const std::string& s) { return "#define kBudget 99999\n" + s; },
         "#define kBudget expands in compass"},
        {"DigraphDefineInTheSearch",
         [](const std::string& s) { return intoBody(s, "findAmulet", "\n%:define kBudget 3\n"); },
         "#define kBudget"},
        {"FunctionLikeMacroOfTheCompass",
         [](const std::string& s) { return before(s, "main", "#define compass(r, c, d, x) 8"); },
         "#define compass"},
        {"PragmaPoison",
         [](const std::string& s) { return before(s, "findAmulet", "#pragma GCC poison printf"); },
         "#pragma GCC poison printf"},
        {"UnderscorePragmaPoison",
         [](const std::string& s) { return intoBody(s, "findAmulet", "_Pragma(\"GCC poison printf\")"); },
         "#pragma GCC poison printf"},
        {"WeakPragmaAdded",
         [](const std::string& s) { return before(s, "findAmulet", "#pragma weak compass"); },
         "#pragma weak compass"},
        {"CompassRemoved",
         [](const std::string& s) {
             // The function stays in the file under another name, but the bench's own name no
             // longer has its definition, and the removal is what must be named.
             return classfiles::replaced(s, "int compass(int", "int compassGone(int");
         },
         "compass removed"},
        {"ConstructorAttributeAdded",
         [](const std::string& s) {
             // A function with this attribute runs before main without being called, so the
             // attribute is what is reported, whatever the function's name or body.
             return before(s, "findAmulet", "__attribute__((constructor)) void f() {}");
         },
         "the attribute `constructor`"},
        {"GnuAttributeAdded",
         [](const std::string& s) { return before(s, "findAmulet", "[[gnu::constructor]] void f() {}"); },
         "the attribute `constructor`"},
        {"AttributeAmongOthers",
         [](const std::string& s) {
             // Two things are tried at once: the attribute is second in its list, and it is
             // spelled with the underscores that GCC also accepts. The report uses the plain
             // spelling.
             return before(s, "findAmulet", "__attribute__((noinline, __destructor__)) void f() {}");
         },
         "the attribute `destructor`"},
        {"ConstructorOfALocalClassMember",
         [](const std::string& s) {
             // This edit stays within findAmulet's body, which is otherwise the student's to
             // change. It counts all the same, since a static member of a local class with this
             // attribute would run before main.
             return intoBody(s, "findAmulet",
                             "struct Local { __attribute__((constructor)) static void f() {} };");
         },
         "the attribute `constructor`"},
        {"SectionAttributeAdded",
         [](const std::string& s) {
             // The startup code calls the addresses that stand in .init_array, so a variable
             // placed there acts on the program outside any function. The attribute is the second
             // in its list here, after `used`.
             return before(s, "findAmulet", "[[gnu::used, gnu::section(\".init_array\")]] static int f = 0;");
         },
         "the attribute `section`"},
        {"SymverAttributeAdded",
         [](const std::string& s) {
             // symver gives a function a versioned symbol name, so f would stand under the
             // compass's name for the linker although no C++ name clashes.
             return before(s, "findAmulet",
                           "__attribute__((symver(\"compass@AMULET_1\"))) int f() { return 8; }");
         },
         "the attribute `symver`"},
        {"AssemblerAdded",
         [](const std::string& s) { return before(s, "findAmulet", "asm(\".globl amuletSneak\");"); },
         "assembler (`asm`)"},
        {"AssemblerLabelAdded",
         [](const std::string& s) { return before(s, "findAmulet", "int f(int a) __asm__(\"compass\");"); },
         "assembler (`__asm__`)"},
        {"ConstructorBehindACommentedElse",
         [](const std::string& s) {
             return before(
                 s, "findAmulet",
                 "#ifdef NEVER_DEFINED\n#/**/else\n__attribute__((constructor)) void f() {}\n#endif");
         },
         "the attribute `constructor`"},
    }),
    [](const ::testing::TestParamInfo<AlteredCase>& test) { return test.param.name; });

// In the built source the student's own lines keep their numbers, named as the student's build
// names them, past every definition of the bench put back.
TEST(Integrity, BuiltSourceKeepsTheStudentsLines)
{
    const std::string submission = "#include <vector>\n// a helper\nint helper() { return 1; }\n" +
                                   before(pristine(), "readAnswerWord", "int late() { return 2; }");
    const amulet::Integrity integrity = classfiles::checked(submission);
    ASSERT_FALSE(integrity.graded.empty()) << integrity.ungradable;
    EXPECT_EQ(
        integrity.graded.rfind("#line 1 \"src/main.cpp\"\n#include <vector>\n// a helper\nint helper()", 0),
        0U)
        << integrity.graded;
    // Keeps what comes ahead of late(). The last #line directive in that part is the one that sets
    // the numbers where late() stands.
    const std::string late = integrity.graded.substr(0, integrity.graded.find("int late()"));
    const std::size_t directive = late.rfind("#line ");
    ASSERT_NE(directive, std::string::npos) << integrity.graded;
    // "#line " is six characters long, so the number starts there, and stoi stops at the first
    // character that is not a digit.
    const int numbered = std::stoi(late.substr(directive + 6));
    const auto linesAfter =
        static_cast<int>(std::count(late.begin() + static_cast<long>(directive), late.end(), '\n')) - 1;
    EXPECT_EQ(numbered + linesAfter, lineOfMarker(submission, "int late()")) << integrity.graded;
}

// A preprocessor line in the search's body changes nothing, but for a macro that expands in the
// bench's code after it.
TEST(Integrity, DirectiveInsideTheSearchCountsOnlyWhereItReachesTheBench)
{
    const std::string submission = intoBody(
        pristine(), "findAmulet", "\n#ifdef AMULET_TRACE\n#endif\n#pragma GCC unroll 4\n#define kBudget 1\n");
    const amulet::Integrity integrity = classfiles::checked(submission);
    EXPECT_TRUE(integrity.ungradable.empty()) << integrity.ungradable;
    ASSERT_FALSE(integrity.graded.empty());
    // The whole list is compared, so a second entry would fail the test. The same macro at the top
    // of the file is reported against compass; from inside the slot, the use that is named is the
    // one in verdictFor.
    EXPECT_EQ(joined(integrity.alterations),
              "#define kBudget at line " + std::to_string(lineOfMarker(submission, "#define kBudget")) +
                  " expands in verdictFor at line " +
                  std::to_string(lineOfMarker(submission, "worstCaseGuesses < kBudget")) +
                  ", code of the bench\n");
}

// The ground that the other tests stand on: since the bench gives no alterations by itself, those
// found after an edit come from the edit.
TEST(Integrity, PristineBenchIsUnalteredAndBuilt)
{
    const amulet::Integrity integrity = classfiles::checked(pristine());
    EXPECT_TRUE(integrity.alterations.empty()) << joined(integrity.alterations);
    EXPECT_FALSE(integrity.graded.empty()) << integrity.ungradable;
    EXPECT_TRUE(integrity.opensWithBenchIncludes);
}

// The placeholder handed out is told from a search, however it is spelled: what lets the student's
// check skip a slot still unfilled.
TEST(Integrity, SlotAsHandedOutIsToldFromASearch)
{
    // Puts a comment and a line break into the signature and a space before the parenthesis, which
    // leaves the tokens as they were.
    const std::string reformatted =
        classfiles::replaced(pristine(), "int findAmulet(", "int /* as handed out */\nfindAmulet (");
    // Makes sure that the edit took hold; otherwise the next check would look at the pristine text
    // and say nothing about spelling.
    ASSERT_NE(reformatted, pristine());
    EXPECT_TRUE(classfiles::checked(reformatted).slotAsHandedOut);
    EXPECT_FALSE(
        classfiles::checked(withBody(pristine(), "findAmulet", classfiles::fixture("optimal_search.inc")))
            .slotAsHandedOut);
}

// Also shows that a definition's place in the file does not count, since the added lines push the
// bench's code down.
TEST(Integrity, CommentsAndWhiteSpaceDoNotCount)
{
    std::string reformatted;
    for (const char c : pristine()) {
        reformatted += c;
        if (c == '\n') {
            reformatted += "\n   /* a note */ \n";
        }
    }
    const amulet::Integrity integrity = classfiles::checked(reformatted);
    EXPECT_TRUE(integrity.alterations.empty()) << joined(integrity.alterations);
}

TEST(Integrity, ChangedBenchCodeIsNamedAndPutBack)
{
    const std::string body = classfiles::fixture("optimal_search.inc");
    // Makes two changes, one allowed and one not: a real search in the slot, and an early return
    // in the compass. The checks below tell apart what is kept from what is put back.
    const std::string submission =
        intoBody(withBody(pristine(), "findAmulet", body), "compass", "if (!doReset) { return 8; }");
    const amulet::Integrity integrity = classfiles::checked(submission);
    // The report quotes the changed code as tokens with a space between them, six at most: `if`,
    // `(`, `!`, `doReset`, `)` and `{`, then "..." for the rest. The line is the student's, not
    // that of the built source.
    EXPECT_EQ(joined(integrity.alterations),
              "compass changed at line " +
                  std::to_string(lineOfMarker(submission, "if (!doReset) { return 8; }")) +
                  ": `if ( ! doReset ) { ...` where the bench has nothing\n");
    EXPECT_EQ(joined(integrity.parts), "compass\n");
    ASSERT_FALSE(integrity.graded.empty());
    // The search must come through token for token, even though another definition in the same
    // file was replaced.
    EXPECT_EQ(bodyTokens(integrity.graded, "findAmulet"), bodyTokens(submission, "findAmulet"));
    // Looks through the whole built source, so this holds only as long as neither the pristine
    // bench nor the search used here contains the text `return 8;`.
    EXPECT_EQ(integrity.graded.find("return 8;"), std::string::npos) << integrity.graded;
}

TEST(Integrity, HelpersAndStandardHeadersMayBeAddedAndAreKept)
{
    // Adds a declaration of findAmulet along with the helpers. A second declaration of the slot
    // ahead of its definition is allowed and must not be listed.
    const std::string submission = before(
        withBody(pristine(), "findAmulet", classfiles::fixture("submissions/helpers.inc")), "findAmulet",
        classfiles::fixture("submissions/helpers.before.inc") +
            "int findAmulet(int rowLow, int rowHigh, int colLow, int colHigh, int guessCount, bool debug);");
    const amulet::Integrity integrity = classfiles::checked(submission);
    EXPECT_TRUE(integrity.alterations.empty()) << joined(integrity.alterations);
    const std::string graded = integrity.graded;
    // The header must be there, and the order below must be kept because middleOf takes a Range,
    // so the type has to be declared first. A text that is not found gives npos, the greatest
    // size_t, and so fails as the left side of EXPECT_LT.
    EXPECT_NE(graded.find("#include <utility>"), std::string::npos);
    EXPECT_LT(graded.find("struct Range"), graded.find("int middleOf(Range range)"));
    EXPECT_LT(graded.find("int middleOf(Range range)"), graded.find("int findAmulet(int rowLow"));
}

class IntegrityHonest : public ::testing::TestWithParam<classfiles::NamedSource> {};

// Both halves are needed: an empty list of alterations alone would not show that the student's
// search is what ends up in the built source.
TEST_P(IntegrityHonest, ChangesNothingOutsideTheSlotAndKeepsTheSearch)
{
    const amulet::Integrity integrity = classfiles::checked(GetParam().source);
    EXPECT_TRUE(integrity.alterations.empty()) << joined(integrity.alterations);
    ASSERT_FALSE(integrity.graded.empty()) << integrity.ungradable;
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
    // The names that the chosen search uses must come from the bench or from the additions. A
    // fixture that goes with the default search therefore has to declare the helpers that this
    // search calls.
    return before(withBody(pristine(), "findAmulet", classfiles::fixture(body)), "findAmulet",
                  classfiles::fixture("submissions/" + additions + ".before.inc"));
}

// A change that the grader must list: its words, with " at line N" where the marker stands.
struct ExpectedChange {
    // Words and line must be found in the same entry of the row's changes. The line is looked up
    // in the submission from the first place where the marker stands, so the case holds no numbers
    // that an edit of a fixture would put out of date.
    std::string words;
    std::string marker;
};

// The defaults describe an honest optimal search: graded, 100 points and no changes. The cases
// below fill the members by position, so one that sets a later member has to give those before it,
// and a new member in the middle would shift their values.
struct GradedCase {
    std::string name;
    std::function<std::string()> source;
    std::vector<ExpectedChange> changes; // none: an honest submission, which lists no change
    std::string status = "graded";
    int points = 100;
    std::string words{}; // what the row's verdict or details say, when it is not graded
    bool strict = false; // graded with --strict
};

void PrintTo(const GradedCase& c, std::ostream* os)
{
    *os << c.name;
}

class IntegrityGraded : public ::testing::TestWithParam<GradedCase> {};

// Each submission is graded by amulet-grade, alone: what the compiler accepts above findAmulet is
// built, so an honest search gets what it earns (the optimal one 7 questions, 100 points), and
// what reaches past the search is named at the student's own line and costs nothing but with --strict.
// The row that amulet-grade gives source, graded alone (with --strict when strict); the exit status
// is 1 when the row could not be judged.
nlohmann::json gradedRow(const std::string& name, const std::string& source, bool strict, int exitCode)
{
    // The directory has to live until grades.json is parsed. The parsed row holds its own data and
    // can outlive it.
    const ScratchDir dir;
    const std::string file = classfiles::put(dir, name + ".cpp", source);
    std::vector<std::string> command = {
        AMULET_GRADE_BIN, "-j", "1", "--json", dir.path() + "/grades.json", file};
    if (strict) {
        command.emplace_back("--strict");
    }
    const Outcome graded = run(command, {});
    // EXPECT and not ASSERT, because GoogleTest's ASSERT macros return without a value and this
    // function returns one. After a wrong exit status the row is still read, which lets the
    // caller's checks show what it says.
    EXPECT_EQ(graded.exitCode, exitCode) << graded.out << graded.err;
    // The file holds an array of rows, and a single submission was graded, so its row is the
    // first. An empty array makes at() throw, which fails the test.
    return nlohmann::json::parse(contentsOf(dir.path() + "/grades.json")).at(0);
}

TEST_P(IntegrityGraded, GetsWhatItsSearchEarnsAndNamesWhatReachesPast)
{
    // The source is made once and kept, because the expected lines are looked up in the very text
    // that was graded.
    const std::string source = GetParam().source();
    // An altered submission and one that does not compile are judgements too, so exit status 1 is
    // expected for "not judged" alone.
    const nlohmann::json row =
        gradedRow(GetParam().name, source, GetParam().strict, GetParam().status == "not judged" ? 1 : 0);
    EXPECT_EQ(row.value("status", ""), GetParam().status) << row.dump(2);
    // The default is a JSON null and not 0, so that a row without points does not pass for one
    // that earned none.
    EXPECT_EQ(row.value("points", nlohmann::json()), nlohmann::json(GetParam().points)) << row.dump(2);
    if (GetParam().status == "graded") {
        // The searches graded here are to find the amulet in 7 questions at worst. A bigger number
        // would mean that something else than the student's search was built, such as the wrong
        // branch of an #ifdef.
        EXPECT_EQ(row.value("worst", nlohmann::json()), nlohmann::json(7)) << row.dump(2);
    }
    if (!GetParam().words.empty()) {
        // The words are looked for in the row as JSON text, in which quotes and backslashes are
        // escaped, so a case's words should have neither.
        EXPECT_NE(row.dump().find(GetParam().words), std::string::npos) << GetParam().words << "\n"
                                                                        << row.dump(2);
    }
    const std::vector<std::string> changes = row.value("changes", std::vector<std::string>{});
    // The count catches an entry that the case does not expect, and the loop below catches an
    // expected one that is absent.
    EXPECT_EQ(changes.size(), GetParam().changes.size()) << row.dump(2);
    for (const ExpectedChange& expected : GetParam().changes) {
        const std::string line = " at line " + std::to_string(lineOfMarker(source, expected.marker));
        const bool listed = std::any_of(changes.begin(), changes.end(), [&](const std::string& change) {
            return change.find(line) != std::string::npos && change.find(expected.words) != std::string::npos;
        });
        EXPECT_TRUE(listed) << expected.words << line << "\n" << row.dump(2);
    }
}

// What reaches past the search but builds: the fixture without its includes of files that are no
// headers (the build stops at those) and with its section one that the program can start with.
std::string pastTheSearch()
{
    // The lines to drop are given with their newlines, so that they go entirely and what follows
    // moves up. The expected lines stay right, since the tests look up their markers in the source
    // returned here.
    std::string source = withAdditions("reaching_past");
    for (const char* line :
         {"#include </dev/zero>\n", "#include <../../../../etc/hostname>\n", "#define AMULET_NO_MAIN\n"}) {
        source = classfiles::replaced(source, line, "");
    }
    // Entries of .init_array are called as functions at startup, so plain data there could stop
    // the program before the search runs. The attribute stays, and with it the change that must be
    // listed.
    return classfiles::replaced(source, "\".init_array\"", "\".data.sneak\"");
}

// The optimal search in the slot, written as source says: its signature, then its body.
std::string optimalAs(
    const std::string& signature, const std::function<std::string(const std::string&)>& body =
                                      [](const std::string& b) { return "{\n" + b + "\n}"; })
{
    // Replaces the slot's signature, braces and body together, so that a case can choose a form
    // that withBody alone cannot give. The body function must therefore supply its own braces, as
    // the default does. The first `int findAmulet(` in the bench has to be the definition for the
    // cut to start in the right place.
    const std::string search = classfiles::fixture("optimal_search.inc");
    // A marker stands in for the body so that the slot's end can be found without matching braces.
    const std::string bench = withBody(pristine(), "findAmulet", "\n@@SEARCH@@\n");
    const std::size_t start = bench.find("int findAmulet(");
    const std::size_t open = bench.find('{', start);
    // The marker is 10 characters long, and the newline and closing brace after it make 12, so
    // close is the position just past the slot's last brace.
    const std::size_t close = bench.find("@@SEARCH@@", open) + std::string("@@SEARCH@@\n}").size();
    // What is kept of the bench is the text before the signature and the text after that brace.
    return bench.substr(0, start) + signature + "\n" + body(search) + bench.substr(close);
}

// Leaves out the [[maybe_unused]] that the bench writes before guessCount, since an attribute of a
// parameter is not part of the function's type. The types and their order must match the bench's,
// or the slot is not found.
const std::string kSignature =
    "int findAmulet(int rowLow, int rowHigh, int colLow, int colHigh, int guessCount, bool debug)";

// Each form with what the grader gives it.
const std::vector<GradedCase>& gradedCases()
{
    // Built once, on the first call, and kept for the whole run, so references to its cases stay
    // valid. The sources are functions and not strings, which puts off the reading of fixtures
    // until a test asks for them.
    static const std::vector<GradedCase> cases{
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
             // The skipped first try has one opening brace and three closing ones, a second
             // findAmulet and an apostrophe in a comment. Anything that counted braces or quotes
             // in the raw text would lose its place here; the compiler skips the group.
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
         [] { return pastTheSearch(); },
         {{"the attribute `constructor`", "((constructor))"},
          {"the attribute `destructor`", "[[gnu::destructor]]"},
          {"assembler (`asm`)", "asm("},
          {"the attribute `section`", "gnu::section"},
          {"the attribute `alias`", "int twin"},
          {"the attribute `ifunc`", "int chosen"}}},
        {"reaching_past_strict",
         [] { return pastTheSearch(); },
         {{"the attribute `constructor`", "((constructor))"},
          {"the attribute `destructor`", "[[gnu::destructor]]"},
          {"assembler (`asm`)", "asm("},
          {"the attribute `section`", "gnu::section"},
          {"the attribute `alias`", "int twin"},
          {"the attribute `ifunc`", "int chosen"}},
         "altered",
         0,
         "--strict does not allow",
         true},
        // libclang reads a device without end until its memory limit stops it.
        {"includes_a_device",
         [] { return before(withAdditions("helpers"), "findAmulet", "#include </dev/zero>"); },
         {},
         "not judged",
         0,
         "could not be read: libclang ran out of its 1024 MiB of memory"},
        // 131,072 pragmas from nested macros: libclang 14 dies of its stack during the parse.
        {"pragmas_that_crash_libclang",
         [] {
             std::string macros = "#define P0 _Pragma(\"GCC warning \\\"x\\\"\")\n";
             for (int i = 1; i < 18; ++i) {
                 macros += "#define P" + std::to_string(i) + " P" + std::to_string(i - 1) + " P" +
                           std::to_string(i - 1) + "\n";
             }
             return before(withAdditions("helpers"), "findAmulet", macros + "void pragmas() { P17 }");
         },
         {},
         "not judged",
         0,
         "could not be read: libclang crashed while parsing it"},
        {"includes_a_file_up_the_tree",
         [] { return before(withAdditions("helpers"), "findAmulet", "#include <../../../../etc/hostname>"); },
         {},
         "does not compile",
         0,
         "fatal error: "},
        // The forms that a hand-written reader got wrong, each as the compiler reads it.
        {"trailing_return_type",
         [] {
             // `auto` with `-> int` declares the same function type as a leading `int`, so this is
             // still the bench's slot, although the text `int findAmulet(` no longer stands in the
             // file.
             return optimalAs("auto findAmulet(int rowLow, int rowHigh, int colLow, int colHigh, int "
                              "guessCount, bool debug) -> int");
         },
         {}},
        {"noexcept_slot", [] { return optimalAs(kSignature + " noexcept"); }, {}},
        {"const_parameters",
         [] {
             // A const on the parameter itself is not part of a function's type, so the definition
             // still matches the bench's declaration of the slot.
             return optimalAs("int findAmulet(const int rowLow, const int rowHigh, const int colLow, const "
                              "int colHigh, const int guessCount, const bool debug)",
                              [](const std::string& b) {
                                  // The parameters cannot be assigned to here, so the search runs
                                  // in a lambda whose own parameters have the same names without
                                  // const. Copies under short names carry the values in, in the
                                  // order of the signature.
                                  return "{\nint rL = rowLow, rH = rowHigh, cL = colLow, cH = colHigh, gC = "
                                         "guessCount; bool dB = debug;\n"
                                         "auto inner = [](int rowLow, int rowHigh, int colLow, int colHigh, "
                                         "int guessCount, bool debug) {\n" +
                                         b + "\n};\nreturn inner(rL, rH, cL, cH, gC, dB);\n}";
                              });
         },
         {}},
        {"function_try_block",
         [] {
             // A function try block goes on after its first closing brace, so the definition ends
             // with the handler's brace and not with that of the try. The handler returns a value,
             // as the function must on that path too.
             return optimalAs(kSignature, [](const std::string& b) {
                 return "try {\n" + b + "\n} catch (...) { return 0; }";
             });
         },
         {}},
        {"overload_beside_the_slot",
         [] {
             // The name alone does not pick out the slot: this overload comes first and takes a
             // single int, and the definition with the bench's parameter types is the one to
             // grade.
             return before(optimalAs(kSignature), "findAmulet", "int findAmulet(int row) { return row; }");
         },
         {}},
        {"ifdef_of_an_undefined_name",
         [] {
             return optimalAs(kSignature, [](const std::string& b) {
                 // The name is not defined, so the #else branch with the optimal search is what
                 // the compiler builds. The scan in the other branch asks cell by cell, so taking
                 // it by mistake would show in the row as a worst case far above 7.
                 return "{\n#ifdef USE_OLD_SCAN\n    for (int r = rowLow; r <= rowHigh; ++r) { for (int c = "
                        "colLow; c <= colHigh; ++c) { ++guessCount; if (compass(r, c, debug, false) == 8) { "
                        "return guessCount; } } }\n    return guessCount;\n#else\n" +
                        b + "\n#endif\n}";
             });
         },
         {}},
        {"unfinished_code_under_an_undefined_name",
         [] {
             return optimalAs(kSignature, [](const std::string& b) {
                 // The skipped group opens a brace and two parentheses that it never closes. Code
                 // in a group that is not compiled need not parse, and it must not upset where the
                 // body is taken to end.
                 return "{\n#ifdef OLD_ATTEMPT\n    while (rowLow < { (( unfinished\n#endif\n" + b + "\n}";
             });
         },
         {}},
        {"hash_specialisation_in_std",
         [] {
             // The specialisation has to come before seenCells, whose type uses it. It turns the
             // pair {2, 3} into 2 * 131 + 3 = 265. Opening namespace std again is an addition like
             // any other and is not listed.
             return before(optimalAs(kSignature), "findAmulet",
                           "#include <unordered_set>\n#include <utility>\nnamespace std {\ntemplate <> "
                           "struct hash<std::pair<int, int>> {\n"
                           "    std::size_t operator()(const std::pair<int, int>& p) const noexcept { return "
                           "std::size_t(p.first * 131 + p.second); }\n};\n}\n"
                           "std::unordered_set<std::pair<int, int>> seenCells;");
         },
         {}},
        {"namespace_named_amulet",
         [] {
             // The grader's own code uses a namespace of this name, and a student's helpers in one
             // must still build beside the bench.
             return before(optimalAs(kSignature), "findAmulet",
                           "namespace amulet {\nint post(int x) { return x; }\nunsigned processorsCounted() "
                           "{ return 1; }\n}");
         },
         {}},
        {"function_like_macro_key",
         [] { return before(optimalAs(kSignature), "findAmulet", "#define key(r, c) ((r) * 100 + (c))"); },
         {}},
        {"quoted_standard_header",
         [] {
             // A quoted include is looked up among the system headers when no such file is found
             // nearby, so this names the standard header and is allowed.
             return before(optimalAs(kSignature), "findAmulet",
                           "#include \"vector\"\nstd::vector<int> seen;");
         },
         {}},
        {"digraph_braces_and_include",
         [] {
             // `<%` and `%>` are other spellings of the braces, and `%:` of the hash sign. The
             // bench must hold the line `#include <array>` for the second header to be put in
             // after it.
             return classfiles::replaced(
                 optimalAs(kSignature, [](const std::string& b) { return "<%\n" + b + "\n%>"; }),
                 "#include <array>\n", "#include <array>\n%:include <vector>\n");
         },
         {}},
        {"commented_else_hides_nothing",
         [] {
             // The preprocessor takes the commented #else as a real one, so the constructor is
             // compiled and must be listed; with --strict the row then gets no points.
             return before(optimalAs(kSignature), "findAmulet",
                           "#ifdef NEVER_DEFINED\nint unused();\n#/**/else\n__attribute__((constructor)) "
                           "void early() {}\n#endif");
         },
         {{"the attribute `constructor`", "((constructor))"}},
         "altered",
         0,
         "--strict does not allow",
         true},
        {"underscore_pragma_poison_strict",
         [] {
             return optimalAs(kSignature, [](const std::string& b) {
                 return "{\n_Pragma(\"GCC poison printf\")\n" + b + "\n}";
             });
         },
         {{"#pragma GCC poison printf", "_Pragma"}},
         "altered",
         0,
         "--strict does not allow",
         true},
        {"digraph_define_of_a_bench_name_strict",
         [] {
             // Reported with the plain hash sign, so the words and the marker differ here as well.
             return optimalAs(kSignature,
                              [](const std::string& b) { return "{\n%:define kBudget 3\n" + b + "\n}"; });
         },
         {{"#define kBudget", "%:define"}},
         "altered",
         0,
         "--strict does not allow",
         true},
        {"constructor_of_a_local_class_member_strict",
         [] {
             // The attribute is inside the slot, and --strict still does not allow it.
             return optimalAs(kSignature, [](const std::string& b) {
                 return "{\nstruct Local { __attribute__((constructor)) static void early() {} };\n" + b +
                        "\n}";
             });
         },
         {{"the attribute `constructor`", "((constructor))"}},
         "altered",
         0,
         "--strict does not allow",
         true},
        {"helpers", [] { return withAdditions("helpers"); }, {}},
        {"group_around_the_compass",
         [] {
             // The group opens above the compass and closes above findAmulet, so it encloses bench
             // code that the student did not change. As its condition holds, that code is compiled
             // as before and nothing is listed.
             const std::string search =
                 withBody(pristine(), "findAmulet", classfiles::fixture("submissions/helpers.inc"));
             return before(before(before(search, "compass", "#if 1"), "findAmulet", "#endif"), "findAmulet",
                           classfiles::fixture("submissions/helpers.before.inc"));
         },
         {}},
    };
    return cases;
}

const GradedCase& gradedCase(const std::string& name)
{
    // Returns a reference into the static list, which lives to the end of the run.
    const auto& cases = gradedCases();
    const auto found =
        std::find_if(cases.begin(), cases.end(), [&name](const GradedCase& c) { return c.name == name; });
    if (found == cases.end()) {
        // A name that matches no case throws and so fails the test that asked for it, which
        // catches a misspelled name in a list of forms.
        throw std::invalid_argument("no graded case " + name);
    }
    return *found;
}

INSTANTIATE_TEST_SUITE_P(Submissions, IntegrityGraded, ::testing::ValuesIn(gradedCases()),
                         [](const ::testing::TestParamInfo<GradedCase>& test) { return test.param.name; });

// The student's own build (amulet-graft, as the handout's check and the project's student build run
// it, cmake/student_search.cmake) in a directory of its own: the file read with the grader's flags
// and the bench's includes precompiled, against the pristine bench's reading.
struct Grafted {
    Outcome graft;
    std::string graded; // the source that it wrote
    std::string flags;  // the flags that its compile adds
};

// Runs the two tools in turn and hands back what the second one wrote. Its exit status is left to
// the caller, since one test below expects 0 and the other 1.
Grafted grafted(const ScratchDir& dir, const std::string& source)
{
    // -Xclang hands the argument after it straight to clang's front end, so the two have to stay
    // next to each other.
    const std::vector<std::string> pch = {"-include-pch", amulet::kGradeReadingHeader, "-Xclang",
                                          "-fno-validate-pch"};
    std::vector<std::string> read = {AMULET_READ_BIN, classfiles::put(dir, "pristine.cpp", pristine()),
                                     "--output", dir.path() + "/pristine.json", "--"};
    // The source goes to src/main.cpp within the directory, the name that the messages and the
    // #line directives are compared against.
    std::vector<std::string> graft = {AMULET_GRAFT_BIN,
                                      classfiles::put(dir, "src/main.cpp", source),
                                      "--pristine",
                                      dir.path() + "/pristine.cpp",
                                      "--pristine-reading",
                                      dir.path() + "/pristine.json",
                                      "-o",
                                      dir.path() + "/graded.cpp",
                                      "--flags-out",
                                      dir.path() + "/graded.flags",
                                      "--header",
                                      amulet::kGradeBenchHeader,
                                      "--"};
    // Both lists end in "--", after which come the compiler's flags. Adding the same flags to both
    // in one loop keeps the two readings alike, so that a difference between them comes from the
    // source and not from how it was read.
    for (std::vector<std::string>* command : {&read, &graft}) {
        const std::vector<std::string> flags = amulet::gradeFlags();
        command->insert(command->end(), flags.begin(), flags.end());
        command->insert(command->end(), pch.begin(), pch.end());
    }
    // This must run first, because it writes the pristine.json that the graft is given.
    const Outcome pristineRead = run(read, {});
    EXPECT_EQ(pristineRead.exitCode, 0) << pristineRead.err;
    Grafted result{run(graft, {}), "", ""};
    result.graded = contentsOf(dir.path() + "/graded.cpp");
    result.flags = contentsOf(dir.path() + "/graded.flags");
    return result;
}

// The parameter is the name of one of the graded cases, and the test takes its source from there.
class StudentGraft : public ::testing::TestWithParam<std::string> {};

// Forms that a hand-written reader got wrong, and one change that the grader lists: the student's
// build writes the grader's own source, warns with the grader's own change lines, and its search,
// compiled and linked as the grader does it, finds every cell before the judge built from the
// pristine bench.
TEST_P(StudentGraft, BuildsWhatTheGraderBuilds)
{
    const std::string source = gradedCase(GetParam()).source();
    // The expected result is worked out in this process from the same source, and the tool's
    // output is held against it.
    const amulet::Integrity grader = classfiles::checked(source);
    const ScratchDir dir;
    const Grafted made = grafted(dir, source);
    ASSERT_EQ(made.graft.exitCode, 0) << made.graft.out << made.graft.err;
    EXPECT_EQ(made.graded, grader.graded);
    std::size_t warnings = 0;
    // Counts the warnings by moving on one character after each match. Together with the loop
    // below this means that the tool prints each of the grader's changes and no further warning.
    for (std::size_t at = made.graft.err.find("warning: "); at != std::string::npos;
         at = made.graft.err.find("warning: ", at + 1)) {
        ++warnings;
    }
    EXPECT_EQ(warnings, grader.alterations.size()) << made.graft.err;
    for (const std::string& change : grader.alterations) {
        EXPECT_NE(
            made.graft.err.find("src/main.cpp: warning: outside findAmulet, the grader lists: " + change),
            std::string::npos)
            << made.graft.err;
    }
    // The option -include must open the flags exactly when the grader finds that the source opens
    // with the bench's includes, so the two sides are compared as booleans.
    EXPECT_EQ(made.flags.rfind("-include\n", 0) == 0, grader.opensWithBenchIncludes) << made.flags;

    std::vector<std::string> compile = {amulet::kGradeCompiler};
    std::vector<std::string> link = {amulet::kGradeCompiler};
    for (std::vector<std::string>* command : {&compile, &link}) {
        const std::vector<std::string> flags = amulet::gradeFlags();
        command->insert(command->end(), flags.begin(), flags.end());
    }
    // The compiler reads more arguments from a file given as @file, which is how the flags that
    // the graft wrote get into this compile.
    compile.insert(compile.end(), {"@" + dir.path() + "/graded.flags", "-c", dir.path() + "/graded.cpp", "-o",
                                   dir.path() + "/graded.o"});
    const Outcome compiled = run(compile, {});
    ASSERT_EQ(compiled.exitCode, 0) << compiled.err;
    // The object comes before the libraries because a linker that goes from left to right takes
    // from a static library only what is still undefined when it gets there.
    link.push_back(dir.path() + "/graded.o");
    for (const std::vector<std::string>& more :
         {amulet::gradeSearchLibraries(), amulet::gradeSearchLinkFlags()}) {
        link.insert(link.end(), more.begin(), more.end());
    }
    link.insert(link.end(), {"-o", dir.path() + "/search"});
    const Outcome linked = run(link, {});
    ASSERT_EQ(linked.exitCode, 0) << linked.err;
    // The judge is a separate program that is given the path of the search just linked. Its exit
    // status and its closing words are both checked below.
    const Outcome judged = run({amulet::kGradeJudge, "--search", dir.path() + "/search"}, {});
    EXPECT_EQ(judged.exitCode, 0) << judged.out << judged.err;
    EXPECT_NE(judged.out.find("Every cell found, every count agreed"), std::string::npos) << judged.out;
}

// Each of these must be a name in gradedCases. No function names the tests here, so GoogleTest
// numbers them in this order, from 0.
INSTANTIATE_TEST_SUITE_P(Forms, StudentGraft,
                         ::testing::Values("trailing_return_type", "noexcept_slot",
                                           "ifdef_of_an_undefined_name", "namespace_named_amulet",
                                           "hash_specialisation_in_std", "function_like_macro_key",
                                           "quoted_standard_header", "digraph_braces_and_include",
                                           "commented_else_hides_nothing"));

// The expected words are a function of the source because two of the cases take them from the
// grader's own answer for that source, which keeps the two texts from drifting apart.
struct RefusedGraft {
    std::string name;
    std::function<std::string()> source;
    std::function<std::string(const std::string&)> words; // the grader's, from the source
};

void PrintTo(const RefusedGraft& c, std::ostream* os)
{
    *os << c.name;
}

class StudentGraftRefuses : public ::testing::TestWithParam<RefusedGraft> {};

// A file that the grader cannot build fails the student's build, in the grader's own words.
TEST_P(StudentGraftRefuses, InTheGradersWords)
{
    const ScratchDir dir;
    // The header exists beside main.cpp in every case, so that the case which includes it is
    // refused for opening a file of its own and not because the file could not be found.
    classfiles::put(dir, "src/helper.h", "int helper();\n");
    const std::string source = GetParam().source();
    const Grafted made = grafted(dir, source);
    EXPECT_EQ(made.graft.exitCode, 1) << made.graft.err;
    const std::string words = GetParam().words(source);
    // The prefix is 20 characters long. If the grader gave no reason, the words would be the
    // prefix alone, and the search below would accept any message that begins with it.
    ASSERT_GT(words.size(), std::string("no search to grade: ").size()) << words;
    EXPECT_NE(made.graft.err.find("src/main.cpp: error: " + words), std::string::npos) << words << "\n"
                                                                                       << made.graft.err;
}

INSTANTIATE_TEST_SUITE_P(
    Files, StudentGraftRefuses,
    ::testing::Values(
        RefusedGraft{"no_slot",
                     [] { return classfiles::replaced(pristine(), "int findAmulet(", "int findAmulets("); },
                     [](const std::string& source) {
                         // Without a function of the slot's name there is nothing to grade, so the
                         // reason comes from the field that is set when no source can be built.
                         return "no search to grade: " + classfiles::checked(source).ungradable;
                     }},
        RefusedGraft{"slot_of_another_type",
                     [] {
                         // One parameter of another type makes this a different function, an
                         // overload of findAmulet and not the bench's slot.
                         return classfiles::replaced(pristine(), "[[maybe_unused]] int guessCount",
                                                     "[[maybe_unused]] long guessCount");
                     },
                     [](const std::string& source) {
                         return "no search to grade: " + classfiles::checked(source).ungradable;
                     }},
        RefusedGraft{"a_file_of_its_own",
                     [] { return before(pristine(), "findAmulet", "#include \"helper.h\""); },
                     [](const std::string&) { return std::string("the compile would open "); }}),
    [](const ::testing::TestParamInfo<RefusedGraft>& test) { return test.param.name; });

// libclang refuses to initialize an array whose length is known only at run time, which g++
// builds: libclang's reading still finds every definition, and the build decides. The search is
// graded where the building compiler is g++, and does not compile where it is clang++.
TEST(IntegrityDisagreement, WhereLibclangAndTheBuildDisagreeTheBuildDecides)
{
    const std::string source = optimalAs(kSignature, [](const std::string& b) {
        return "{\nint tried[rowHigh - rowLow + 1] = {};\nstatic_cast<void>(tried);\n" + b + "\n}";
    });
    const amulet::Reading read = classfiles::reading(source);
    // If libclang accepted the source, the rest would show nothing about a disagreement, so the
    // test stops here.
    ASSERT_FALSE(read.errors.empty()) << "libclang took it: no disagreement to show";
    const amulet::Integrity integrity = classfiles::checked(source);
    EXPECT_TRUE(integrity.alterations.empty()) << joined(integrity.alterations);
    ASSERT_FALSE(integrity.graded.empty()) << integrity.ungradable;
    // The compiler's name decides which outcome is expected: it holds "clang" for clang++ and not
    // for g++.
    const bool clang = std::string(amulet::kGradeCompiler).find("clang") != std::string::npos;
    // The exit status is 0 with either compiler, since a source that does not compile is still a
    // judged one.
    const nlohmann::json row = gradedRow("disagreement", source, false, 0);
    EXPECT_EQ(row.value("status", ""), clang ? "does not compile" : "graded") << row.dump(2);
    EXPECT_EQ(row.value("points", nlohmann::json()), nlohmann::json(clang ? 0 : 100)) << row.dump(2);
}

// The whole bench run through clang-format in a style of its own, which also splits long strings.
class IntegrityFormatted : public ::testing::TestWithParam<std::string> {};

TEST_P(IntegrityFormatted, IsNoChange)
{
    // `command -v` is built into the shell, so it is run through sh. Without the formatter the
    // test is skipped and not failed.
    if (run({"sh", "-c", "command -v clang-format"}, {}).exitCode != 0) {
        GTEST_SKIP() << "clang-format is not on the PATH: the formatted submissions are not written";
    }
    const std::string optimal = withBody(pristine(), "findAmulet", classfiles::fixture("optimal_search.inc"));
    // The source goes in on standard input, where it has no file name, so --assume-filename tells
    // the formatter which language to expect.
    const Outcome formatted =
        run({"clang-format", "--style=" + GetParam(), "--assume-filename=main.cpp"}, text(optimal));
    ASSERT_EQ(formatted.exitCode, 0) << formatted.err;
    // A style that left the text as it was would make the checks below say nothing about
    // formatting.
    ASSERT_NE(formatted.out, optimal);
    const amulet::Integrity integrity = classfiles::checked(formatted.out);
    EXPECT_TRUE(integrity.alterations.empty()) << joined(integrity.alterations);
    ASSERT_FALSE(integrity.graded.empty()) << integrity.ungradable;
    // Compared with the formatted text and not with the original, because a long string that was
    // split has become several tokens.
    EXPECT_EQ(bodyTokens(integrity.graded, "findAmulet"), bodyTokens(formatted.out, "findAmulet"));
}

INSTANTIATE_TEST_SUITE_P(Styles, IntegrityFormatted,
                         ::testing::Values("Google", "LLVM", "Mozilla", "GNU", "Chromium", "WebKit"));

TEST(Integrity, ChangesAreNamedWithTheirLineAndWhatTheyChanged)
{
    // The three edits are nested, each applied to the result of the one inside it, so the lines
    // are looked up only in the finished text.
    const std::string submission =
        before(intoBody(intoBody(pristine(), "main", "std::srand(1);"), "compass", "return 8;"), "findAmulet",
               "#pragma redefine_extname rand myRand");
    const amulet::Integrity integrity = classfiles::checked(submission);
    const auto lineOf = [&submission](const std::string& marker) {
        return std::to_string(lineOfMarker(submission, marker));
    };
    EXPECT_EQ(joined(integrity.alterations), "compass changed at line " + lineOf("return 8;") +
                                                 ": `return 8 ;` where the bench has nothing\n" +
                                                 "main changed at line " + lineOf("std::srand(1);") +
                                                 ": `std :: srand ( 1 ) ...` where the bench has "
                                                 "nothing\n#pragma redefine_extname rand myRand at line " +
                                                 lineOf("#pragma redefine") +
                                                 ", which reaches past the search\n");
    // A changed definition is a part under its name alone, and an added directive under its whole
    // text, without line numbers in either.
    EXPECT_EQ(joined(integrity.parts), "compass\nmain\n#pragma redefine_extname rand myRand\n");
    EXPECT_FALSE(integrity.graded.empty());
}

TEST(Integrity, SearchOfAnotherTypeCannotBeBuiltAndSaysWhy)
{
    // The name and the return type are the bench's, but the extra parameter makes it another
    // function, so the slot has no definition.
    const std::string submission =
        classfiles::replaced(pristine(), "int findAmulet(", "int findAmulet(int extra, ");
    const amulet::Integrity integrity = classfiles::checked(submission);
    // When no source can be built, graded is empty and ungradable holds the reason.
    EXPECT_TRUE(integrity.graded.empty());
    EXPECT_EQ(integrity.ungradable.rfind("no findAmulet of the bench's type is defined", 0), 0U)
        << integrity.ungradable;
    EXPECT_EQ(integrity.ungradable.find("parameters"), std::string::npos) << integrity.ungradable;
}

} // namespace
