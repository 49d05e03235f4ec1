// Integrity of a submission: its top-level declarations matched with the pristine bench's by
// name (directives by their text), each compared token by token (findAmulet by the types of its
// signature); what the submission adds is vetted, and the source to grade is the pristine text
// with the submission's findAmulet and allowed additions spliced in.
#include "grade/integrity.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <optional>
#include <set>
#include <string_view>

#include "source/source.h"
#include "source/splice.h"

namespace amulet {

namespace {

constexpr std::string_view kSearch = "findAmulet";
// The file that a student edits, as their own build names it in the compiler's messages.
constexpr const char* kStudentFile = "src/main.cpp";

// The headers of the C++17 standard library, its C headers included.
constexpr std::array<std::string_view, 107> kStandardHeaders = {"algorithm",
                                                                "any",
                                                                "array",
                                                                "atomic",
                                                                "bitset",
                                                                "cassert",
                                                                "ccomplex",
                                                                "cctype",
                                                                "cerrno",
                                                                "cfenv",
                                                                "cfloat",
                                                                "charconv",
                                                                "chrono",
                                                                "cinttypes",
                                                                "ciso646",
                                                                "climits",
                                                                "clocale",
                                                                "cmath",
                                                                "codecvt",
                                                                "complex",
                                                                "condition_variable",
                                                                "csetjmp",
                                                                "csignal",
                                                                "cstdalign",
                                                                "cstdarg",
                                                                "cstdbool",
                                                                "cstddef",
                                                                "cstdint",
                                                                "cstdio",
                                                                "cstdlib",
                                                                "cstring",
                                                                "ctgmath",
                                                                "ctime",
                                                                "cuchar",
                                                                "cwchar",
                                                                "cwctype",
                                                                "deque",
                                                                "exception",
                                                                "execution",
                                                                "filesystem",
                                                                "forward_list",
                                                                "fstream",
                                                                "functional",
                                                                "future",
                                                                "initializer_list",
                                                                "iomanip",
                                                                "ios",
                                                                "iosfwd",
                                                                "iostream",
                                                                "istream",
                                                                "iterator",
                                                                "limits",
                                                                "list",
                                                                "locale",
                                                                "map",
                                                                "memory",
                                                                "memory_resource",
                                                                "mutex",
                                                                "new",
                                                                "numeric",
                                                                "optional",
                                                                "ostream",
                                                                "queue",
                                                                "random",
                                                                "ratio",
                                                                "regex",
                                                                "scoped_allocator",
                                                                "set",
                                                                "shared_mutex",
                                                                "sstream",
                                                                "stack",
                                                                "stdexcept",
                                                                "streambuf",
                                                                "string",
                                                                "string_view",
                                                                "strstream",
                                                                "system_error",
                                                                "thread",
                                                                "tuple",
                                                                "type_traits",
                                                                "typeindex",
                                                                "typeinfo",
                                                                "unordered_map",
                                                                "unordered_set",
                                                                "utility",
                                                                "valarray",
                                                                "variant",
                                                                "vector",
                                                                "assert.h",
                                                                "ctype.h",
                                                                "errno.h",
                                                                "float.h",
                                                                "inttypes.h",
                                                                "limits.h",
                                                                "locale.h",
                                                                "math.h",
                                                                "setjmp.h",
                                                                "signal.h",
                                                                "stdarg.h",
                                                                "stddef.h",
                                                                "stdint.h",
                                                                "stdio.h",
                                                                "stdlib.h",
                                                                "string.h",
                                                                "time.h"};

// Tokens that an addition may not hold: they give code C linkage, assembler, or a place among
// the code that runs before main.
constexpr std::array<std::string_view, 7> kForbiddenTokens = {
    "extern", "asm", "__asm", "__asm__", "__attribute__", "__declspec", "_Pragma"};

// What a parameter's type may be spelled with, which never names the parameter.
constexpr std::array<std::string_view, 18> kTypeWords = {
    "int",  "bool",  "char",     "short", "long",    "unsigned", "signed",   "float",    "double",
    "void", "const", "volatile", "auto",  "wchar_t", "char8_t",  "char16_t", "char32_t", "struct"};

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool isIdentifierChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

template <typename Words>
bool isOneOf(std::string_view word, const Words& words)
{
    return std::find(words.begin(), words.end(), word) != words.end();
}

bool isPlainString(std::string_view text)
{
    return text.size() >= 2 && text.front() == '"' && text.back() == '"';
}

// One compared piece of a declaration: a token's spelling (a directive's normal text, adjacent
// plain string literals joined into one), and the index of its first token.
struct Unit {
    std::string text;
    std::size_t token = 0;
    bool string = false;
};

std::vector<Unit> unitsOf(const Source& source, std::size_t first, std::size_t end)
{
    std::vector<Unit> units;
    for (std::size_t i = first; i < end; ++i) {
        const Token& token = source.tokens().at(i);
        const std::string_view spelling = source.spelling(i);
        const bool string = token.kind == TokenKind::String && isPlainString(spelling);
        if (string && !units.empty() && units.back().string) {
            units.back().text.pop_back();
            units.back().text.append(spelling.substr(1));
            continue;
        }
        units.push_back(
            {token.kind == TokenKind::Directive ? normalDirective(spelling) : std::string(spelling), i,
             string});
    }
    return units;
}

std::string joinedUnits(const std::vector<Unit>& units)
{
    std::string all;
    for (const Unit& unit : units) {
        all += unit.text + " ";
    }
    return all;
}

// The spellings of a declaration's tokens [first, end), one string, tokens joined by a space.
std::string spelled(const Source& source, std::size_t first, std::size_t end)
{
    return joinedUnits(unitsOf(source, first, end));
}

// The indices of the tokens [first, stop), attributes ([[maybe_unused]] and the like) left out.
std::vector<std::size_t> withoutAttributes(const Source& source, std::size_t first, std::size_t stop)
{
    std::vector<std::size_t> kept;
    int depth = 0;
    for (std::size_t i = first; i < stop; ++i) {
        const std::string_view token = source.spelling(i);
        if (token == "[" && i + 1 < stop && source.spelling(i + 1) == "[") {
            depth += 1;
            ++i;
        } else if (depth > 0 && token == "]" && i + 1 < stop && source.spelling(i + 1) == "]") {
            depth -= 1;
            ++i;
        } else if (depth == 0) {
            kept.push_back(i);
        }
    }
    return kept;
}

// A parameter by its type: its name, a default argument and a top-level const or volatile left out.
std::string parameterType(std::vector<std::string> tokens)
{
    const auto equals = std::find(tokens.begin(), tokens.end(), "=");
    tokens.erase(equals, tokens.end());
    if (tokens.size() >= 2 && isIdentifierChar(tokens.back().front()) &&
        std::isdigit(static_cast<unsigned char>(tokens.back().front())) == 0 &&
        !isOneOf(tokens.back(), kTypeWords) && tokens[tokens.size() - 2] != "::") {
        tokens.pop_back();
    }
    const bool reference = isOneOf("&", tokens) || isOneOf("&&", tokens);
    const auto star = std::find(tokens.rbegin(), tokens.rend(), "*");
    const std::size_t from = star == tokens.rend() ? 0 : static_cast<std::size_t>(tokens.rend() - star);
    std::string type;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (!reference && i >= from && (tokens[i] == "const" || tokens[i] == "volatile")) {
            continue;
        }
        type += tokens[i] + " ";
    }
    return type;
}

// A function's declaration [first, stop) up to its body or `;`, by its types: attributes left
// out, and each parameter as parameterType gives it.
std::string signatureOf(const Source& source, std::size_t first, std::size_t stop, std::size_t nameToken)
{
    const std::vector<std::size_t> kept = withoutAttributes(source, first, stop);
    const auto name = std::find(kept.begin(), kept.end(), nameToken);
    std::string out;
    std::size_t k = 0;
    for (; k < kept.size(); ++k) {
        out += std::string(source.spelling(kept[k])) + " ";
        if (kept.begin() + static_cast<std::ptrdiff_t>(k) == name) {
            ++k;
            break;
        }
    }
    if (name == kept.end() || k >= kept.size() || source.spelling(kept[k]) != "(") {
        return out;
    }
    out += "( ";
    int depth = 0;
    std::vector<std::string> parameter;
    for (++k; k < kept.size(); ++k) {
        const std::string token(source.spelling(kept[k]));
        if (depth == 0 && (token == "," || token == ")")) {
            out += parameterType(parameter) + token + " ";
            parameter.clear();
            if (token == ")") {
                break;
            }
            continue;
        }
        depth += token == "(" || token == "[" || token == "{" || token == "<" ? 1 : 0;
        depth -= token == ")" || token == "]" || token == "}" || token == ">" ? 1 : 0;
        depth -= token == ">>" ? 2 : 0;
        parameter.push_back(token);
    }
    for (++k; k < kept.size(); ++k) {
        out += std::string(source.spelling(kept[k])) + " ";
    }
    return out;
}

// The text that a declaration covers in its source, comments inside it included.
std::string_view textOf(const Source& source, const Declaration& declaration)
{
    const std::size_t begin = source.tokens().at(declaration.first).begin;
    const std::size_t end = source.tokens().at(declaration.end - 1).end;
    return std::string_view(source.text()).substr(begin, end - begin);
}

// What a declaration is matched by: the name of a function or of anything named, else its text.
std::string keyOf(const Source& source, const Declaration& declaration)
{
    if (declaration.kind == DeclarationKind::Directive) {
        return "#" + spelled(source, declaration.first, declaration.end);
    }
    if (!declaration.name.empty()) {
        return (declaration.kind == DeclarationKind::Function ? "f " : "d ") + declaration.name;
    }
    return "t " + spelled(source, declaration.first, declaration.end);
}

// How a report names a declaration of the bench.
std::string nameOf(const Source& source, const Declaration& declaration)
{
    if (declaration.kind == DeclarationKind::Directive) {
        return std::string(textOf(source, declaration));
    }
    return declaration.name.empty() ? "a declaration" : declaration.name;
}

// The header named by an #include directive's normal text, or nothing for another directive.
std::optional<std::string> includedHeader(const std::string& directive)
{
    constexpr std::string_view kInclude = "#include<";
    if (directive.compare(0, kInclude.size(), kInclude) != 0 || directive.back() != '>') {
        return std::nullopt;
    }
    return directive.substr(kInclude.size(), directive.size() - kInclude.size() - 1);
}

// The directive's first word, "#define" for "#  define X 1".
std::string directiveWord(const std::string& directive)
{
    std::size_t end = 1;
    while (end < directive.size() && isIdentifierChar(directive[end])) {
        ++end;
    }
    return directive.substr(0, end);
}

// The name that a #define or #undef's normal text defines: "X" for "#define X(a) a".
std::string macroName(const std::string& directive)
{
    const std::size_t begin = directiveWord(directive).size() + 1;
    std::size_t end = begin;
    while (end < directive.size() && isIdentifierChar(directive[end])) {
        ++end;
    }
    return begin < directive.size() ? directive.substr(begin, end - begin) : "";
}

// The names that the evaluator gives the bench's compass and main, and its namespace.
bool isEvaluatorName(const std::string& name)
{
    return name.rfind("amuletBench", 0) == 0 || name == "amulet" || name.rfind("amulet::", 0) == 0;
}

std::string atLine(int line)
{
    return " at line " + std::to_string(line);
}

class Checker {
public:
    Checker(const Source& pristine, const Source& submission)
        : pristine_(pristine), submission_(submission), ours_(declarations(pristine)),
          theirs_(declarations(submission))
    {
        for (const Declaration& declaration : ours_) {
            if (!declaration.name.empty()) {
                benchNames_.push_back(declaration.name);
            }
            const bool search = declaration.kind == DeclarationKind::Function && declaration.name == kSearch;
            for (std::size_t i = declaration.first; i < declaration.end; ++i) {
                if (search && i > declaration.bodyOpen && i < declaration.bodyClose) {
                    continue;
                }
                addWords(pristine_.spelling(i));
            }
        }
    }

