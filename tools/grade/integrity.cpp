// Integrity of a submission: its top-level declarations matched with the pristine bench's by
// name (directives by their text), each compared token by token; what the submission adds is
// vetted, and the source to grade is the pristine text with the allowed parts spliced in.
#include "grade/integrity.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <optional>
#include <string_view>

#include "source/source.h"

namespace amulet {

namespace {

constexpr std::string_view kSearch = "findAmulet";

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

bool isIdentifierChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// A directive's text with white space dropped, but for one space between two words.
std::string normalDirective(std::string_view text)
{
    std::string out;
    bool space = false;
    for (const char c : text) {
        if (std::isspace(static_cast<unsigned char>(c)) != 0) {
            space = true;
            continue;
        }
        if (space && !out.empty() && isIdentifierChar(out.back()) && isIdentifierChar(c)) {
            out += ' ';
        }
        space = false;
        out += c;
    }
    return out;
}

// The spellings of a declaration's tokens [first, end), one string, tokens joined by a space.
std::string spelled(const Source& source, std::size_t first, std::size_t end)
{
    std::string all;
    for (std::size_t i = first; i < end; ++i) {
        const Token& token = source.tokens().at(i);
        all += token.kind == TokenKind::Directive ? normalDirective(source.spelling(i))
                                                  : std::string(source.spelling(i));
        all += ' ';
    }
    return all;
}

// The same without attributes ([[maybe_unused]] and the like), for comparing a declaration of a
// function with its definition.
std::string spelledWithoutAttributes(const Source& source, std::size_t first, std::size_t end)
{
    std::string all;
    int depth = 0;
    for (std::size_t i = first; i < end; ++i) {
        const std::string_view token = source.spelling(i);
        if (token == "[" && i + 1 < end && source.spelling(i + 1) == "[") {
            depth += 1;
            ++i;
            continue;
        }
        if (depth > 0 && token == "]" && i + 1 < end && source.spelling(i + 1) == "]") {
            depth -= 1;
            ++i;
            continue;
        }
        if (depth == 0) {
            all += std::string(token) + " ";
        }
    }
    return all;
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

// How a declaration is compared: findAmulet up to its body, anything else whole.
std::string comparedTokens(const Source& source, const Declaration& declaration)
{
    if (declaration.kind == DeclarationKind::Function && declaration.name == kSearch) {
        return spelled(source, declaration.first, declaration.bodyOpen + 1);
    }
    return spelled(source, declaration.first, declaration.end);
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

bool startsWithAmulet(const std::string& name)
{
    std::string lower;
    for (const char c : name.substr(0, 6)) {
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower == "amulet";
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
        }
    }

    Integrity run()
    {
        Integrity result;
        const std::vector<std::size_t> match = matchDeclarations(result.alterations);
        std::vector<std::vector<std::size_t>> additionsAfter(ours_.size() + 1);
        std::size_t lastMatched = 0; // one past the pristine declaration that came last, 0 for none
        for (std::size_t t = 0; t < theirs_.size(); ++t) {
            if (match[t] != kNoToken) {
                lastMatched = match[t] + 1;
            } else if (vetAddition(theirs_[t], result.alterations)) {
                additionsAfter[lastMatched].push_back(t);
            }
        }
        result.graded = graft(additionsAfter);
        return result;
    }

private:
    // For each of the submission's declarations, the pristine one it stands for, or kNoToken.
    std::vector<std::size_t> matchDeclarations(std::vector<std::string>& alterations)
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
            if (found == byKey.end()) {
                alterations.push_back(directive ? directiveWord(spelled(pristine_, ours.first, ours.end)) +
                                                      " removed: " + nameOf(pristine_, ours)
                                                : nameOf(pristine_, ours) + " removed");
                continue;
            }
            const std::size_t t = found->second;
            byKey.erase(found);
            match[t] = o;
            if (comparedTokens(pristine_, ours) != comparedTokens(submission_, theirs_[t])) {
                alterations.push_back(ours.name == kSearch ? "findAmulet's parameters changed"
                                                           : nameOf(pristine_, ours) + " changed");
            } else if (ours.name == kSearch && directivesInBody(theirs_[t], alterations) == 0) {
                searchIndex_ = t;
            }
        }
        return match;
    }

    // Reports each preprocessor line inside the submission's findAmulet, which would reach the
    // compiler unvetted (an #include of any file, a #define of compass); returns how many.
    int directivesInBody(const Declaration& search, std::vector<std::string>& alterations) const
    {
        int found = 0;
        for (std::size_t i = search.bodyOpen + 1; i < search.bodyClose; ++i) {
            if (submission_.tokens().at(i).kind == TokenKind::Directive) {
                const std::string directive = normalDirective(submission_.spelling(i));
                alterations.push_back(directiveWord(directive) +
                                      " in findAmulet: " + std::string(submission_.spelling(i)));
                ++found;
            }
        }
        return found;
    }

