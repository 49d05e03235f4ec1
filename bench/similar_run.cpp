// Times amulet-grade --similar's comparison on a generated class: 500 submissions, each the
// pristine bench with a search of its own written at random (statements, conditions, loops and a
// helper), one in ten a renamed copy of another. Prints figures; asserts nothing.
//
// usage: amulet-similar-bench [SUBMISSIONS]
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "grade/grade_build.h"
#include "grade/similarity.h"
#include "source/source.h"

namespace {

// Writes random but plausible search code.
class Writer {
public:
    // The seed alone fixes the sequence that every draw below takes from, so two writers built
    // with one seed and asked for the same texts in the same order give the same code.
    explicit Writer(unsigned seed) : random_(seed) {}

    // The function's name and its two parameters are drawn independently, so they can coincide, as
    // in "int low(int low, int low)". That does no harm here: main only measures and compares the
    // text.
    std::string helper()
    {
        std::string text = "int " + name() + "(int " + name() + ", int " + name() + ")\n{\n";
        block(text, 1, 12);
        return text + "    return " + name() + ";\n}\n";
    }

    std::string body()
    {
        std::string text;
        block(text, 1, 40);
        return text + "    return guessCount;\n";
    }

private:
    // A uniform draw from 0 to n - 1, so below(3) gives 0, 1 or 2. n must be at least 1, since n -
    // 1 wraps around at 0.
    std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }

    std::string name()
    {
        static const std::vector<std::string> kNames = {
            "row", "col",    "low",  "high",   "left",  "right",  "code",    "asked",  "mid",
            "top", "bottom", "step", "answer", "count", "rowLow", "rowHigh", "colLow", "colHigh"};
        return kNames[below(kNames.size())];
    }

    std::string literal() { return std::to_string(below(9)); }

    // One operand in three is a digit from 0 to 8, the others are names.
    std::string operand() { return below(3) == 0 ? literal() : name(); }

    std::string expression()
    {
        static const std::vector<std::string> kOperators = {" + ", " - ", " * ", " / ", " % "};
        std::string text = operand();
        // Zero to two further terms, so an expression has one to three operands.
        for (std::size_t n = below(3); n > 0; --n) {
            text += kOperators[below(kOperators.size())] + operand();
        }
        // One expression in four is halved, as in "(low + high) / 2", the shape of a bisecting
        // search's midpoint.
        return below(4) == 0 ? "(" + text + ") / 2" : text;
    }

    std::string condition()
    {
        static const std::vector<std::string> kComparisons = {" == ", " != ", " < ", " <= ", " > ", " >= "};
        std::string text = name() + kComparisons[below(kComparisons.size())] + operand();
        // Zero to two equality tests follow the first comparison, joined without brackets, so in
        // the generated code && binds tighter than ||.
        for (std::size_t n = below(3); n > 0; --n) {
            text += (below(2) == 0 ? " || " : " && ") + name() + " == " + literal();
        }
        return text;
    }

    // NOLINTNEXTLINE(misc-no-recursion): blocks nest in blocks, three deep at most
    void block(std::string& text, int depth, std::size_t statements)
    {
        const std::string indent(static_cast<std::size_t>(depth) * 4, ' ');
        for (std::size_t s = 0; s < statements; ++s) {
            // Kinds 0 to 4 are plain statements; 5 and 6 open an if, 7 a while. At depth 3 the
            // draw stops at 4, which is what ends the recursion: raising the 3 deepens the nesting
            // and lengthens the text.
            const std::size_t kind = depth < 3 ? below(8) : below(5);
            if (kind <= 1) {
                text += indent + "int " + name() + " = " + expression() + ";\n";
            } else if (kind == 2) {
                text += indent + name() + " = compass(" + name() + ", " + name() + ", debug, false);\n";
            } else if (kind == 3) {
                text += indent + "++" + name() + ";\n";
            } else if (kind == 4) {
                text += indent + name() + " = " + expression() + ";\n";
            } else if (kind <= 6) {
                text += indent + "if (" + condition() + ") {\n";
                // The first branch gets one to three statements and the else one or two, so
                // neither is empty.
                block(text, depth + 1, 1 + below(3));
                text += indent + "} else {\n";
                block(text, depth + 1, 1 + below(2));
                text += indent + "}\n";
            } else {
                text += indent + "while (" + condition() + ") {\n";
                block(text, depth + 1, 2 + below(4));
                text += indent + "}\n";
            }
        }
    }

    // Every draw advances this one engine, so adding, dropping or reordering a draw anywhere
    // changes all the text generated after it.
    std::mt19937 random_;
};

