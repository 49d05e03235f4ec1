// Similarity across a class: disguised copies of a search rank above every pair of searches written
// independently, whatever the disguise, and nothing of the bench's own code ever counts.
//
// The class is tests/fixtures/similar/: independent searches of each kind (NAME.inc, the body of
// findAmulet, with NAME.before.inc, what its author added above it, when there is one), and copies
// of two of them, ORIGINAL_copy_DISGUISE, each disguised one way, or every way at once.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "class_files.h"
#include "grade/similarity.h"
#include "source/source.h"

namespace {

using amulet::SimilarityInput;
using amulet::SimilarPair;

const std::vector<std::string> kIndependent = {
    "linear_scan",
    "walk",
    "both_axes",
    "both_axes_switch",
    "both_axes_signs",
    "rows_then_columns",
    "rows_then_columns_half",
    "recursive",
    "recursive_rows",
};
const std::vector<std::string> kOriginals = {"both_axes", "rows_then_columns"};
const std::vector<std::string> kDisguises = {"renamed",   "literals", "reformatted", "comments",
                                             "reordered", "helper",   "loop",        "all"};

// The bench with the search NAME of tests/fixtures/similar in the slot, its additions above it.
std::string submission(const std::string& name)
{
    std::string source = classfiles::withBody(classfiles::pristine(), "findAmulet",
                                              classfiles::fixture("similar/" + name + ".inc"));
    const std::string before = "similar/" + name + ".before.inc";
    if (std::filesystem::exists(std::filesystem::path(AMULET_FIXTURES_DIR) / before)) {
        source = classfiles::before(source, "findAmulet", classfiles::fixture(before));
    }
    return source;
}

std::vector<SimilarityInput> classOf(const std::vector<std::string>& names)
{
    std::vector<SimilarityInput> inputs;
    inputs.reserve(names.size());
    for (const std::string& name : names) {
        inputs.push_back({name, submission(name)});
    }
    return inputs;
}

// The search a submission is, or copies: its name up to "_copy_".
std::string familyOf(const std::string& name)
{
    return name.substr(0, name.find("_copy_"));
}

std::vector<SimilarPair> allPairs(const std::vector<SimilarityInput>& inputs)
{
    return amulet::similarPairs(inputs, classfiles::pristine(), 0);
}

std::string shown(const std::vector<SimilarityInput>& inputs, const std::vector<SimilarPair>& pairs)
{
    std::ostringstream out;
    for (const SimilarPair& pair : pairs) {
        out << pair.score << "  " << inputs[pair.first].name << " " << inputs[pair.second].name << "  "
            << amulet::lineRanges(pair, true) << " / " << amulet::lineRanges(pair, false) << "\n";
    }
    return out.str();
}

int highestIndependentScore(const std::vector<SimilarityInput>& inputs, const std::vector<SimilarPair>& pairs)
{
    int highest = 0;
    for (const SimilarPair& pair : pairs) {
        if (familyOf(inputs[pair.first].name) != familyOf(inputs[pair.second].name)) {
            highest = std::max(highest, pair.score);
        }
    }
    return highest;
}

struct Copy {
    std::string original;
    std::string disguise;
};

void PrintTo(const Copy& copy, std::ostream* os)
{
    *os << copy.original << "_copy_" << copy.disguise;
}

std::vector<Copy> everyCopy()
{
    std::vector<Copy> copies;
    for (const std::string& original : kOriginals) {
        for (const std::string& disguise : kDisguises) {
            copies.push_back({original, disguise});
        }
    }
    return copies;
}

class SimilarCopy : public ::testing::TestWithParam<Copy> {};

TEST_P(SimilarCopy, RanksFirstAboveEveryIndependentPair)
{
    std::vector<std::string> names = kIndependent;
    const std::string copy = GetParam().original + "_copy_" + GetParam().disguise;
    names.push_back(copy);
    const std::vector<SimilarityInput> inputs = classOf(names);
    const std::vector<SimilarPair> pairs = allPairs(inputs);
    ASSERT_FALSE(pairs.empty());
    const std::set<std::string> first = {inputs[pairs.front().first].name, inputs[pairs.front().second].name};
    EXPECT_EQ(first, (std::set<std::string>{GetParam().original, copy})) << shown(inputs, pairs);
    EXPECT_GT(pairs.front().score, highestIndependentScore(inputs, pairs)) << shown(inputs, pairs);
    EXPECT_GE(pairs.front().score, amulet::kListedScore) << shown(inputs, pairs);
}

// ... and copies of two short searches, every disguise at once: made mostly of what every search
// needs, they stand out in a class of independent searches (not among many copies of others,
// which make what they are made of common).
std::vector<Copy> everyCopyAndShortOnes()
{
    std::vector<Copy> copies = everyCopy();
    copies.push_back({"walk", "all"});
    copies.push_back({"linear_scan", "all"});
    return copies;
}

INSTANTIATE_TEST_SUITE_P(Disguises, SimilarCopy, ::testing::ValuesIn(everyCopyAndShortOnes()),
                         [](const ::testing::TestParamInfo<Copy>& test) {
                             return test.param.original + "_" + test.param.disguise;
                         });

TEST(Similarity, EveryCopyInAWholeClassScoresAboveEveryIndependentPair)
{
    std::vector<std::string> names = kIndependent;
    for (const Copy& copy : everyCopy()) {
        names.push_back(copy.original + "_copy_" + copy.disguise);
    }
    const std::vector<SimilarityInput> inputs = classOf(names);
    const std::vector<SimilarPair> pairs = allPairs(inputs);
    const int independent = highestIndependentScore(inputs, pairs);
    std::set<std::pair<std::string, std::string>> found;
    for (const SimilarPair& pair : pairs) {
        const std::string& a = inputs[pair.first].name;
        const std::string& b = inputs[pair.second].name;
        if (familyOf(a) == familyOf(b)) {
            EXPECT_GT(pair.score, independent) << a << " " << b << "\n" << shown(inputs, pairs);
            found.emplace(familyOf(a), a == familyOf(a) ? b : a);
        }
    }
    for (const Copy& copy : everyCopy()) {
        EXPECT_EQ(found.count({copy.original, copy.original + "_copy_" + copy.disguise}), 1U)
            << copy.original << " " << copy.disguise << " not listed\n"
            << shown(inputs, pairs);
    }
}

// Similarity compares the code that the compiler builds: a copy behind `#/**/else`, which the
// compiler builds, is a copy like any other, and one in a group that it skips is none.
TEST(Similarity, ComparesTheCodeThatIsBuilt)
{
    std::vector<SimilarityInput> inputs = classOf(kIndependent);
    const std::string original = classfiles::fixture("similar/both_axes.inc");
    const std::string other = classfiles::fixture("similar/walk.inc");
    const auto built = [](const std::string& name, const std::string& body) {
        const std::string source = classfiles::withBody(classfiles::pristine(), "findAmulet", body);
        return SimilarityInput{name, amulet::compiledText(source, classfiles::reading(source))};
    };
    inputs.push_back(
        built("built_copy", "#ifdef NEVER_DEFINED\n" + other + "\n#/**/else\n" + original + "\n#endif\n"));
    inputs.push_back(
        built("skipped_copy", "#ifdef NEVER_DEFINED\n" + original + "\n#else\n" + other + "\n#endif\n"));
    const std::vector<SimilarPair> pairs = allPairs(inputs);
    const auto score = [&](const std::string& a, const std::string& b) {
        for (const SimilarPair& pair : pairs) {
            const std::set<std::string> names = {inputs[pair.first].name, inputs[pair.second].name};
            if (names == std::set<std::string>{a, b}) {
                return pair.score;
            }
        }
        return 0;
    };
    EXPECT_GE(score("both_axes", "built_copy"), amulet::kListedScore) << shown(inputs, pairs);
    // No more alike than what it builds, walk's search, is.
    EXPECT_LE(score("both_axes", "skipped_copy"), score("both_axes", "walk")) << shown(inputs, pairs);
    EXPECT_GE(score("walk", "skipped_copy"), amulet::kListedScore) << shown(inputs, pairs);
}

TEST(Similarity, DoesNotDependOnTheOrderOfTheFiles)
{
    std::vector<std::string> names = kIndependent;
    names.emplace_back("both_axes_copy_all");
    names.emplace_back("rows_then_columns_copy_helper");
    const std::vector<SimilarityInput> forward = classOf(names);
    std::reverse(names.begin(), names.end());
    const std::vector<SimilarityInput> backward = classOf(names);
    EXPECT_EQ(shown(forward, allPairs(forward)), shown(backward, allPairs(backward)));
}

TEST(Similarity, StepsOfOneWrittenAnyWayAreAlike)
{
    const std::string original = submission("both_axes");
    std::vector<SimilarityInput> inputs;
    for (const char* step :
         {"questions++;", "++questions;", "questions += 1;", "questions = questions + 1;"}) {
        inputs.push_back({step, classfiles::replaced(original, "questions++;", step)});
    }
    const std::vector<SimilarPair> pairs = allPairs(inputs);
    ASSERT_EQ(pairs.size(), 6U) << shown(inputs, pairs);
    for (const SimilarPair& pair : pairs) {
        EXPECT_EQ(pair.score, 100) << shown(inputs, pairs);
    }
}

TEST(Similarity, ThePristineBenchMatchesNothing)
{
    const std::vector<SimilarityInput> inputs = {
        {"a", classfiles::pristine()}, {"b", classfiles::pristine()}, {"c", submission("walk")}};
    EXPECT_TRUE(amulet::similarPairs(inputs, classfiles::pristine(), 1).empty())
        << shown(inputs, allPairs(inputs));
}

TEST(Similarity, CopyingTheBenchsOwnCodeAsAHelperAddsNothing)
{
    // Two independent searches, each with the bench's directionTo pasted above findAmulet.
    const amulet::Source bench("bench", classfiles::pristine());
    const amulet::FunctionDefinition direction = amulet::findDefinition(bench, "directionTo");
    std::size_t begin = direction.nameToken.begin;
    begin = classfiles::pristine().rfind('\n', begin) + 1;
    const std::string helper = classfiles::pristine().substr(begin, direction.close.end - begin) + "\n";
    const std::vector<SimilarityInput> plain = classOf({"walk", "both_axes_switch"});
    const std::vector<SimilarityInput> pasted = {
        {"walk", classfiles::before(plain[0].text, "findAmulet",
                                    classfiles::replaced(helper, "directionTo", "towards"))},
        {"both_axes_switch", classfiles::before(plain[1].text, "findAmulet",
                                                classfiles::replaced(helper, "directionTo", "whichWay"))}};
    EXPECT_EQ(shown(plain, allPairs(plain)), shown(pasted, allPairs(pasted)));
}

TEST(Similarity, StretchesCoverTheCopiedLinesOfEachFile)
{
    const std::vector<SimilarityInput> inputs = classOf({"both_axes", "both_axes_copy_renamed"});
    const std::vector<SimilarPair> pairs = allPairs(inputs);
    ASSERT_EQ(pairs.size(), 1U);
    // The copy only renames: the bodies stand at the same lines, and the stretches cover most of them
    // (not the lines that every search needs).
    const amulet::Source source("original", inputs[0].text);
    const amulet::FunctionDefinition search = amulet::findDefinition(source, "findAmulet");
    int covered = 0;
    for (const amulet::Stretch& s : pairs.front().stretches) {
        EXPECT_GE(s.firstLine, search.open.line);
        EXPECT_LE(s.lastLine, search.close.line);
        EXPECT_EQ(s.firstLine, s.otherFirstLine);
        EXPECT_EQ(s.lastLine, s.otherLastLine);
        covered += s.lastLine - s.firstLine + 1;
    }
    EXPECT_GE(covered * 4, (search.close.line - search.open.line) * 3) << shown(inputs, pairs);
}

TEST(Similarity, CsvListsBothNamesTheScoreAndTheLines)
{
    std::vector<SimilarityInput> inputs = classOf({"both_axes", "both_axes_copy_renamed"});
    inputs[1].name = "copy, renamed";
    const std::vector<SimilarPair> pairs = allPairs(inputs);
    ASSERT_EQ(pairs.size(), 1U);
    std::ostringstream csv;
    amulet::writeSimilarCsv(csv, inputs, pairs);
    const std::string expected = "first,second,score,first lines,second lines\nboth_axes,\"copy, renamed\"," +
                                 std::to_string(pairs.front().score) + "," +
                                 amulet::lineRanges(pairs.front(), true) + "," +
                                 amulet::lineRanges(pairs.front(), false) + "\n";
    EXPECT_EQ(csv.str(), expected);
    EXPECT_FALSE(amulet::lineRanges(pairs.front(), true).empty());
}

// Code that the instructor names as common, whole or as a bare body, counts toward no pair: a copy
// of it is no copy of each other, while a copy of other code still stands out.
struct Base {
    const char* name;
    std::function<std::string()> text;
};

void PrintTo(const Base& base, std::ostream* os)
{
    *os << base.name;
}

class SimilarBase : public ::testing::TestWithParam<Base> {};

// The score of the pair of these two names, or -1 when they are no pair.
int scoreOf(const std::vector<SimilarityInput>& inputs, const std::vector<SimilarPair>& pairs,
            const std::string& a, const std::string& b)
{
    for (const SimilarPair& pair : pairs) {
        const std::set<std::string> names = {inputs[pair.first].name, inputs[pair.second].name};
        if (names == std::set<std::string>{a, b}) {
            return pair.score;
        }
    }
    return -1;
}

TEST_P(SimilarBase, CommonCodeCountsTowardNoPair)
{
    const std::vector<SimilarityInput> inputs =
        classOf({"both_axes", "both_axes_copy_renamed", "rows_then_columns", "rows_then_columns_copy_helper",
                 "walk"});
    const std::vector<SimilarityInput> common = {{"lecture.cpp", GetParam().text()}};
    ASSERT_TRUE(amulet::commonCodeProblems(common).empty());
    const std::vector<SimilarPair> before = allPairs(inputs);
    const std::vector<SimilarPair> after = amulet::similarPairs(inputs, classfiles::pristine(), 0, common);
    EXPECT_GE(scoreOf(inputs, before, "both_axes", "both_axes_copy_renamed"), amulet::kListedScore)
        << shown(inputs, before);
    EXPECT_LT(scoreOf(inputs, after, "both_axes", "both_axes_copy_renamed"), amulet::kListedScore)
        << shown(inputs, after);
    // What the other copy shares with the common code no longer counts either, but it stands out.
    EXPECT_GE(scoreOf(inputs, after, "rows_then_columns", "rows_then_columns_copy_helper"), 80)
        << shown(inputs, after);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, SimilarBase,
    ::testing::Values(Base{"WholeFile", [] { return submission("both_axes"); }},
                      Base{"BodyOnly", [] { return classfiles::fixture("similar/both_axes.inc"); }}),
    [](const ::testing::TestParamInfo<Base>& test) { return std::string(test.param.name); });

// Common code counts toward no pair up to its last token: two searches whose own code is nothing
// but the common code, one statement of seven normalised tokens (a single k-gram, the common
// file's last), are no pair once it is named common.
TEST(SimilarBaseEnd, CommonCodeIsExcludedToItsLastToken)
{
    const std::string common = "return -rowHigh * colHigh + rowLow;";
    const std::vector<SimilarityInput> inputs = {
        {"first", classfiles::withBody(classfiles::pristine(), "findAmulet", common)},
        {"second", classfiles::withBody(classfiles::pristine(), "findAmulet", common)}};
    const std::vector<SimilarPair> alone = amulet::similarPairs(inputs, classfiles::pristine(), 0);
    EXPECT_GT(scoreOf(inputs, alone, "first", "second"), 0) << shown(inputs, alone);
    const std::vector<SimilarPair> after =
        amulet::similarPairs(inputs, classfiles::pristine(), 0, {{"lecture.cpp", common}});
    EXPECT_EQ(scoreOf(inputs, after, "first", "second"), -1) << shown(inputs, after);
}

TEST(SimilarBaseProblems, FilesThatExcludeNothingAreNamed)
{
    const std::vector<std::string> problems =
        amulet::commonCodeProblems({{"empty.cpp", "// nothing but a comment\n"},
                                    {"open.cpp", "int f() { /* never closed"},
                                    {"fine.cpp", "int f();"}});
    ASSERT_EQ(problems.size(), 2U);
    EXPECT_EQ(problems[0], "empty.cpp holds no code");
    EXPECT_EQ(problems[1].rfind("open.cpp cannot be read as C++: ", 0), 0U) << problems[1];
}

} // namespace
