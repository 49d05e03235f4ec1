// The tokenizer and the finder of declarations and function definitions (tools/source.h).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "source/source.h"

namespace {

using amulet::DeclarationKind;
using amulet::Source;
using amulet::SourceError;
using amulet::TokenKind;

// Feeds short C++ texts to the tokenizer and to the searches built on it, and compares tokens,
// byte offsets, line numbers and error messages with values worked out by hand. Most suites are
// tables: a case struct holds a text and what should come of it, one test body runs for each row,
// and the row's name becomes the test's name. A Source is built from the text first, and
// findDefinition, findDefinitionIfAny and declarations then work on its tokens. The tests share
// nothing but constants, so they can run in any order.
const std::string kFile = "src/main.cpp";

// Copies each token's text into a std::string of its own, so that a whole text can be compared
// with a list of literals and a failure prints both lists.
std::vector<std::string> spellings(const Source& s)
{
    std::vector<std::string> all;
    for (const auto& t : s.tokens()) {
        all.emplace_back(s.spelling(t));
    }
    return all;
}

// The two vectors run in parallel: entry i of each describes token i, so a new row needs as many
// kinds as spellings.
struct TokenCase {
    std::string name;
    std::string text;
    std::vector<std::string> spellings;
    std::vector<TokenKind> kinds;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct. Without it a failing case would be printed as the raw bytes of the object.
void PrintTo(const TokenCase& c, std::ostream* os)
{
    *os << c.name;
}

class Tokenizer : public ::testing::TestWithParam<TokenCase> {};

TEST_P(Tokenizer, SplitsIntoTheLanguagesTokens)
{
    const Source s(kFile, GetParam().text);
    EXPECT_EQ(spellings(s), GetParam().spellings);
    // Kinds are compared apart from spellings because the same text can be of either sort: a #
    // that starts a line opens a directive, while the one in "a # b" is punctuation.
    std::vector<TokenKind> kinds;
    for (const auto& t : s.tokens()) {
        kinds.push_back(t.kind);
    }
    EXPECT_EQ(kinds, GetParam().kinds);
}

// Short names keep the kinds of a row on one line beneath its spellings.
constexpr TokenKind kId = TokenKind::Identifier;
constexpr TokenKind kNum = TokenKind::Number;
constexpr TokenKind kStr = TokenKind::String;
constexpr TokenKind kChr = TokenKind::Char;
constexpr TokenKind kPun = TokenKind::Punct;
constexpr TokenKind kDir = TokenKind::Directive;

INSTANTIATE_TEST_SUITE_P(
    Cases, Tokenizer,
    ::testing::ValuesIn(std::vector<TokenCase>{
        {"DigitSeparatorsAndSuffixes",
         "1'000'000u 0x1p-3f 1.5e+10L .5",
         {"1'000'000u", "0x1p-3f", "1.5e+10L", ".5"},
         {kNum, kNum, kNum, kNum}},
        {"SeparatorIsNoCharLiteral",
         "x = 1'000; c = '}';",
         {"x", "=", "1'000", ";", "c", "=", "'}'", ";"},
         {kId, kPun, kNum, kPun, kId, kPun, kChr, kPun}},
        {"StringPrefixesAndEscapes",
         R"(u8"a" u"b" U"c" L"d" "e\"}" L'\'' u8'x' "x"s)",
         {R"(u8"a")", R"(u"b")", R"(U"c")", R"(L"d")", R"("e\"}")", R"(L'\'')", "u8'x'", R"("x"s)"},
         {kStr, kStr, kStr, kStr, kStr, kChr, kChr, kStr}},
        {"RawStrings",
         "R\"x(a)\" }\n{)x\" LR\"(b)\" uR\"(c)\"",
         {"R\"x(a)\" }\n{)x\"", "LR\"(b)\"", "uR\"(c)\""},
         {kStr, kStr, kStr}},
        {"PrefixWordsAloneAreIdentifiers", "u8 R L u", {"u8", "R", "L", "u"}, {kId, kId, kId, kId}},
        {"CommentsDropped", "a // b { \\\n still comment\n/* } */ c", {"a", "c"}, {kId, kId}},
        {"SlashStarSlashOpensAComment", "a /*/ } */ b /*/*/ c", {"a", "b", "c"}, {kId, kId, kId}},
        {"LongestPunctuators",
         "a->b>>=c<=>d...::x",
         {"a", "->", "b", ">>=", "c", "<=>", "d", "...", "::", "x"},
         {kId, kPun, kId, kPun, kId, kPun, kId, kPun, kPun, kId}},
        {"DirectiveIsOneTokenWithContinuations",
         "#define A(x) \\\n  { x; } // }\nint",
         {"#define A(x) \\\n  { x; }", "int"},
         {kDir, kId}},
        {"DirectiveWithApostropheAndCommentInside",
         "  # error don't /* x\n y */ go\nz",
         {"# error don't /* x\n y */ go", "z"},
         {kDir, kId}},
        {"HashInsideALineIsPunctuation", "a # b", {"a", "#", "b"}, {kId, kPun, kId}},
        {"ByteOrderMarkSkipped", "\xEF\xBB\xBF#include <x>\r\nint", {"#include <x>", "int"}, {kDir, kId}},
        {"DeadGroupIsSkippedUpToItsOwnElse",
         "#if 0\nint f( {\n#  if 1\n#endif\ndon't /* #endif */ \"/*\"\n#else\nint x;\n#endif\nint y;",
         {"#if 0", "#else", "int", "x", ";", "#endif", "int", "y", ";"},
         {kDir, kDir, kId, kId, kPun, kDir, kId, kId, kPun}},
        {"NonAsciiIdentifier",
         "int caf\xC3\xA9 = 1;",
         {"int", "caf\xC3\xA9", "=", "1", ";"},
         {kId, kId, kPun, kNum, kPun}},
    }),
    [](const ::testing::TestParamInfo<TokenCase>& test) { return test.param.name; });

TEST(TokenizerPositions, EachTokenKnowsItsBytesAndLine)
{
    const std::string text = "a\n/* two\nlines */ b R\"(x\ny)\"\n  c \\\n d";
    const Source s(kFile, text);
    // Fatal on purpose, since the loop below indexes the tokens by the length of the expected
    // list.
    ASSERT_EQ(s.tokens().size(), 5U);
    const std::vector<int> lines = {1, 3, 3, 5, 6};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto& t = s.tokens()[i];
        EXPECT_EQ(t.line, lines[i]) << s.spelling(t);
        // The line can be had from the token or looked up by byte offset, and both must agree.
        EXPECT_EQ(s.lineAt(t.begin), t.line);
        // begin and end are byte offsets into the text, end being one past the last byte.
        EXPECT_EQ(text.substr(t.begin, t.end - t.begin), s.spelling(t));
    }
    // spelling also takes a token's index, counted from zero, so 3 is the fourth token.
    EXPECT_EQ(s.spelling(3), "c");
}