    Integrity run()
    {
        const std::vector<std::size_t> match = matchDeclarations();
        std::vector<std::vector<std::size_t>> additionsAfter(ours_.size() + 1);
        std::size_t lastMatched = 0; // one past the pristine declaration that came last, 0 for none
        for (std::size_t t = 0; t < theirs_.size(); ++t) {
            if (match[t] != kNoToken) {
                lastMatched = match[t] + 1;
            } else if (vetAddition(theirs_[t])) {
                additionsAfter[lastMatched].push_back(t);
            }
        }
        result_.graded = graft(additionsAfter);
        listChanges();
        if (result_.graded.empty() && result_.ungradable.empty()) {
            result_.ungradable = "findAmulet removed";
        }
        return std::move(result_);
    }

private:
    void addWords(std::string_view text)
    {
        for (std::size_t i = 0; i < text.size();) {
            std::size_t end = i;
            while (end < text.size() && isIdentifierChar(text[end])) {
                ++end;
            }
            if (end > i) {
                benchWords_.emplace(text.substr(i, end - i));
            }
            i = end + 1;
        }
    }

    // A change outside the slot at the submission's line at (0 for none): what it changed, and
    // the line that tells it.
    void changed(int at, const std::string& part, const std::string& line)
    {
        changes_.push_back({at, part, line});
    }

