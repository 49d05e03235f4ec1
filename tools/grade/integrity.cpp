// Integrity of a submission from the compiler's reading of it; see integrity.h.
#include "grade/integrity.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string_view>

namespace amulet {

namespace {

constexpr std::string_view kSearch = "findAmulet";
// The file that a student edits, as their own build names it in the compiler's messages.
constexpr const char* kStudentFile = "src/main.cpp";
// How many tokens a change shows of each side.
constexpr std::size_t kDiffTokens = 6;

// Attributes that run code before or after main, place it in a section of its own, or make one
// name stand for another: each reaches past the search. Named without their underscores.
constexpr std::array<std::string_view, 8> kOutsideAttributes = {
    "constructor", "destructor", "section", "alias", "weakref", "ifunc", "init_priority", "symver"};

// Pragmas that change code or names beyond the place where they stand.
constexpr std::array<std::string_view, 5> kOutsidePragmas = {"GCC poison", "poison", "redefine_extname",
                                                             "weak", "GCC system_header"};

// The compiler's tokens within [begin, end), adjacent plain string literals joined as the compiler
// joins them, so that a literal split over lines is the same literal.
std::vector<std::string> tokensIn(const Reading& reading, std::size_t begin, std::size_t end)
{
    std::vector<std::string> tokens;
    for (const ViewToken& token : reading.tokens) {
        if (token.at < begin || token.at >= end) {
            continue;
        }
        const bool literal =
            token.spelling.size() >= 2 && token.spelling.front() == '"' && token.spelling.back() == '"';
        if (literal && !tokens.empty() && tokens.back().size() >= 2 && tokens.back().front() == '"' &&
            tokens.back().back() == '"') {
            tokens.back().pop_back();
            tokens.back() += token.spelling.substr(1);
            continue;
        }
        tokens.push_back(token.spelling);
    }
    return tokens;
}

std::string joinedTokens(const std::vector<std::string>& tokens, std::size_t from, std::size_t to)
{
    std::string text;
    for (std::size_t i = from; i < to && i < tokens.size(); ++i) {
        text += (text.empty() ? "" : " ") + tokens[i];
    }
    return text;
}

// "`kFound` where the bench has `8`": the tokens where the two differ, their common ends trimmed,
// at most a few of each.
std::string diffText(const std::vector<std::string>& bench, const std::vector<std::string>& student,
                     std::size_t& first)
{
    first = 0;
    while (first < bench.size() && first < student.size() && bench[first] == student[first]) {
        ++first;
    }
    std::size_t tail = 0;
    while (tail < bench.size() - first && tail < student.size() - first &&
           bench[bench.size() - 1 - tail] == student[student.size() - 1 - tail]) {
        ++tail;
    }
    const auto side = [first, tail](const std::vector<std::string>& tokens) {
        const std::size_t end = tokens.size() - tail;
        const std::string shown = joinedTokens(tokens, first, std::min(end, first + kDiffTokens));
        return shown.empty() ? std::string("nothing")
                             : "`" + shown + (end > first + kDiffTokens ? " ...`" : "`");
    };
    return side(student) + " where the bench has " + side(bench);
}

const Defined* findDefined(const Reading& reading, const Defined& like)
{
    for (const Defined& defined : reading.definitions) {
        if (defined.name == like.name && defined.type == like.type && defined.function == like.function) {
            return &defined;
        }
    }
    return nullptr;
}

bool isSlot(const Defined& defined)
{
    return defined.function && defined.name == kSearch && defined.type == kSlotType;
}

// The 1-based line of a byte offset in text.
int lineAt(const std::string& text, std::size_t offset)
{
    return 1 + static_cast<int>(std::count(
                   text.begin(), text.begin() + static_cast<std::ptrdiff_t>(std::min(offset, text.size())),
                   '\n'));
}

std::string lineDirective(int line)
{
    return "#line " + std::to_string(line) + " \"" + kStudentFile + "\"\n";
}

// A function's definition as a declaration: its tokens up to its body, and a semicolon.
std::string declarationOf(const Defined& function, const Reading& reading)
{
    const std::vector<std::string> tokens = tokensIn(reading, function.extent.begin, function.extent.end);
    const auto open = std::find(tokens.begin(), tokens.end(), "{");
    return joinedTokens(tokens, 0, static_cast<std::size_t>(open - tokens.begin())) + ";";
}

// What stands in the built source for one of the bench's definitions: compass declared (the
// search's runtime defines it), main left out (the runtime has its own), the other functions inline
// (emitted only where the search calls them), the globals as the bench has them.
std::string replacementOf(const Defined& bench, const std::string& pristine, const Reading& pristineReading)
{
    if (bench.name == "main") {
        return "";
    }
    if (bench.name == "compass") {
        return declarationOf(bench, pristineReading);
    }
    const std::string text = pristine.substr(bench.extent.begin, bench.extent.end - bench.extent.begin);
    return bench.function ? "inline " + text : text;
}

// Whether the reading begins, as the compiler reads it, with the bench's own #include lines.
bool opensWith(const Reading& reading, const Reading& pristineReading)
{
    const auto& bench = pristineReading.tokens;
    std::size_t end = 0;
    while (end + 1 < bench.size() && bench[end].spelling == "#" && bench[end + 1].spelling == "include") {
        const int line = bench[end].line;
        while (end < bench.size() && bench[end].line == line) {
            ++end;
        }
    }
    if (end == 0 || reading.tokens.size() < end) {
        return false;
    }
    for (std::size_t i = 0; i < end; ++i) {
        if (reading.tokens[i].spelling != bench[i].spelling) {
            return false;
        }
    }
    return end == reading.tokens.size() || reading.tokens[end].line > reading.tokens[end - 1].line;
}

class Checker {
public:
    Checker(const std::string& pristine, const Reading& pristineReading, const std::string& submission,
            const Reading& reading)
        : pristine_(pristine), bench_(pristineReading), text_(submission), reading_(reading)
    {
    }