    // True when the declaration only declares a function of the bench, with its very signature.
    [[nodiscard]] bool isPrototypeOfTheBench(const Declaration& added) const
    {
        if (added.kind != DeclarationKind::Other || added.name.empty()) {
            return false;
        }
        const std::string declared = spelledWithoutAttributes(submission_, added.first, added.end);
        return std::any_of(ours_.begin(), ours_.end(), [this, &added, &declared](const Declaration& ours) {
            return ours.kind == DeclarationKind::Function && ours.name == added.name &&
                   spelledWithoutAttributes(pristine_, ours.first, ours.bodyOpen) + "; " == declared;
        });
    }

    // True when the submission's declaration, not in the bench, is an allowed addition.
    bool vetAddition(const Declaration& added, std::vector<std::string>& alterations) const
    {
        if (added.kind == DeclarationKind::Directive) {
            const std::string directive = spelled(submission_, added.first, added.end);
            const std::string text = std::string(textOf(submission_, added));
            const std::optional<std::string> header =
                includedHeader(directive.substr(0, directive.size() - 1));
            if (header && isStandardHeader(*header)) {
                return true;
            }
            alterations.push_back(directiveWord(directive) + " added: " + text);
            return false;
        }
        const std::string shown = added.name.empty() ? "a declaration" : added.name;
        if (isPrototypeOfTheBench(added)) {
            return true;
        }
        if (std::find(benchNames_.begin(), benchNames_.end(), added.name) != benchNames_.end()) {
            alterations.push_back(added.name + " added a second time");
            return false;
        }
        if (startsWithAmulet(added.name) || added.name == "main") {
            alterations.push_back(shown + " added: the name is the evaluator's");
            return false;
        }
        for (std::size_t i = added.first; i < added.end; ++i) {
            const std::string_view token = submission_.spelling(i);
            const bool inNamespace = i > added.first && submission_.spelling(i - 1) == "namespace";
            const bool reserved = inNamespace && (token == "std" || startsWithAmulet(std::string(token)));
            const bool operatorNewOrDelete =
                token == "operator" && i + 1 < added.end &&
                (submission_.spelling(i + 1) == "new" || submission_.spelling(i + 1) == "delete") &&
                added.kind == DeclarationKind::Function && added.name.find("::") == std::string::npos;
            if (std::find(kForbiddenTokens.begin(), kForbiddenTokens.end(), token) !=
                    kForbiddenTokens.end() ||
                reserved || operatorNewOrDelete ||
                (submission_.tokens().at(i).kind == TokenKind::Identifier && token == "gnu")) {
                alterations.push_back(shown + " added with `" + std::string(token) +
                                      "`, which is not allowed");
                return false;
            }
        }
        return true;
    }

    // The pristine text with the submission's findAmulet body and additions in their places.
    [[nodiscard]] std::string graft(const std::vector<std::vector<std::size_t>>& additionsAfter) const
    {
        if (searchIndex_ == kNoToken) {
            return "";
        }
        const Declaration& theirSearch = theirs_[searchIndex_];
        const std::size_t bodyBegin = submission_.tokens().at(theirSearch.bodyOpen).end;
        const std::size_t bodyEnd = submission_.tokens().at(theirSearch.bodyClose).begin;
        const std::string& text = pristine_.text();
        std::string out;
        std::size_t copied = 0;
        const auto additions = [this, &out, &additionsAfter](std::size_t slot) {
            for (const std::size_t t : additionsAfter[slot]) {
                out += "\n";
                out += textOf(submission_, theirs_[t]);
                out += "\n";
            }
        };
        additions(0);
        for (std::size_t o = 0; o < ours_.size(); ++o) {
            const Declaration& ours = ours_[o];
            if (ours.kind == DeclarationKind::Function && ours.name == kSearch) {
                const std::size_t open = pristine_.tokens().at(ours.bodyOpen).end;
                out.append(text, copied, open - copied);
                out.append(submission_.text(), bodyBegin, bodyEnd - bodyBegin);
                copied = pristine_.tokens().at(ours.bodyClose).begin;
            }
            const std::size_t end = pristine_.tokens().at(ours.end - 1).end;
            out.append(text, copied, end - copied);
            copied = end;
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
    std::size_t searchIndex_ = kNoToken;
};

} // namespace

bool isStandardHeader(const std::string& name)
{
    return std::find(kStandardHeaders.begin(), kStandardHeaders.end(), name) != kStandardHeaders.end();
}

Integrity checkIntegrity(const std::string& pristine, const std::string& submission)
{
    try {
        const Source ours("bench", pristine);
        const Source theirs("submission", submission);
        return Checker(ours, theirs).run();
    } catch (const SourceError& error) {
        return {{std::string("cannot be read as C++: ") + error.what()}, ""};
    }
}

} // namespace amulet