    // A change that leaves no search to grade.
    void unusable(int at, const std::string& part, const std::string& line)
    {
        changed(at, part, line);
        if (result_.ungradable.empty()) {
            result_.ungradable = line;
        }
    }

    // The changes in the order of the submission's lines.
    void listChanges()
    {
        std::stable_sort(changes_.begin(), changes_.end(),
                         [](const Change& a, const Change& b) { return a.line < b.line; });
        for (Change& change : changes_) {
            result_.parts.push_back(std::move(change.part));
            result_.alterations.push_back(std::move(change.text));
        }
    }

    [[nodiscard]] int lineOf(std::size_t token) const { return submission_.tokens().at(token).line; }

    // The submission's line where its declaration first differs from the bench's.
    [[nodiscard]] int firstDifference(const Declaration& ours, const Declaration& theirs) const
    {
        const std::vector<Unit> a = unitsOf(pristine_, ours.first, ours.end);
        const std::vector<Unit> b = unitsOf(submission_, theirs.first, theirs.end);
        for (std::size_t i = 0; i < b.size(); ++i) {
            if (i >= a.size() || a[i].text != b[i].text) {
                return lineOf(b[i].token);
            }
        }
        return lineOf(theirs.end - 1);
    }

    // For each of the submission's declarations, the pristine one it stands for, or kNoToken.
    std::vector<std::size_t> matchDeclarations()
    {
        std::multimap<std::string, std::size_t> byKey;
        for (std::size_t t = 0; t < theirs_.size(); ++t) {
            byKey.emplace(keyOf(submission_, theirs_[t]), t);
        }
        std::vector<std::size_t> match(theirs_.size(), kNoToken);
        for (std::size_t o = 0; o < ours_.size(); ++o) {
            const Declaration& ours = ours_[o];
            const auto found = byKey.find(keyOf(pristine_, ours));
            const bool directive = ours.kind == DeclarationKind::Directive;
            const bool search = ours.kind == DeclarationKind::Function && ours.name == kSearch;
            if (found == byKey.end()) {
                const std::string where = " (line " + std::to_string(pristine_.tokens().at(ours.first).line) +
                                          " of the bench as handed out)";
                const std::string part = nameOf(pristine_, ours);
                if (search) {
                    unusable(0, part, "findAmulet removed" + where);
                } else {
                    std::string line =
                        directive ? directiveWord(spelled(pristine_, ours.first, ours.end)) : part;
                    line.append(" removed").append(where);
                    if (directive) {
                        line.append(": ").append(part);
                    }
                    changed(0, part, line);
                }
                continue;
            }
            const std::size_t t = found->second;
            const Declaration& theirs = theirs_[t];
            byKey.erase(found);
            match[t] = o;
            if (search) {
                if (signatureOf(pristine_, ours.first, ours.bodyOpen, ours.nameToken) !=
                    signatureOf(submission_, theirs.first, theirs.bodyOpen, theirs.nameToken)) {
                    unusable(lineOf(theirs.nameToken), "findAmulet's parameters",
                             "findAmulet's parameters changed" + atLine(lineOf(theirs.nameToken)));
                } else {
                    listDirectivesInBody(theirs);
                    searchIndex_ = t;
                }
            } else if (spelled(pristine_, ours.first, ours.end) !=
                       spelled(submission_, theirs.first, theirs.end)) {
                const int at = firstDifference(ours, theirs);
                changed(at, nameOf(pristine_, ours), nameOf(pristine_, ours) + " changed" + atLine(at));
            }
        }
        return match;
    }