    Integrity check()
    {
        const Defined* slot = nullptr;
        for (const Defined& defined : reading_.definitions) {
            slot = slot == nullptr && isSlot(defined) ? &defined : slot;
        }
        std::vector<std::pair<const Defined*, const Defined*>> matched; // the bench's, the student's
        for (const Defined& bench : bench_.definitions) {
            if (isSlot(bench)) {
                continue;
            }
            const Defined* const student = findDefined(reading_, bench);
            if (student == nullptr) {
                note(bench.name + " removed: the bench's " + bench.name +
                         " is not defined as the bench has it",
                     bench.name);
                continue;
            }
            matched.emplace_back(&bench, student);
            compare(bench, *student);
        }
        noteMacros(matched, slot);
        noteReaches();
        if (slot == nullptr) {
            integrity_.ungradable =
                "no findAmulet of the bench's type is defined: the search must be `int "
                "findAmulet(int rowLow, int rowHigh, int colLow, int colHigh, int guessCount, "
                "bool debug)` at the top level of the file";
            if (!reading_.errors.empty()) {
                integrity_.ungradable += "; the compiler says: line " + reading_.errors.front();
            }
            return integrity_;
        }
        integrity_.slotAsHandedOut = std::any_of(
            bench_.definitions.begin(), bench_.definitions.end(), [this, slot](const Defined& bench) {
                return isSlot(bench) && tokensIn(bench_, bench.extent.begin, bench.extent.end) ==
                                            tokensIn(reading_, slot->extent.begin, slot->extent.end);
            });
        integrity_.graded = built(matched);
        integrity_.opensWithBenchIncludes = opensWith(reading_, bench_);
        return integrity_;
    }

private:
    void note(const std::string& line, const std::string& part)
    {
        integrity_.alterations.push_back(line);
        integrity_.parts.push_back(part);
    }

    void compare(const Defined& bench, const Defined& student)
    {
        const std::vector<std::string> theirs = tokensIn(bench_, bench.extent.begin, bench.extent.end);
        const std::vector<std::string> ours = tokensIn(reading_, student.extent.begin, student.extent.end);
        if (theirs == ours) {
            return;
        }
        std::size_t first = 0;
        const std::string diff = diffText(theirs, ours, first);
        // The line of the first token that differs, counted among the student's.
        int line = student.extent.line;
        std::size_t seen = 0;
        for (const ViewToken& token : reading_.tokens) {
            if (token.at >= student.extent.begin && token.at < student.extent.end && seen++ == first) {
                line = token.line;
                break;
            }
        }
        note(bench.name + " changed at line " + std::to_string(line) + ": " + diff, bench.name);
    }