// The body is compared byte for byte, with its comments and white space, because the splicing cuts
// the source at exactly these offsets.
struct StyleCase {
    std::string name;
    std::string text;
    std::string body; // exactly the text between the braces
    int line;         // of the name
};

void PrintTo(const StyleCase& c, std::ostream* os)
{
    *os << c.name;
}

class FindDefinition : public ::testing::TestWithParam<StyleCase> {};

// Checks a definition from two sides: the tokens it carries and the indices it gives into the
// source's token list.
TEST_P(FindDefinition, FindsTheBodyWhateverTheStyle)
{
    const Source s(kFile, GetParam().text);
    const amulet::FunctionDefinition def = amulet::findDefinition(s, "findAmulet");
    EXPECT_EQ(s.spelling(def.nameToken), "findAmulet");
    EXPECT_EQ(def.nameToken.line, GetParam().line);
    EXPECT_EQ(s.spelling(def.open), "{");
    EXPECT_EQ(s.spelling(def.close), "}");
    // The body runs from the end of the opening brace to the start of the closing one. For "{}"
    // the two offsets are equal, the length is 0 and the body is the empty string.
    EXPECT_EQ(s.text().substr(def.open.end, def.close.begin - def.open.end), GetParam().body);
    // Two tokens cannot start at the same byte, so equal begin offsets prove that the index and
    // the token stored beside it mean the same one.
    EXPECT_EQ(s.tokens()[def.nameIndex].begin, def.nameToken.begin);
    EXPECT_EQ(s.tokens()[def.closeIndex].begin, def.close.begin);
}

// Stops at the closing parenthesis and holds no newline, so a row can add a brace, a line end or a
// semicolon, and the expected line is found by counting the newlines put in front.
const std::string kSignature =
    "int findAmulet(int rowLow, int rowHigh, int colLow, int colHigh, int guessCount, bool debug)";