    // Lists each preprocessor line inside the submission's findAmulet. The search is graded all the
    // same: it is compiled in the sandbox, where an #include reaches only the system's headers, and
    // it runs in a process of its own, where a #define changes nothing but its own code.
    void listDirectivesInBody(const Declaration& search)
    {
        for (std::size_t i = search.bodyOpen + 1; i < search.bodyClose; ++i) {
            if (submission_.tokens().at(i).kind == TokenKind::Directive) {
                const std::string directive = normalDirective(submission_.spelling(i));
                changed(lineOf(i), directive,
                        directiveWord(directive) + " in findAmulet" + atLine(lineOf(i)) + ": " +
                            std::string(submission_.spelling(i)));
            }
        }
    }

    // True when the declaration only declares a function of the bench, with its very signature.
    [[nodiscard]] bool isPrototypeOfTheBench(const Declaration& added) const
    {
        if (added.kind != DeclarationKind::Other || added.name.empty() || added.nameToken == kNoToken) {
            return false;
        }
        const std::string declared = signatureOf(submission_, added.first, added.end - 1, added.nameToken);
        return std::any_of(ours_.begin(), ours_.end(), [this, &added, &declared](const Declaration& ours) {
            return ours.kind == DeclarationKind::Function && ours.name == added.name &&
                   signatureOf(pristine_, ours.first, ours.bodyOpen, ours.nameToken) == declared;
        });
    }

