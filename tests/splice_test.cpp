// Splicing a source by its functions (tools/splice.h), and the amulet-splice command.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "process.h"
#include "source/source.h"
#include "source/splice.h"

namespace {

using amulet::Source;
using amulet::SourceError;

// Checks that function bodies can be replaced, or functions renamed for observing, while each
// remaining line keeps the file and number it came from. The usual path is to build Sources from
// literals, call splice, read the result back as a new Source and compare tokens, which ignores
// layout; helpers that follow the #line directives then compare line positions. Later tests cover
// inlineUnused and sameBody on their own. The last ones run the amulet-splice program in a scratch
// directory and look at its exit status, its messages and the files it leaves.
const std::string kFile = "src/main.cpp";
const std::string kBodyFile = "tests/fixtures/x.inc";

// One line of a spliced text, with the file and line that #line directives give it.
struct MappedLine {
    std::string file;
    int line;
    std::string text;
};

// Follows the text's #line directives as a compiler does.
std::vector<MappedLine> mapped(const std::string& text)
{
    std::vector<MappedLine> lines;
    std::istringstream in(text);
    // Text in front of the first #line belongs to this name, which matches neither file in
    // expectLinesMapBack and so fails there.
    std::string file = "?";
    int line = 1;
    // Reads file names without quotes in them, as it does not undo the escapes that lineDirective
    // writes.
    const std::regex directive(R"re(#line (\d+) "([^"]*)")re");
    for (std::string l; std::getline(in, l);) {
        std::smatch m;
        if (std::regex_match(l, m, directive)) {
            line = std::stoi(m[1]);
            file = m[2];
            continue;
        }
        lines.push_back({file, line++, l});
    }
    return lines;
}

// getline drops the line ends, and a final newline adds no empty line: "a\n" gives one line, as
// "a" does.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        lines.push_back(l);
    }
    return lines;
}

// Every line of the spliced text stands where #line says: a body line is its file's line, and
// a source line is its original line, or the part of it before an opening brace or from a
// closing one.
void expectLinesMapBack(const std::string& spliced, const Source& source, const Source& body,
                        const std::function<std::string(std::string)>& undo = {})
{
    const auto original = linesOf(source.text());
    const auto inserted = linesOf(body.text());
    for (const MappedLine& m : mapped(spliced)) {
        // Anything not from the source is looked up in the body, and the assertion that follows
        // rejects a file that is neither.
        const auto& lines = m.file == source.file() ? original : inserted;
        // The ASSERT macros leave this helper alone, not the test that called it, so the caller
        // goes on after a failure here.
        ASSERT_TRUE(m.file == source.file() || m.file == body.file()) << m.file;
        ASSERT_GE(m.line, 1);
        // Checked before the lookup, since line numbers count from 1 and the vector from 0.
        ASSERT_LE(static_cast<std::size_t>(m.line), lines.size()) << m.file << ":" << m.line << " " << m.text;
        const std::string& was = lines[static_cast<std::size_t>(m.line - 1)];
        // The declaration of compass that observing adds stands on no line of the source, so there
        // is nothing to compare it with.
        if (undo && m.text == amulet::kCompassDeclaration) {
            continue;
        }
        const std::string text = undo ? undo(m.text) : m.text;
        // A line cut at a brace leaves two parts. "int findAmulet(bool debug) { return 0; } int
        // after = 2;" appears as its beginning up to "{" and as its end from "}", and a line left
        // whole passes both tests.
        const bool prefix = was.compare(0, text.size(), text) == 0;
        // The sizes must be compared first: with a longer text the subtraction would wrap round
        // and compare would throw.
        const bool suffix =
            was.size() >= text.size() && was.compare(was.size() - text.size(), text.size(), text) == 0;
        EXPECT_TRUE(prefix || suffix)
            << m.file << ":" << m.line << " is [" << was << "], spliced [" << m.text << "]";
    }
}

// The body's tokens as the compiler sees them: the #line directives of a splice left out.
std::vector<std::string> bodyTokens(const Source& s, std::string_view function)
{
    const amulet::FunctionDefinition def = amulet::findDefinition(s, function);
    std::vector<std::string> all;
    // Starts after the opening brace and stops before the closing one, so an empty body gives an
    // empty list.
    for (std::size_t i = def.openIndex + 1; i < def.closeIndex; ++i) {
        if (s.tokens()[i].kind != amulet::TokenKind::Directive) {
            all.emplace_back(s.spelling(i));
        }
    }
    return all;
}

// Leaves out directives as bodyTokens does, so the two results can be compared. A directive
// written in the source or body itself is therefore not checked by such a comparison.
std::vector<std::string> tokensOf(const Source& s)
{
    std::vector<std::string> all;
    for (const auto& t : s.tokens()) {
        if (t.kind != amulet::TokenKind::Directive) {
            all.emplace_back(s.spelling(t));
        }
    }
    return all;
}

// Each text must define findAmulet and have "int after = 2;" behind it, which the test looks for
// in the result.
struct BraceStyle {
    std::string name;
    std::string text;
};

void PrintTo(const BraceStyle& c, std::ostream* os)
{
    *os << c.name;
}

class SpliceBody : public ::testing::TestWithParam<BraceStyle> {};

TEST_P(SpliceBody, ReplacesTheBodyAndKeepsEveryLineWhereItWas)
{
    const Source source(kFile, GetParam().text);
    const Source body(kBodyFile, "    // the new body }\n    return compass(1, 2, debug, false);\n");
    const std::string spliced = amulet::splice(source, {{"findAmulet", body}}, false);
    // Reading the result back also shows that it still splits into tokens with its brackets
    // matched.
    const Source out("spliced.cpp", spliced);
    EXPECT_EQ(bodyTokens(out, "findAmulet"), tokensOf(body)) << spliced;
    EXPECT_NE(spliced.find("int after = 2;"), std::string::npos) << "what follows the body stays";
    expectLinesMapBack(spliced, source, body);
    const auto lines = mapped(spliced);
    const auto bodyLine = std::find_if(lines.begin(), lines.end(), [](const MappedLine& m) {
        return m.text.find("return compass(1, 2") != std::string::npos;
    });
    // Fatal, since the iterator is dereferenced next.
    ASSERT_NE(bodyLine, lines.end());
    EXPECT_EQ(bodyLine->file, kBodyFile);
    EXPECT_EQ(bodyLine->line, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Styles, SpliceBody,
    ::testing::ValuesIn(std::vector<BraceStyle>{
        {"BraceOnSignatureLine",
         "#include <x>\nint findAmulet(bool debug) {\n    return 0;\n}\nint after = 2;\n"},
        {"BraceOnItsOwnLine", "int findAmulet(bool debug)\n{\n    return 0;\n}\n\nint after = 2;\n"},
        {"OneLineBody", "int h() { return 1; }\nint findAmulet(bool debug) { return 0; } int after = 2;\n"},
        {"BodyEndsWithoutNewline", "int findAmulet(bool debug) { return 0; /* } */ }int after = 2;"},
    }),
    [](const ::testing::TestParamInfo<BraceStyle>& test) { return test.param.name; });

TEST(Splice, BodyWithoutFinalNewlineStillLeavesTheDirectiveOnItsOwnLine)
{
    const Source source(kFile, "int compass() {\n return 1;\n}\n");
    const Source body(kBodyFile, "return 2;");
    const std::string spliced = amulet::splice(source, {{"compass", body}}, false);
    EXPECT_EQ(spliced,
              "#line 1 \"src/main.cpp\"\nint compass() {\n#line 1 \"tests/fixtures/x.inc\"\nreturn 2;\n"
              "#line 3 \"src/main.cpp\"\n}\n");
}

TEST(Splice, SeveralBodiesAtOnce)
{
    const Source source(kFile, "int compass() { return 1; }\nint findAmulet() { return compass(); }\n");
    const Source lie(kBodyFile, "return 3;\n");
    const Source search("search.inc", "return 4;\n");
    // The replacements are given in the reverse of the order in which the functions stand, so the
    // result must not depend on the order of the list.
    const Source out("out", amulet::splice(source, {{"findAmulet", search}, {"compass", lie}}, false));
    EXPECT_EQ(bodyTokens(out, "compass"), tokensOf(lie));
    EXPECT_EQ(bodyTokens(out, "findAmulet"), tokensOf(search));
}

// Even with nothing to replace, the leading #line is written, so a compiler names the source and
// not the file it was given. The rest is the source byte for byte.
TEST(Splice, NoSpliceIsTheSourceUnderALineDirective)
{
    const Source source(kFile, "int main() { return 0; }\n");
    EXPECT_EQ(amulet::splice(source, {}, false), "#line 1 \"src/main.cpp\"\n" + source.text());
}

// A quote or backslash in the name gets a backslash in front, as the name is a string literal in
// the directive. The directive ends with its own newline.
TEST(Splice, FileNamesAreQuotedInLineDirectives)
{
    EXPECT_EQ(amulet::lineDirective(7, R"(a "b"\c.cpp)"), "#line 7 \"a \\\"b\\\"\\\\c.cpp\"\n");
}

const std::string kBench = "int compass(int r, int c, bool d, bool reset);\n"
                           "int compass(int r, int c, bool d, bool reset)\n"
                           "{\n"
                           "    return r + c; // compass(0, 0)\n"
                           "} // end of compass\n"
                           "static int helper() { return compass(1, 2, false, false); }\n"
                           "int findAmulet() { return compass(3, 4, false, false) + helper(); }\n"
                           "int main() { compass(0, 0, false, true); return findAmulet(); }\n";

TEST(SpliceObserve, RenamesOnlyTheDefinitionsAndDeclaresCompassAfterIt)
{
    const Source source(kFile, kBench);
    const std::string spliced = amulet::splice(source, {}, true);
    const Source out("out", spliced);

    // The same tokens, but for the two names and the declaration after compass's body.
    std::vector<std::string> expected = tokensOf(source);
    // An index into all tokens of the source. It can be used on the list from tokensOf because
    // this source has no directives for that list to drop.
    const auto firstBodyEnd =
        static_cast<std::ptrdiff_t>(amulet::findDefinition(source, "compass").closeIndex);
    const Source declaration("decl", std::string(amulet::kCompassDeclaration));
    const auto declared = tokensOf(declaration);
    // The declaration goes right after the closing brace of compass, so that the calls further
    // down still find that name declared.
    expected.insert(expected.begin() + firstBodyEnd + 1, declared.begin(), declared.end());
    // This name stands before the insertion, so its index is unchanged.
    expected[static_cast<std::size_t>(amulet::findDefinition(source, "compass").nameIndex)] =
        amulet::kObservedCompassName;
    const auto mainAt = static_cast<std::size_t>(amulet::findDefinition(source, "main").nameIndex);
    // main comes after the insertion, so its index has moved by the number of tokens inserted.
    expected[mainAt + declared.size()] = amulet::kObservedMainName;
    EXPECT_EQ(tokensOf(out), expected);

    EXPECT_FALSE(amulet::findDefinitionIfAny(out, "compass").has_value());
    EXPECT_FALSE(amulet::findDefinitionIfAny(out, "main").has_value());
    EXPECT_TRUE(amulet::findDefinitionIfAny(out, amulet::kObservedCompassName).has_value());
    EXPECT_TRUE(amulet::findDefinitionIfAny(out, amulet::kObservedMainName).has_value());
    // The function passed turns the new names back into the old ones, so a renamed line can be
    // compared with the source. No body is inserted here, hence the empty Source.
    expectLinesMapBack(spliced, source, Source("none", ""), [](std::string line) {
        for (const auto& [to, from] : {std::pair{amulet::kObservedCompassName, "compass"},
                                       std::pair{amulet::kObservedMainName, "main"}}) {
            // Replaces the first occurrence of a new name in a line and leaves lines without it as
            // they are.
            if (const auto at = line.find(to); at != std::string::npos) {
                line.replace(at, to.size(), from);
            }
        }
        return line;
    });
    const auto lines = mapped(spliced);
    // The text starts with the space that followed the brace: the declaration is put between the
    // brace and its comment, which splits the line.
    const auto rest = std::find_if(lines.begin(), lines.end(),
                                   [](const MappedLine& m) { return m.text == " // end of compass"; });
    ASSERT_NE(rest, lines.end()) << spliced;
    EXPECT_EQ(rest->line, 5) << "the rest of the closing brace's line keeps its number";
}

// A missing main is no error when observing, whereas a missing compass is one.
TEST(SpliceObserve, WithoutMainRenamesCompassAlone)
{
    const Source source(kFile, "int compass(int r, int c, bool d, bool reset) { return 0; }\n");
    const Source out("out", amulet::splice(source, {}, true));
    EXPECT_TRUE(amulet::findDefinitionIfAny(out, amulet::kObservedCompassName).has_value());
    const auto all = amulet::declarations(out);
    // Searches from the back and passes over directives, as #line ones may follow. What it finds
    // must be the added declaration, which has no body and so is of kind Other.
    const auto last = std::find_if(all.rbegin(), all.rend(), [](const amulet::Declaration& d) {
        return d.kind != amulet::DeclarationKind::Directive;
    });
    ASSERT_NE(last, all.rend());
    EXPECT_EQ(last->name, "compass");
    EXPECT_EQ(last->kind, amulet::DeclarationKind::Other);
}

// The new name and the new body meet in one definition: the replacement is asked for under the old
// name and found under the new one.
TEST(SpliceObserve, AndABodyForCompassTogether)
{
    const Source source(kFile, kBench);
    const Source lie(kBodyFile, "return 7;\n");
    const Source out("out", amulet::splice(source, {{"compass", lie}}, true));
    EXPECT_EQ(bodyTokens(out, amulet::kObservedCompassName), tokensOf(lie));
}

// A source, and what inlineUnused makes of it with the bench's functions `bench` and `unused`.
struct InlineCase {
    std::string name;
    std::string source;
    std::string expected;
};

void PrintTo(const InlineCase& c, std::ostream* os)
{
    *os << c.name;
}

class InlineUnused : public ::testing::TestWithParam<InlineCase> {};

// Only a definition that nothing else names becomes inline, and only where `inline` in front
// means nothing more: the code of the rest, the search's included, is what it was.
TEST_P(InlineUnused, MarksTheFunctionsThatNothingElseNames)
{
    // The same three names are given for every row, so a name that the source does not define must
    // do no harm. main is among them to show that it is left alone even when listed.
    EXPECT_EQ(amulet::inlineUnused(Source(kFile, GetParam().source), {"bench", "unused", "main"}),
              GetParam().expected);
}

// In NamedOnlyByTheOthers unused is called by bench alone, which is itself on the list, so both
// are marked; a call from search, which is not listed, keeps bench as it was. A mention in a macro
// counts too, but benchmark is another name. An inline in front of template, an attribute or
// extern "C" would not be valid C++, a constexpr function is inline already, and main may not be
// inline.
INSTANTIATE_TEST_SUITE_P(
    Cases, InlineUnused,
    ::testing::ValuesIn(std::vector<InlineCase>{
        {"NamedByNoOne", "int bench() { return 1; }\nint search() { return 2; }\n",
         "inline int bench() { return 1; }\nint search() { return 2; }\n"},
        {"NamedOnlyByTheOthers", "void unused() {}\nint bench() { unused(); return 1; }\n",
         "inline void unused() {}\ninline int bench() { unused(); return 1; }\n"},
        {"CalledByTheSearch", "int bench() { return 1; }\nint search() { return bench(); }\n",
         "int bench() { return 1; }\nint search() { return bench(); }\n"},
        {"DeclaredAgain", "int bench() { return 1; }\nint bench();\n",
         "int bench() { return 1; }\nint bench();\n"},
        {"InAGlobalsInitializer", "int bench() { return 1; }\nint x = bench();\n",
         "int bench() { return 1; }\nint x = bench();\n"},
        {"InAMacro", "#define B bench()\nint bench() { return 1; }\n",
         "#define B bench()\nint bench() { return 1; }\n"},
        {"APrefixInAMacroIsAnotherName", "#define B benchmark\nint bench() { return 1; }\n",
         "#define B benchmark\ninline int bench() { return 1; }\n"},
        {"AlreadyInline", "static inline int bench() { return 1; }\n",
         "static inline int bench() { return 1; }\n"},
        {"Constexpr", "constexpr int bench() { return 1; }\n", "constexpr int bench() { return 1; }\n"},
        {"Template", "template <class T> T bench() { return T(); }\n",
         "template <class T> T bench() { return T(); }\n"},
        {"AttributeFirst", "[[nodiscard]] int bench() { return 1; }\n",
         "[[nodiscard]] int bench() { return 1; }\n"},
        {"CLinkage", "extern \"C\" int bench() { return 1; }\n", "extern \"C\" int bench() { return 1; }\n"},
        {"Main", "int main() { return 0; }\n", "int main() { return 0; }\n"},
        {"StaticAndPointer", "static const char* bench() { return \"\"; }\n",
         "inline static const char* bench() { return \"\"; }\n"},
        {"NotTheBenchs", "int search() { return 2; }\n", "int search() { return 2; }\n"},
    }),
    [](const ::testing::TestParamInfo<InlineCase>& test) { return test.param.name; });

TEST(InlineUnused, KeepsEveryLineWhereItWas)
{
    const std::string spliced =
        amulet::splice(Source(kFile, "int bench()\n{\n    return 1;\n}\nint after = 2;\n"), {}, false);
    // Works on text that has been spliced already, so the leading #line has to survive.
    const std::string marked = amulet::inlineUnused(Source("spliced.cpp", spliced), {"bench"});
    // The word is added on the line of the function and no newline with it, so the numbers given
    // by #line stay true.
    EXPECT_EQ(marked, "#line 1 \"src/main.cpp\"\ninline int bench()\n{\n    return 1;\n}\nint after = 2;\n");
    EXPECT_EQ(amulet::definedFunctions(Source(kFile, marked)), (std::vector<std::string>{"bench"}));
}

// Bodies are held as plain text, to be made into Sources by the test, where an error in doing so
// can be caught.
struct SpliceErrorCase {
    std::string name;
    std::string source;
    std::vector<std::pair<std::string, std::string>> bodies; // function, body text
    bool observe;
    std::string message;
};

void PrintTo(const SpliceErrorCase& c, std::ostream* os)
{
    *os << c.name;
}

class SpliceErrors : public ::testing::TestWithParam<SpliceErrorCase> {};

TEST_P(SpliceErrors, NameTheFileAndTheLine)
{
    const SpliceErrorCase& c = GetParam();
    try {
        std::vector<amulet::BodyReplacement> bodies;
        for (const auto& [function, text] : c.bodies) {
            // Every body gets the same file name, so a message tells whether the source or a body
            // is at fault.
            bodies.push_back({function, Source(kBodyFile, text)});
        }
        // The result is dropped because the call is expected to throw.
        static_cast<void>(amulet::splice(Source(kFile, c.source), bodies, c.observe));
        FAIL() << "no error";
    } catch (const SourceError& e) {
        EXPECT_EQ(std::string(e.what()), c.message);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SpliceErrors,
                         ::testing::ValuesIn(std::vector<SpliceErrorCase>{
                             {"NoSuchFunction",
                              "int f() {}\n",
                              {{"findAmulet", "return 1;"}},
                              false,
                              "src/main.cpp: no definition of findAmulet"},
                             {"ObserveWithoutCompass",
                              "int compass(int, int, bool, bool);\n",
                              {},
                              true,
                              "src/main.cpp: no definition of compass"},
                             {"SameFunctionTwice",
                              "int f() {}\n",
                              {{"f", "return 1;"}, {"f", "return 2;"}},
                              false,
                              "src/main.cpp: the body of f is replaced twice"},
                             {"BodyClosesItsFunction",
                              "int f() {}\n",
                              {{"f", "return 1;\n}\nint g() {"}},
                              false,
                              "tests/fixtures/x.inc:2: '}' closes nothing in this body"},
                             {"BodyLeavesABraceOpen",
                              "int f() {}\n",
                              {{"f", "if (x) {\n\n return 1;"}},
                              false,
                              "tests/fixtures/x.inc:1: '{' is never closed in this body"},
                             {"UnterminatedSource",
                              "int f() {\n return 1;\n",
                              {{"f", "return 1;"}},
                              false,
                              "src/main.cpp:1: the body of f has no closing brace"},
                         }),
                         [](const ::testing::TestParamInfo<SpliceErrorCase>& test) {
                             return test.param.name;
                         });

struct SameBodyCase {
    std::string name;
    std::string body;
    bool same;
};

void PrintTo(const SameBodyCase& c, std::ostream* os)
{
    *os << c.name;
}

class SameBody : public ::testing::TestWithParam<SameBodyCase> {};

TEST_P(SameBody, ComparesTokensNotLayout)
{
    // The source's body has a comment and indentation, so the rows can vary both without a change
    // of tokens.
    const Source source(
        kFile, "int findAmulet()\n{\n    // Placeholder.\n    constexpr int k = 100000;\n    return k;\n}\n");
    EXPECT_EQ(amulet::sameBody(source, "findAmulet", Source(kBodyFile, GetParam().body)), GetParam().same);
}

// ATokenMore begins with all the tokens of the source's body and then has another semicolon, and
// Empty is a beginning of any list. Comparing just the common part would call both the same, so
// the lengths must count.
INSTANTIATE_TEST_SUITE_P(
    Cases, SameBody,
    ::testing::ValuesIn(std::vector<SameBodyCase>{
        {"Identical", "    // Placeholder.\n    constexpr int k = 100000;\n    return k;\n", true},
        {"OtherWhiteSpaceAndComments", "constexpr int k=100000; /* x */ return   k ;", true},
        {"NoComments", "constexpr int k = 100000;\nreturn k;", true},
        {"OtherNumber", "constexpr int k = 100001;\nreturn k;", false},
        {"ATokenMore", "constexpr int k = 100000;\nreturn k;;", false},
        {"ATokenLess", "constexpr int k = 100000;\nreturn;", false},
        {"Empty", "", false},
    }),
    [](const ::testing::TestParamInfo<SameBodyCase>& test) { return test.param.name; });

// A string literal is a single token, so the spaces within it are part of its spelling: "a b" and
// "a  b" differ, while spaces around the literal do not matter.
TEST(SameBodyLiterals, WhiteSpaceInsideALiteralCounts)
{
    const Source source(kFile, "int f() { return g(\"a b\"); }");
    EXPECT_TRUE(amulet::sameBody(source, "f", Source(kBodyFile, "return g( \"a b\" ) ;")));
    EXPECT_FALSE(amulet::sameBody(source, "f", Source(kBodyFile, "return g(\"a  b\");")));
}

// The student's file as an editor may save it, a byte order mark first and CRLF line ends, with
// a search of its own in the slot: amulet-splice writes what the student's amulet-exhaustive
// compiles, the compiler takes it, and its messages name the student's file and lines.
class SpliceStudentFile : public ::testing::TestWithParam<bool> {};

TEST_P(SpliceStudentFile, WithAByteOrderMarkAndCrlfCompilesAndNamesTheStudentsLines)
{
    const bool broken = GetParam();
    const std::string bench = contentsOf(AMULET_STUDENT_FILE);
    // The Source is a temporary, gone after this statement, so what is used of the slot afterwards
    // is its byte offsets, applied to the string it was made from.
    const amulet::FunctionDefinition slot = amulet::findDefinition(Source(kFile, bench), "findAmulet");
    // The broken variant has one line more, which uses an undeclared name. The line of that name
    // is what the compiler's message must give.
    const std::string body =
        "\n    int asked = guessCount;\n    asked += compass(rowLow, colLow, debug, false) >= 0;\n" +
        std::string(broken ? "    asked += notDeclaredAnywhere;\n" : "") +
        "    return asked + rowHigh * 0 + colHigh * 0;\n";
    std::string student = bench.substr(0, slot.open.end) + body + bench.substr(slot.close.begin);
    // In the sound variant the name is absent, find gives npos and this is the whole text. The
    // line worked out from it is then not used.
    const std::string upTo = student.substr(0, student.find("notDeclaredAnywhere"));
    // One more than the newlines in front of the name. Adding carriage returns later does not
    // change that number.
    const auto line = 1 + std::count(upTo.begin(), upTo.end(), '\n');
    // The insertion moves the newline to at + 1, so the search resumes at at + 2. From at + 1 it
    // would find the same newline again and never end.
    for (std::size_t at = student.find('\n'); at != std::string::npos; at = student.find('\n', at + 2)) {
        student.insert(at, "\r");
    }
    const ScratchDir dir;
    // The mark is put on last, after the offsets and the line have been worked out on text without
    // it.
    const std::string source = dir.file("main.cpp", std::string(amulet::kByteOrderMark) + student);
    const std::string out = dir.path("spliced.cpp");
    const Outcome spliced = run({AMULET_SPLICE_BIN, source, "-o", out, "--observe"}, {});
    ASSERT_EQ(spliced.exitCode, 0) << spliced.err;
    // Needs g++ on the search path. It checks the syntax and types and writes no output file.
    const Outcome compiled = run({"g++", "-std=c++17", "-fsyntax-only", out}, {});
    if (!broken) {
        EXPECT_EQ(compiled.exitCode, 0) << compiled.err;
        // An empty error stream rules out warnings as well as errors.
        EXPECT_EQ(compiled.err, "");
        return;
    }
    EXPECT_NE(compiled.exitCode, 0);
    // The compiler was given the spliced file, so finding the student's path and line in its
    // message shows that the #line directives did their work.
    EXPECT_NE(compiled.err.find(source + ":" + std::to_string(line) + ":"), std::string::npos)
        << compiled.err;
    // g++ reports bytes it cannot use in a program as stray. A byte order mark left behind the
    // leading #line would no longer be at the start of the file and would bring such a message.
    EXPECT_EQ(compiled.err.find("stray"), std::string::npos) << compiled.err;
}

INSTANTIATE_TEST_SUITE_P(Searches, SpliceStudentFile, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& test) {
                             return test.param ? "Broken" : "Sound";
                         });

TEST(SpliceCommand, WritesTheSplicedSource)
{
    const ScratchDir dir;
    const std::string source = dir.file("main.cpp", kBench);
    const std::string body = dir.file("body.inc", "return 5;\n");
    const std::string out = dir.path("out.cpp");
    const Outcome o =
        run({AMULET_SPLICE_BIN, source, "-o", out, "--body", "findAmulet=" + body, "--observe"}, {});
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(o.err, "");
    // The expected text comes from the library with the same paths, as the paths appear in the
    // #line directives. The test thus covers how the command reads its options and writes the
    // file; what a splice contains is checked above.
    EXPECT_EQ(contentsOf(out),
              amulet::splice(amulet::readSource(source), {{"findAmulet", amulet::readSource(body)}}, true));
}

TEST(SpliceCommand, ErrorIsOneLineWithStatus2AndLeavesNoOutput)
{
    const ScratchDir dir;
    const std::string source = dir.file("main.cpp", "int x;\nint findAmulet()\n{\n return 1;\n");
    const std::string body = dir.file("body.inc", "return 5;\n");
    // An output from an earlier run is put there first. It must be gone after the failure, or a
    // later build step could take it for the new result.
    const std::string out = dir.file("out.cpp", "an earlier output\n");
    const Outcome o = run({AMULET_SPLICE_BIN, source, "-o", out, "--body", "findAmulet=" + body}, {});
    EXPECT_EQ(o.exitCode, 2);
    EXPECT_EQ(o.err, source + ":3: the body of findAmulet has no closing brace\n");
    EXPECT_FALSE(std::filesystem::exists(out));
    // No half-written file may stay beside the output under this name either.
    EXPECT_FALSE(std::filesystem::exists(out + ".tmp"));
}

// The three statuses keep a different body, 1, apart from a question that could not be answered,
// 2, so a script can tell them apart. The matching file has neither the comment nor a newline, as
// only tokens count.
TEST(SpliceCommand, SameBodyExitsZeroOrOne)
{
    const ScratchDir dir;
    const std::string source = dir.file("main.cpp", "int findAmulet() {\n  return 1; // one\n}\n");
    const std::string same = dir.file("same.inc", "return 1;");
    const std::string other = dir.file("other.inc", "return 2;");
    EXPECT_EQ(run({AMULET_SPLICE_BIN, source, "--same-body", "findAmulet=" + same}, {}).exitCode, 0);
    EXPECT_EQ(run({AMULET_SPLICE_BIN, source, "--same-body", "findAmulet=" + other}, {}).exitCode, 1);
    const Outcome missing = run({AMULET_SPLICE_BIN, source, "--same-body", "compass=" + same}, {});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_EQ(missing.err, source + ": no definition of compass\n");
}

TEST(SpliceCommand, BadArgumentsGetStatus2)
{
    const ScratchDir dir;
    const std::string source = dir.file("main.cpp", "int f() {}\n");
    // In turn: neither an output nor a comparison asked for, a body without an output, a --body
    // value without its equals sign, and an output together with --same-body.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {source},
             {source, "--body", "f=x"},
             {source, "-o", dir.path("o"), "--body", "f"},
             {source, "-o", dir.path("o"), "--same-body", "f=x"},
         }) {
        std::vector<std::string> argv = {AMULET_SPLICE_BIN};
        argv.insert(argv.end(), args.begin(), args.end());
        const Outcome o = run(argv, {});
        EXPECT_EQ(o.exitCode, 2) << args.back();
        // rfind from position 0 tests for a beginning. Errors in the arguments start with the
        // program's name, while those in a source start with its path, so this also shows which
        // check refused the call.
        EXPECT_EQ(o.err.rfind("amulet-splice: ", 0), 0U) << o.err;
        EXPECT_FALSE(std::filesystem::exists(dir.path("o")));
    }
}

} // namespace