INSTANTIATE_TEST_SUITE_P(
    Styles, FindDefinition,
    ::testing::ValuesIn(std::vector<StyleCase>{
        {"BraceOnSignatureLine", kSignature + " {\n    return 1;\n}\n", "\n    return 1;\n", 1},
        {"BraceOnItsOwnLine", kSignature + "\n{\n    return 1;\n}\n", "\n    return 1;\n", 1},
        {"OneLineBody", kSignature + " { return 1; } int after = 2;\n", " return 1; ", 1},
        {"EmptyBody", "int findAmulet(){}", "", 1},
        {"SignatureOverSeveralLines",
         "int findAmulet([[maybe_unused]] int rowLow,\n               [[maybe_unused]] bool debug)\n{ return "
         "0; }",
         " return 0; ", 1},
        {"HelpersTypesConstantsIncludesBefore",
         "#include <vector>\n#include \"x.h\"\nconstexpr int kStep = 3;\nstruct Box { int lo; int hi; };\n"
         "namespace {\nint mid(Box b) { return (b.lo + b.hi) / 2; }\n}\nstatic std::vector<int> seen{1, 2};\n"
         "template <typename T, int N = 2>\nT half(T x) { return x / N; }\n" +
             kSignature + " {\n    return mid({rowLow, rowHigh});\n}\n",
         "\n    return mid({rowLow, rowHigh});\n", 11},
        {"BracesInComments", kSignature + " { // }\n    /* { } } */ return 1;\n}\n",
         " // }\n    /* { } } */ return 1;\n", 1},
        {"BracesInStringAndCharLiterals",
         kSignature + " { const char* s = \"}\\\"}\"; char c = '}'; return c; }",
         " const char* s = \"}\\\"}\"; char c = '}'; return c; ", 1},
        {"BracesInRawString", kSignature + " { auto s = R\"x(}\")}\n)x\"; return 1; }",
         " auto s = R\"x(}\")}\n)x\"; return 1; ", 1},
        {"NamedInACommentBefore",
         "// int findAmulet(int a) { return 2; }\n/* findAmulet() { */\n" + kSignature + " {}", "", 3},
        {"DeclaredAndCalledBefore",
         kSignature +
             ";\nint caller() { return findAmulet(0, 99, 0, 99, 0, false); }\nint x = findAmulet(1, 2, 3, 4, "
             "5, "
             "true);\n" +
             kSignature + "\n{ return 9; }",
         " return 9; ", 4},
        {"LambdaAndMacroWithBracesBefore",
         "#define BLOCK(x) { \\\n x; }\nauto twice = [](int v) { return 2 * v; };\n" + kSignature +
             " { return 1; }",
         " return 1; ", 4},
        {"QualifiersAndTrailingReturn", "auto findAmulet(int a) noexcept -> int { return a; }", " return a; ",
         1},
        {"ConstructorWithInitializersBefore",
         "struct P { P(int); int a; int b; };\nP::P(int v) : a(v), b{v} { }\n" + kSignature +
             " { return 3; }",
         " return 3; ", 3},
        {"DigitSeparatorsInside", kSignature + " { return 1'000 + '}'; }", " return 1'000 + '}'; ", 1},
        {"TrailingReturnWithTemplateArguments", "auto findAmulet() -> std::map<int, int> { return {}; }",
         " return {}; ", 1},
        {"SlashStarSlashCommentBefore",
         "/*/ int findAmulet() { return 2; } */\n" + kSignature + " { return 1; }", " return 1; ", 2},
        {"VariablesInitializedByACallBefore",
         "int a = findAmulet(1, 2, 3, 4, 5, true), b{2};\n" + kSignature + " { return 1; }", " return 1; ",
         2},
        {"VariablesDirectInitializedBefore", "int a, findAmulet(1), b{2};\n" + kSignature + " { return 1; }",
         " return 1; ", 2},
        {"InsideAPreprocessorConditional",
         "#ifndef X\n" + kSignature + " {\n#if 0\n#endif\n return 1; }\n#endif\n",
         "\n#if 0\n#endif\n return 1; ", 2},
    }),
    [](const ::testing::TestParamInfo<StyleCase>& test) { return test.param.name; });

// main is declared and called here but has no body, so the optional is empty where findDefinition
// would throw. The call within f must not be taken for a definition either.
TEST(FindDefinitionIfAny, SkipsDeclarationsAndReportsNoneWithoutADefinition)
{
    const Source s(kFile, "int main();\nint f() { return main(); }\n");
    EXPECT_FALSE(amulet::findDefinitionIfAny(s, "main").has_value());
    EXPECT_TRUE(amulet::findDefinitionIfAny(s, "f").has_value());
}

// Both functions named findAmulet have complete bodies, so the empty result comes from where they
// stand and not from something they lack.
TEST(FindDefinitionIfAny, FunctionsInsideTypesAndNamespacesAreNotTopLevel)
{
    const Source s(
        kFile,
        "struct S { int findAmulet() { return 1; } };\nnamespace n { int findAmulet() { return 2; } }\n");
    EXPECT_FALSE(amulet::findDefinitionIfAny(s, "findAmulet").has_value());
}