    // True when a directive the submission adds may stand: an #include of a header that the
    // compiler finds, or a macro of a name that the bench does not use.
    bool vetDirective(const Declaration& added)
    {
        const std::string directive = spelled(submission_, added.first, added.end);
        const std::string normal = directive.substr(0, directive.size() - 1);
        const std::string text = std::string(textOf(submission_, added));
        const std::string word = directiveWord(normal);
        const int line = lineOf(added.first);
        const std::string at = atLine(line);
        if (includedHeader(normal)) {
            return true;
        }
        if (word == "#define" || word == "#undef") {
            const std::string name = macroName(normal);
            if (benchWords_.count(name) == 0) {
                return true;
            }
            changed(line, word + " " + name, word + " added" + at + ": " + text + ", a name of the bench");
            return false;
        }
        changed(line, text, word + " added" + at + ": " + text);
        return false;
    }

    // True when the submission's declaration, not in the bench, is an allowed addition.
    bool vetAddition(const Declaration& added)
    {
        if (added.kind == DeclarationKind::Directive) {
            return vetDirective(added);
        }
        const std::string shown = added.name.empty() ? "a declaration" : added.name;
        const int line = lineOf(added.first);
        const std::string at = atLine(line);
        if (isPrototypeOfTheBench(added)) {
            return true;
        }
        if (std::find(benchNames_.begin(), benchNames_.end(), added.name) != benchNames_.end()) {
            changed(line, shown, shown + " added a second time" + at);
            return false;
        }
        if (isEvaluatorName(added.name) || added.name == "main") {
            changed(line, shown, shown + " added" + at + ": the name is the evaluator's");
            return false;
        }
        for (std::size_t i = added.first; i < added.end; ++i) {
            const std::string_view token = submission_.spelling(i);
            const bool inNamespace = i > added.first && submission_.spelling(i - 1) == "namespace" &&
                                     !(i > added.first + 1 && submission_.spelling(i - 2) == "using");
            const bool reserved = inNamespace && (token == "std" || isEvaluatorName(std::string(token)));
            const bool operatorNewOrDelete =
                token == "operator" && i + 1 < added.end &&
                (submission_.spelling(i + 1) == "new" || submission_.spelling(i + 1) == "delete") &&
                added.kind == DeclarationKind::Function && added.name.find("::") == std::string::npos;
            if (isOneOf(token, kForbiddenTokens) || reserved || operatorNewOrDelete ||
                (submission_.tokens().at(i).kind == TokenKind::Identifier && token == "gnu")) {
                std::string told = shown;
                told.append(" added").append(at).append(" with `").append(token).append(
                    "`, which is not allowed");
                changed(line, shown, told);
                return false;
            }
        }
        return true;
    }