    void noteMacros(const std::vector<std::pair<const Defined*, const Defined*>>& matched,
                    const Defined* slot)
    {
        std::set<std::string> named;
        for (const Expansion& expansion : reading_.expansions) {
            for (const auto& [bench, student] : matched) {
                const bool inside =
                    expansion.at >= student->extent.begin && expansion.at < student->extent.end;
                if (!inside || student == slot || named.count(expansion.name) != 0) {
                    continue;
                }
                named.insert(expansion.name);
                note("#define " + expansion.name + " at line " + std::to_string(expansion.definedLine) +
                         " expands in " + bench->name + " at line " + std::to_string(expansion.line) +
                         ", code of the bench",
                     "#define " + expansion.name);
            }
        }
    }

    void noteReaches()
    {
        for (const Reach& reach : reading_.reaches) {
            if (reach.kind == "asm") {
                note("assembler (`" + reach.what + "`) at line " + std::to_string(reach.line) +
                         ", which reaches past the search",
                     "asm");
            } else if (reach.kind == "attribute" &&
                       std::find(kOutsideAttributes.begin(), kOutsideAttributes.end(), reach.what) !=
                           kOutsideAttributes.end()) {
                note("the attribute `" + reach.what + "` at line " + std::to_string(reach.line) +
                         ", which reaches past the search",
                     "attribute " + reach.what);
            } else if (reach.kind == "pragma" && std::any_of(kOutsidePragmas.begin(), kOutsidePragmas.end(),
                                                             [&reach](std::string_view p) {
                                                                 return reach.what.rfind(p, 0) == 0 &&
                                                                        (reach.what.size() == p.size() ||
                                                                         reach.what[p.size()] == ' ');
                                                             })) {
                note("#pragma " + reach.what + " at line " + std::to_string(reach.line) +
                         ", which reaches past the search",
                     "#pragma " + reach.what);
            }
        }
    }

    // The student's text, each of the bench's definitions replaced at its extent, the lines after
    // it numbered as the student's.
    [[nodiscard]] std::string built(std::vector<std::pair<const Defined*, const Defined*>> matched) const
    {
        std::sort(matched.begin(), matched.end(), [](const auto& a, const auto& b) {
            return a.second->extent.begin < b.second->extent.begin;
        });
        // A byte order mark stays where the compiler skips it, ahead of everything.
        const std::string_view mark = "\xEF\xBB\xBF";
        std::size_t at = text_.compare(0, mark.size(), mark) == 0 ? mark.size() : 0;
        std::string out = text_.substr(0, at) + lineDirective(1);
        for (const auto& [bench, student] : matched) {
            if (student->extent.begin < at || student->extent.end > text_.size()) {
                continue;
            }
            out += text_.substr(at, student->extent.begin - at);
            out += "\n" + replacementOf(*bench, pristine_, bench_) + "\n";
            out += lineDirective(lineAt(text_, student->extent.end));
            at = student->extent.end;
        }
        out += text_.substr(at);
        return out;
    }

    const std::string& pristine_;
    const Reading& bench_;
    const std::string& text_;
    const Reading& reading_;
    Integrity integrity_;
};

} // namespace

Integrity checkIntegrity(const std::string& pristine, const Reading& pristineReading,
                         const std::string& submission, const Reading& reading)
{
    return Checker(pristine, pristineReading, submission, reading).check();
}

std::string benchAround(const std::string& pristine, const Reading& pristineReading)
{
    const auto slot =
        std::find_if(pristineReading.definitions.begin(), pristineReading.definitions.end(), isSlot);
    if (slot == pristineReading.definitions.end() || slot->extent.end > pristine.size()) {
        return "";
    }
    // The lines after the declaration keep their numbers.
    const auto lines = static_cast<std::size_t>(lineAt(pristine, slot->extent.end) - slot->extent.line);
    return pristine.substr(0, slot->extent.begin) + declarationOf(*slot, pristineReading) +
           std::string(lines, '\n') + pristine.substr(slot->extent.end);
}

std::string outsideFiles(const Reading& reading)
{
    if (reading.outside.empty()) {
        return "";
    }
    std::string files;
    for (const std::string& file : reading.outside) {
        files += (files.empty() ? "" : ", ") + file;
    }
    return "the compile would open " + files +
           ", which is neither a header on the compiler's own path nor the submission; include only the "
           "standard headers";
}

} // namespace amulet