// The pristine bench with body in findAmulet's slot and helper above it.
std::string submission(const std::string& pristine, const amulet::FunctionDefinition& slot,
                       std::size_t declaration, const std::string& helper, const std::string& body)
{
    // Joins the bench up to the declaration, the helper, the declaration through its opening
    // brace, the new body, and the bench from the closing brace on; the placeholder body between
    // the braces is left out. The offsets index pristine itself, and declaration must not lie past
    // slot.open.end, or the length wraps around.
    return pristine.substr(0, declaration) + helper + "\n" +
           pristine.substr(declaration, slot.open.end - declaration) + "\n" + body +
           pristine.substr(slot.close.begin);
}

// The text with each whole word `from` replaced by `to`.
std::string renamed(const std::string& text, const std::string& from, const std::string& to)
{
    std::string out;
    // The cast matters because isalnum is undefined for the negative values that a plain char can
    // hold.
    const auto isWord = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; };
    for (std::size_t i = 0; i < text.size();) {
        // A match counts only with no word character on either side: replacing "low" changes "low
        // + 1" but leaves "lowest" alone, and "rowLow" too, since case counts. from must not be
        // empty, because a match moves i on by its length.
        const bool starts = text.compare(i, from.size(), from) == 0 && (i == 0 || !isWord(text[i - 1])) &&
                            (i + from.size() >= text.size() || !isWord(text[i + from.size()]));
        if (starts) {
            out += to;
            i += from.size();
        } else {
            out += text[i++];
        }
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    const std::size_t size = argc > 1 ? std::stoul(argv[1]) : 500;
    const std::string pristine = amulet::kPristineBench;
    const amulet::Source bench("bench", pristine);
    const amulet::FunctionDefinition slot = amulet::findDefinition(bench, "findAmulet");
    std::size_t declaration = 0;
    for (const amulet::Declaration& d : amulet::declarations(bench)) {
        // Takes the start of the declaration's first token rather than of its name, so that the
        // helper lands before the return type. With no match the offset stays 0.
        declaration = d.nameToken == slot.nameIndex ? bench.tokens()[d.first].begin : declaration;
    }
    // A constant seed gives each run the same class, so timings can be compared.
    Writer writer(20261221);
    std::vector<amulet::SimilarityInput> inputs;
    std::size_t copies = 0;
    for (std::size_t i = 0; i < size; ++i) {
        // Both texts are drawn even when a copy discards them, so each submission uses its own
        // draws whether or not it is a copy.
        std::string helper = writer.helper();
        std::string body = writer.body();
        if (i % 10 == 9) { // a copy of the submission before, its names changed
            // Renames throughout the previous submission, not just its helper; the variable is
            // reused for the whole text. The first copy is at i = 9, so back() exists, and its
            // source, at i = 8, is not itself a copy. 500 submissions hold 50 copies.
            helper = renamed(renamed(inputs.back().text, "low", "lo"), "asked", "tally");
            inputs.push_back({"student" + std::to_string(i), helper});
            ++copies;
            continue;
        }
        inputs.push_back(
            {"student" + std::to_string(i), submission(pristine, slot, declaration, helper, body)});
    }
    std::size_t bytes = 0;
    for (const amulet::SimilarityInput& input : inputs) {
        bytes += input.text.size();
    }
    // The clock starts once the class is generated, so only the comparison is timed.
    const auto start = std::chrono::steady_clock::now();
    const std::vector<amulet::SimilarPair> pairs =
        amulet::similarPairs(inputs, pristine, amulet::kListedScore);
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    std::size_t found = 0;
    for (const amulet::SimilarPair& pair : pairs) {
        // "student" has seven characters, so "student19" gives 19.
        const std::size_t a = std::stoul(inputs[pair.first].name.substr(7));
        const std::size_t b = std::stoul(inputs[pair.second].name.substr(7));
        // Recognises a planted pair in either order: 18 and 19 share their ten, differ by one, and
        // the larger ends in 9. 17 and 18 fail on the last digit, 19 and 20 on the ten.
        const bool copied =
            a / 10 == b / 10 && std::max(a, b) % 10 == 9 && std::max(a, b) - std::min(a, b) == 1;
        found += copied ? std::size_t{1} : std::size_t{0};
    }
    // Fewer renamed copies found than were made means that the comparison missed some; the other
    // pairs listed are between submissions generated independently.
    std::cout << "amulet-grade --similar: " << size << " submissions (" << bytes / 1024 << " KiB, " << copies
              << " renamed copies) compared in " << seconds.count() << " s on one core (goal: under 10 s)\n"
              << "pairs listed: " << pairs.size() << ", of them the renamed copies: " << found << "\n";
    return EXIT_SUCCESS;
}