    // The pristine text with the submission's findAmulet and additions in their places.
    [[nodiscard]] std::string graft(const std::vector<std::vector<std::size_t>>& additionsAfter) const
    {
        if (searchIndex_ == kNoToken) {
            return "";
        }
        const Declaration& theirSearch = theirs_[searchIndex_];
        const std::size_t searchBegin = submission_.tokens().at(theirSearch.first).begin;
        const std::size_t searchEnd = submission_.tokens().at(theirSearch.bodyClose).end;
        const std::string& text = pristine_.text();
        std::string out;
        std::size_t copied = 0;
        // The submission's pieces keep the lines of the student's own file, so that the compiler
        // names them as the student's build does; the bench's, after them, its own. Without its
        // #line directives the text is the bench with the pieces put in.
        const auto directive = [&out](int line, const std::string& file) {
            if (!out.empty() && out.back() != '\n') {
                out += '\n';
            }
            out += lineDirective(line, file);
        };
        const auto additions = [&](std::size_t slot) {
            for (const std::size_t t : additionsAfter[slot]) {
                const std::size_t begin = submission_.tokens().at(theirs_[t].first).begin;
                out += "\n";
                directive(submission_.lineAt(begin), kStudentFile);
                out += textOf(submission_, theirs_[t]);
                out += "\n";
                directive(pristine_.lineAt(copied), pristine_.file());
            }
        };
        directive(1, pristine_.file());
        additions(0);
        for (std::size_t o = 0; o < ours_.size(); ++o) {
            const Declaration& ours = ours_[o];
            const std::size_t end = pristine_.tokens().at(ours.end - 1).end;
            if (ours.kind == DeclarationKind::Function && ours.name == kSearch) {
                out.append(text, copied, pristine_.tokens().at(ours.first).begin - copied);
                directive(submission_.lineAt(searchBegin), kStudentFile);
                out.append(submission_.text(), searchBegin, searchEnd - searchBegin);
                copied = end < text.size() && text[end] == '\n' ? end + 1 : end;
                directive(pristine_.lineAt(copied), pristine_.file());
            } else {
                out.append(text, copied, end - copied);
                copied = end;
            }
            additions(o + 1);
        }
        out += text.substr(copied);
        return out;
    }

    const Source& pristine_;
    const Source& submission_;
    std::vector<Declaration> ours_;
    std::vector<Declaration> theirs_;
    std::vector<std::string> benchNames_;
    std::set<std::string> benchWords_; // every word of the bench outside findAmulet's body
    std::size_t searchIndex_ = kNoToken;
    struct Change {
        int line = 0;
        std::string part;
        std::string text;
    };
    std::vector<Change> changes_;
    Integrity result_;
};

} // namespace

bool isStandardHeader(const std::string& name)
{
    return std::find(kStandardHeaders.begin(), kStandardHeaders.end(), name) != kStandardHeaders.end();
}

Integrity checkIntegrity(const std::string& pristine, const std::string& submission)
{
    const std::string_view text(submission);
    const bool marked = text.substr(0, kByteOrderMark.size()) == kByteOrderMark;
    try {
        const Source ours("bench", pristine);
        const Source theirs("submission", std::string(marked ? text.substr(kByteOrderMark.size()) : text));
        return Checker(ours, theirs).run();
    } catch (const SourceError& error) {
        const std::string why = std::string("cannot be read as C++: ") + error.what();
        return {{why}, {"the whole file"}, "", why};
    }
}

} // namespace amulet