struct NotADefinitionCase {
    std::string name;
    std::string text;
};

void PrintTo(const NotADefinitionCase& c, std::ostream* os)
{
    *os << c.name;
}

class NotADefinition : public ::testing::TestWithParam<NotADefinitionCase> {};

// A call or a parenthesised initializer in a declaration of variables is no function, and a
// comment hides what it holds: f is defined nowhere, and the text is one declaration of a.
TEST_P(NotADefinition, IsOneDeclarationOfVariables)
{
    const Source s(kFile, GetParam().text);
    EXPECT_FALSE(amulet::findDefinitionIfAny(s, "f").has_value());
    const auto all = amulet::declarations(s);
    // Fatal, because front() on an empty vector would be undefined.
    ASSERT_EQ(all.size(), 1U);
    EXPECT_EQ(all.front().kind, DeclarationKind::Other);
    // A declaration of several variables is one entry and takes the name of the first, whatever
    // the later ones are called.
    EXPECT_EQ(all.front().name, "a");
}

INSTANTIATE_TEST_SUITE_P(Cases, NotADefinition,
                         ::testing::ValuesIn(std::vector<NotADefinitionCase>{
                             {"CopyInitializedByACall", "int a = f(1), b{2};"},
                             {"DirectInitializedBesideOthers", "int a, f(1), b{2};"},
                             {"DirectInitializedByACall", "int a(f(1)), b{2};"},
                             {"BraceInitializedByACall", "int a{f(1)}, b{2};"},
                             {"SlashStarSlashHidesADefinition", "int a /*/ ; int f() { return 1; } */;"},
                         }),
                         [](const ::testing::TestParamInfo<NotADefinitionCase>& test) {
                             return test.param.name;
                         });

// The message is the whole text of the exception, with the file in front and the line where there
// is one.
struct ErrorCase {
    std::string name;
    std::string text;
    std::string message;
};

void PrintTo(const ErrorCase& c, std::ostream* os)
{
    *os << c.name;
}

class SourceErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(SourceErrors, NameTheFileAndTheLine)
{
    try {
        // Both the construction and the search stand inside the try, as some rows hold text that
        // cannot be split into tokens and others text that merely lacks the definition.
        const Source s(kFile, GetParam().text);
        amulet::findDefinition(s, "findAmulet");
        // FAIL records the failure and returns from the test. It is what catches a text that is
        // accepted without an error.
        FAIL() << "no error";
    } catch (const SourceError& e) {
        EXPECT_EQ(std::string(e.what()), GetParam().message);
        EXPECT_EQ(e.file(), kFile);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SourceErrors,
    ::testing::ValuesIn(std::vector<ErrorCase>{
        {"NoDefinition", "int findAmulet(int a);\nint b = findAmulet(1);\n",
         "src/main.cpp: no definition of findAmulet"},
        {"NoClosingBrace", "int x;\nint findAmulet(int a)\n{\n    if (a) {\n        return 1;\n}\n",
         "src/main.cpp:3: the body of findAmulet has no closing brace"},
        {"BraceInACommentLeavesTheBodyOpen", "int findAmulet() {\n return 1; // }\n",
         "src/main.cpp:1: the body of findAmulet has no closing brace"},
        {"UnterminatedComment", "int a;\n/* {\n\nint findAmulet() {}\n",
         "src/main.cpp:2: unterminated comment"},
        {"UnterminatedString", "int findAmulet() {\n return \"}; }\n",
         "src/main.cpp:2: unterminated string literal"},
        {"UnterminatedChar", "int findAmulet() {\n\n return '}; }\n",
         "src/main.cpp:3: unterminated character literal"},
        {"UnterminatedRawString", "int findAmulet() {\n return R\"x(}\n)\"; }\n",
         "src/main.cpp:2: unterminated raw string literal"},
        {"BadRawStringDelimiter", "auto s = R\"a b(x)a b\";\n",
         "src/main.cpp:1: invalid raw string delimiter"},
        {"StrayClosingBrace", "int f() { return 1; }\n}\nint findAmulet() {}\n",
         "src/main.cpp:2: '}' closes nothing"},
        {"MismatchedBracket", "int v[2] = {(1], 2};\n",
         "src/main.cpp:1: ']' does not match the '(' of line 1"},
        {"NeverClosedParenthesis", "int findAmulet(int a\n", "src/main.cpp:1: '(' is never closed"},
    }),
    [](const ::testing::TestParamInfo<ErrorCase>& test) { return test.param.name; });

// The path must not exist on the machine that runs the test. The message has no line, since
// nothing was read.
TEST(ReadSource, MissingFileIsAnErrorNamingIt)
{
    try {
        amulet::readSource("/nonexistent-amulet-dir/main.cpp");
        FAIL() << "no error";
    } catch (const SourceError& e) {
        EXPECT_EQ(std::string(e.what()), "/nonexistent-amulet-dir/main.cpp: cannot read the file");
    }
}

TEST(Declarations, ListsEveryTopLevelDeclarationWithItsKindAndName)
{
    const Source s(kFile, "#include <array>\n"
                          "constexpr std::array<const char*, 2> kLines = {\"a\", \"b\"};\n"
                          "struct Box { int f() { return 1; } };\n"
                          "enum class Dir : int { Up, Down };\n"
                          "int compass(int r, int c, bool d, bool reset);\n"
                          "namespace { int helper(int v) { return v; } }\n"
                          "using Count = long;\n"
                          "typedef struct { int x; } Pair;\n"
                          "int a = 1, b = 2;\n"
                          "bool operator==(const Box&, const Box&) { return true; }\n"
                          "Box::Box() {}\n"
                          "extern \"C\" { int cfun(void); }\n"
                          "int main() { return compass(0, 0, false, true); }\n");
    using Kind = DeclarationKind;
    // Kind Function is kept for definitions with a body, so the declaration of compass is Other. A
    // namespace or linkage block is one entry with an empty name, and the functions in it are not
    // listed. The typedef takes its name from the end, Pair, and "int a = 1, b = 2;" gives one
    // entry, a.
    const std::vector<std::pair<Kind, std::string>> expected = {
        {Kind::Directive, ""},          {Kind::Other, "kLines"},      {Kind::Other, "Box"},
        {Kind::Other, "Dir"},           {Kind::Other, "compass"},     {Kind::Other, ""},
        {Kind::Other, "Count"},         {Kind::Other, "Pair"},        {Kind::Other, "a"},
        {Kind::Function, "operator=="}, {Kind::Function, "Box::Box"}, {Kind::Other, ""},
        {Kind::Function, "main"},
    };
    const auto all = amulet::declarations(s);
    std::vector<std::pair<Kind, std::string>> got;
    // Index of the token at which the next declaration must start. It begins at 0, moves to the
    // end of each declaration and must finish at the number of tokens, so no token is left out or
    // counted twice.
    std::size_t next = 0;
    for (const auto& d : all) {
        got.emplace_back(d.kind, d.name);
        EXPECT_EQ(d.first, next) << d.name << ": the declarations cover the file without gaps";
        EXPECT_LT(d.first, d.end);
        next = d.end;
        if (d.kind == Kind::Function) {
            EXPECT_EQ(s.spelling(d.bodyOpen), "{");
            EXPECT_EQ(s.spelling(d.bodyClose), "}");
            // The closing brace is the last token of a function, and end is one past it.
            EXPECT_EQ(d.bodyClose + 1, d.end);
        }
        // nameToken is the last part of a qualified name: Box::Box has 8 characters and its token
        // Box has 3, so the tail from position 5 is compared. Operator names are left out, being
        // made of more than one token, and so are blocks without a name.
        if (!d.name.empty() && d.name.rfind("operator", 0) != 0) {
            EXPECT_EQ(d.name.substr(d.name.size() - s.spelling(d.nameToken).size()), s.spelling(d.nameToken));
        }
    }
    EXPECT_EQ(next, s.tokens().size());
    EXPECT_EQ(got, expected);
}

// The inside of a linkage block read on its own, as its own declarations.
TEST(Declarations, OfARangeReadTheInsideOfABlock)
{
    const Source s(kFile, "extern \"C\" {\nint a(void);\nint b(int x) { return x; }\n}\nint c;\n");
    const auto all = amulet::declarations(s);
    ASSERT_EQ(all.size(), 2U);
    // The three tokens skipped are extern, "C" and the opening brace, and end - 1 leaves out the
    // closing one. The range has to be balanced in itself.
    const auto inside = amulet::declarations(s, all[0].first + 3, all[0].end - 1);
    ASSERT_EQ(inside.size(), 2U);
    EXPECT_EQ(inside[0].kind, DeclarationKind::Other);
    EXPECT_EQ(inside[0].name, "a");
    EXPECT_EQ(inside[1].kind, DeclarationKind::Function);
    EXPECT_EQ(inside[1].name, "b");
    // Positions found in a range still count from the start of the whole source, so the end of b
    // is the index of the block's closing brace.
    EXPECT_EQ(inside[1].end, all[0].end - 1);
}

} // namespace
