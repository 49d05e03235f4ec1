// Similarity across a class: which submissions' own code (the body of findAmulet and what was
// added above it) is alike, however renamed, reformatted, commented or rearranged.
//
// Each submission's own code is read as tokens and normalised (identifiers, literals, loops and
// types each by kind; braces, semicolons and qualifiers left out), cut into k-grams whose
// identifiers are told apart only by where each was seen last in the gram (so a consistent
// renaming changes nothing), hashed, and winnowed: the fingerprints kept are the smallest hash of
// every window of consecutive grams. Fingerprints found in the pristine bench, in a few lines
// that every search needs, in the code that the instructor names as common, or in a large share
// of the class are dropped. An inverted index from
// fingerprint to submissions counts what each pair shares; a pair's score is the share of the
// smaller set of fingerprints found in the other.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace amulet {

struct SimilarityInput {
    std::string name;
    std::string text; // the submission's whole source; empty when it could not be read
};

// Each submission's name and text, read as amulet-grade reads them (a path to a .cpp file, or to a
// directory holding one); the text is empty where there is none to read.
std::vector<SimilarityInput> readSubmissions(const std::vector<std::string>& paths);

// A stretch of code that two submissions share, as 1-based line ranges of each, bounds included.
struct Stretch {
    int firstLine = 0;
    int lastLine = 0;
    int otherFirstLine = 0;
    int otherLastLine = 0;
};

struct SimilarPair {
    std::size_t first = 0; // indices into the inputs; first's name sorts before second's
    std::size_t second = 0;
    int score = 0;                  // 0 to 100: the share of the smaller set of fingerprints shared
    std::vector<Stretch> stretches; // in the order of first's lines
};

// Fingerprints shared by more submissions than this are common code, not copied code.
std::size_t commonLimit(std::size_t classSize);

// The pairs that score at least minimumScore, most alike first (ties by their names). The result
// depends on no file's place in the class. Code in common (the instructor's own solution, last
// year's references: MOSS's base files) counts for no pair, wherever a submission holds it.
std::vector<SimilarPair> similarPairs(const std::vector<SimilarityInput>& submissions,
                                      const std::string& pristine, int minimumScore,
                                      const std::vector<SimilarityInput>& common = {});

// Why files named as common code would exclude nothing, a line each: not C++ tokens, no code.
std::vector<std::string> commonCodeProblems(const std::vector<SimilarityInput>& common);

// The score below which amulet-grade --similar lists no pair.
constexpr int kListedScore = 25;

// "first,second,score,first lines,second lines": a row a pair, the i-th range of one file's lines
// matching the i-th of the other's ("12-18 30-31").
void writeSimilarCsv(std::ostream& out, const std::vector<SimilarityInput>& submissions,
                     const std::vector<SimilarPair>& pairs);

// The same line ranges, "12-18 30-31", for one side of a pair.
std::string lineRanges(const SimilarPair& pair, bool first);

} // namespace amulet
