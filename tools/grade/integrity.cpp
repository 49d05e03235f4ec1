// Integrity of a submission: its top-level declarations matched with the pristine bench's by
// name (directives by their text, conditional groups whole), each compared token by token
// (findAmulet by the types of its signature); what the submission adds is vetted, and the source
// to grade is the pristine text with the submission's findAmulet and allowed additions spliced in.
#include "grade/integrity.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "source/conditionals.h"
#include "source/source.h"
#include "source/splice.h"

namespace amulet {

namespace {

constexpr std::string_view kSearch = "findAmulet";
// The file that a student edits, as their own build names it in the compiler's messages.
constexpr const char* kStudentFile = "src/main.cpp";

// Tokens that put assembler or a pragma among the code: either reaches past the search.
constexpr std::array<std::string_view, 4> kOutsideTokens = {"asm", "__asm", "__asm__", "_Pragma"};

// Attributes that run code before or after main, place it in a section of its own, or make one
// name stand for another: each reaches past the search. Spelled with or without the underscores.
constexpr std::array<std::string_view, 8> kOutsideAttributes = {
    "constructor", "destructor", "section", "alias", "weakref", "ifunc", "init_priority", "symver"};

// What opens a group of attributes: `__attribute__((...))`, `__declspec(...)`, `[[...]]`.
constexpr std::array<std::string_view, 4> kAttributeWords = {"__attribute__", "__attribute", "__declspec",
                                                             "["};

// Directives that may stand above findAmulet besides #include, #define, #undef and conditional
// groups: the null directive, #error and #warning change nothing that the bench runs.
constexpr std::array<std::string_view, 3> kHarmlessDirectives = {"#", "#error", "#warning"};

// Pragmas that tell the compiler how to warn, optimize or unroll a loop, or print a note: they
// change nothing that the bench does.
constexpr std::array<std::string_view, 12> kHarmlessPragmas = {
    "#pragma once",       "#pragma GCC diagnostic",   "#pragma GCC optimize",
    "#pragma GCC target", "#pragma GCC push_options", "#pragma GCC pop_options",
    "#pragma GCC unroll", "#pragma GCC ivdep",        "#pragma clang diagnostic",
    "#pragma clang loop", "#pragma unroll",           "#pragma message"};

// What an #include's header name may be spelled with: a path below the compiler's own directories.
constexpr std::string_view kHeaderCharacters =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_+-./";

constexpr std::array<std::string_view, 18> kTypeWords = {
    "int",  "bool",  "char",     "short", "long",    "unsigned", "signed",   "float",    "double",
    "void", "const", "volatile", "auto",  "wchar_t", "char8_t",  "char16_t", "char32_t", "struct"};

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

// True for a name that the language keeps for the compiler and its library: _Upper or __any.
bool isReserved(std::string_view name)
{
    return name.size() >= 2 && name[0] == '_' &&
           (name[1] == '_' || std::isupper(static_cast<unsigned char>(name[1])) != 0);
}

// An attribute's name without the underscores that may frame it: "constructor" for "__constructor__".
std::string_view attributeName(std::string_view name)
{
    if (name.size() > 4 && name.substr(0, 2) == "__" && name.substr(name.size() - 2) == "__") {
        return name.substr(2, name.size() - 4);
    }
    return name;
}

// The index of the token that closes the group opened at token open ("(" or "[" or "{"), or end.
std::size_t closing(const Source& source, std::size_t open, std::size_t end)
{
    const std::string_view opener = source.spelling(open);
    const std::string_view closer = opener == "(" ? ")" : opener == "[" ? "]" : "}";
    int depth = 0;
    for (std::size_t k = open; k < end; ++k) {
        depth += source.spelling(k) == opener ? 1 : source.spelling(k) == closer ? -1 : 0;
        if (depth == 0) {
            return k;
        }
    }
    return end;
}

// A submission's piece put into the graded source: its declarations [first, last], whole.
struct Piece {
    std::size_t first;
    std::size_t last;
};

class Checker {
public:
    Checker(const Source& pristine, const Source& submission)
        : pristine_(pristine), submission_(submission), ours_(declarations(pristine)),
          theirs_(declarations(submission)), ourGroups_(conditionalGroups(pristine, ours_)),
          theirGroups_(conditionalGroups(submission, theirs_))
    {
        for (const Declaration& declaration : ours_) {
            if (!declaration.name.empty()) {
                benchNames_.push_back(declaration.name);
            }
            const bool search = isSearch(declaration);
            for (std::size_t i = declaration.first; i < declaration.end; ++i) {
                if (search && i > declaration.bodyOpen && i < declaration.bodyClose) {
                    continue;
                }
                addWords(pristine_.tokens().at(i), pristine_.spelling(i));
            }
        }
    }

    Integrity run()
    {
        matchDeclarations();
        listRemovals();
        std::vector<std::vector<Piece>> additionsAfter(ours_.size() + 1);
        std::size_t lastMatched = 0; // one past the pristine declaration that came last, 0 for none
        for (std::size_t t = 0; t < theirs_.size(); ++t) {
            const std::size_t group = theirGroups_.groupOf[t];
            if (match_[t] != kNoToken) {
                lastMatched = match_[t] + 1;
            } else if (group == t) {
                const std::size_t close = theirGroups_.closeOf[t];
                if (vetGroup(t, close)) {
                    additionsAfter[lastMatched].push_back({t, close});
                } else {
                    lastMatched = lastMatchedIn(t, close, lastMatched);
                }
                t = close;
            } else if (group != kNoToken && groupMatched_[group]) {
                continue; // an #else or #endif of a group of the bench
            } else if (vetAddition(t)) {
                additionsAfter[lastMatched].push_back({t, t});
            }
        }
        std::sort(blanks_.begin(), blanks_.end());
        result_.graded = graft(additionsAfter);
        listChanges();
        if (result_.graded.empty() && result_.ungradable.empty()) {
            result_.ungradable = "findAmulet removed";
        }
        return std::move(result_);
    }

private:
    static bool isSearch(const Declaration& declaration)
    {
        return declaration.kind == DeclarationKind::Function && declaration.name == kSearch;
    }

    // The names that the bench's code uses: its identifiers, and the words of its directives
    // (AMULET_NO_MAIN among them); never the words inside its strings.
    void addWords(const Token& token, std::string_view text)
    {
        if (token.kind == TokenKind::Identifier) {
            benchWords_.emplace(text);
            return;
        }
        if (token.kind != TokenKind::Directive) {
            return;
        }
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

    // A change outside the slot at the submission's line at: what it changed, and the line that tells it.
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

    // Leaves the submission's tokens [first, last] out of the graded source, their lines kept.
    void blank(std::size_t first, std::size_t last)
    {
        blanks_.emplace_back(submission_.tokens().at(first).begin, submission_.tokens().at(last).end);
    }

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

    static bool isConditional(const Source& source, const Declaration& declaration)
    {
        return declaration.kind == DeclarationKind::Directive &&
               conditionalOf(source.spelling(declaration.first)) != Conditional::None;
    }

    // Pairs the bench's declarations with the submission's: first by key where both stand in the
    // same conditional groups, then by key wherever they stand, then the bench's groups whole.
    void matchDeclarations()
    {
        match_.assign(theirs_.size(), kNoToken);
        ourMatch_.assign(ours_.size(), kNoToken);
        groupMatched_.assign(theirs_.size(), false);
        matchByKey(true);
        matchByKey(false);
        for (std::size_t o = 0; o < ours_.size(); ++o) {
            if (ourGroups_.groupOf[o] == o) {
                matchGroup(o);
            }
        }
    }

    // Pairs the declarations still unpaired by their keys, in their groups' context or not.
    void matchByKey(bool inContext)
    {
        std::multimap<std::string, std::size_t> byKey;
        for (std::size_t t = 0; t < theirs_.size(); ++t) {
            if (match_[t] == kNoToken && !isConditional(submission_, theirs_[t])) {
                byKey.emplace((inContext ? theirGroups_.context[t] : "") + keyOf(submission_, theirs_[t]), t);
            }
        }
        for (std::size_t o = 0; o < ours_.size(); ++o) {
            if (ourMatch_[o] != kNoToken || isConditional(pristine_, ours_[o])) {
                continue;
            }
            const std::string key = (inContext ? ourGroups_.context[o] : "") + keyOf(pristine_, ours_[o]);
            const auto found = byKey.lower_bound(key);
            if (found != byKey.end() && found->first == key) {
                pair(o, found->second);
                compare(o, found->second);
                byKey.erase(found);
            }
        }
    }

    void pair(std::size_t o, std::size_t t)
    {
        ourMatch_[o] = t;
        match_[t] = o;
    }

    // A bench's declaration and the submission's of the same name: changed, or the search found.
    void compare(std::size_t o, std::size_t t)
    {
        const Declaration& ours = ours_[o];
        const Declaration& theirs = theirs_[t];
        if (isSearch(ours)) {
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

    // The lines of a group, its #if first and its #endif last.
    static std::vector<std::size_t> linesOf(const ConditionalGroups& groups, std::size_t opener)
    {
        std::vector<std::size_t> lines;
        for (std::size_t d = opener; d <= groups.closeOf[opener]; ++d) {
            if (groups.groupOf[d] == opener) {
                lines.push_back(d);
            }
        }
        return lines;
    }

    // The bench's group that opens at o, paired with the submission's group of the same #if that
    // holds most of what the bench's holds; a group with other #elif or #else lines is changed.
    void matchGroup(std::size_t o)
    {
        const std::string opener = normalDirective(pristine_.spelling(ours_[o].first));
        std::size_t best = kNoToken;
        int bestHeld = -1;
        for (std::size_t t = 0; t < theirs_.size(); ++t) {
            if (theirGroups_.groupOf[t] != t || groupMatched_[t] ||
                normalDirective(submission_.spelling(theirs_[t].first)) != opener) {
                continue;
            }
            int held = 0;
            for (std::size_t d = t; d <= theirGroups_.closeOf[t]; ++d) {
                const std::size_t m = match_[d];
                held += m != kNoToken && m > o && m < ourGroups_.closeOf[o] ? 1 : 0;
            }
            if (held > bestHeld) {
                best = t;
                bestHeld = held;
            }
        }
        if (best == kNoToken) {
            return;
        }
        groupMatched_[best] = true;
        const std::vector<std::size_t> ourLines = linesOf(ourGroups_, o);
        const std::vector<std::size_t> theirLines = linesOf(theirGroups_, best);
        bool same = ourLines.size() == theirLines.size();
        for (std::size_t i = 0; same && i < ourLines.size(); ++i) {
            same = normalDirective(pristine_.spelling(ours_[ourLines[i]].first)) ==
                   normalDirective(submission_.spelling(theirs_[theirLines[i]].first));
        }
        // Each line is paired with the one at its place, the #endif with the #endif.
        const auto place = [](std::size_t i, std::size_t size, std::size_t other) {
            return i + 1 == size ? other - 1 : std::min(i, other - 2);
        };
        for (std::size_t i = 0; i < ourLines.size(); ++i) {
            ourMatch_[ourLines[i]] = theirLines[place(i, ourLines.size(), theirLines.size())];
        }
        for (std::size_t i = 0; i < theirLines.size(); ++i) {
            match_[theirLines[i]] = ourLines[place(i, theirLines.size(), ourLines.size())];
        }
        if (!same) {
            const int at = lineOf(theirs_[theirLines[1]].first);
            changed(at, opener,
                    opener + " changed" + atLine(at) + ": its #elif, #else or #endif lines differ");
        }
    }

    // Each declaration of the bench that the submission does not hold, named at the submission's
    // line where it would stand: before the next one of the bench that it holds.
    void listRemovals()
    {
        for (std::size_t o = 0; o < ours_.size(); ++o) {
            if (ourMatch_[o] != kNoToken) {
                continue;
            }
            int at = submission_.lineAt(submission_.text().size());
            for (std::size_t next = o + 1; next < ours_.size(); ++next) {
                if (ourMatch_[next] != kNoToken) {
                    at = lineOf(theirs_[ourMatch_[next]].first);
                    break;
                }
            }
            const Declaration& ours = ours_[o];
            const std::string part = nameOf(pristine_, ours);
            if (isSearch(ours)) {
                unusable(at, part, "findAmulet removed" + atLine(at));
            } else if (ours.kind == DeclarationKind::Directive) {
                changed(at, part,
                        directiveWord(spelled(pristine_, ours.first, ours.end)) + " removed" + atLine(at) +
                            ": " + part);
            } else {
                changed(at, part, part + " removed" + atLine(at));
            }
        }
    }

    // Lists each preprocessor line inside the submission's findAmulet that could not stand above
    // it: the search is graded all the same (it is compiled in the sandbox and runs in a process
    // of its own, where a #define changes nothing but its own code), but for an #include of a file
    // that is no header, which is left out.
    void listDirectivesInBody(const Declaration& search)
    {
        for (std::size_t i = search.bodyOpen + 1; i < search.bodyClose; ++i) {
            if (submission_.tokens().at(i).kind != TokenKind::Directive) {
                continue;
            }
            const std::string directive = normalDirective(submission_.spelling(i));
            std::optional<std::string> why = refusal(directive);
            if (!why && asksAfterAFile(directive)) {
                why = ", which asks after a file that is no header";
            }
            if (!why) {
                continue;
            }
            std::string line = directiveWord(directive) + " in findAmulet" + atLine(lineOf(i)) + ": " +
                               std::string(submission_.spelling(i)) + *why;
            if (directiveWord(directive) == "#include") {
                line += "; left out";
                blank(i, i);
            }
            changed(lineOf(i), directive, line);
        }
    }

    // True when an #include's normal text names a header that the compiler finds on its own path.
    static bool standingHeader(const std::string& directive)
    {
        const std::optional<std::string> header = includedHeader(directive);
        return header && isHeaderName(*header);
    }

    // Why a directive that the submission adds may not stand (", a name of the bench"; "" when
    // nothing more need be said), or nothing when it may.
    [[nodiscard]] std::optional<std::string> refusal(const std::string& directive) const
    {
        const std::string word = directiveWord(directive);
        if (word == "#include") {
            return standingHeader(directive)
                       ? std::nullopt
                       : std::optional<std::string>(", not a header on the compiler's include path");
        }
        if (word == "#define" || word == "#undef") {
            const std::string name = macroName(directive);
            if (isReserved(name)) {
                return ", a name reserved for the compiler and its library";
            }
            return benchWords_.count(name) > 0 ? std::optional<std::string>(", a name of the bench")
                                               : std::nullopt;
        }
        const bool harmlessPragma = std::any_of(kHarmlessPragmas.begin(), kHarmlessPragmas.end(),
                                                [&directive](std::string_view pragma) {
                                                    return directive.compare(0, pragma.size(), pragma) == 0;
                                                });
        if (isOneOf(word, kHarmlessDirectives) || harmlessPragma ||
            conditionalOf(directive) != Conditional::None) {
            return std::nullopt;
        }
        return "";
    }

    // True when a directive the submission adds stands; else it is named, with its line.
    bool vetDirective(std::size_t token)
    {
        const std::string normal = normalDirective(submission_.spelling(token));
        const std::optional<std::string> why = refusal(normal);
        if (!why) {
            return true;
        }
        const std::string word = directiveWord(normal);
        const bool macro = word == "#define" || word == "#undef";
        const std::string text(submission_.spelling(token));
        changed(lineOf(token), macro ? word + " " + macroName(normal) : text,
                word + " added" + atLine(lineOf(token)) + ": " + text + *why);
        return false;
    }

    // True when the submission's group [open, close] stands whole: it holds nothing of the bench.
    // What it holds is vetted as any addition, and whatever may not stand is left out of it.
    bool vetGroup(std::size_t open, std::size_t close)
    {
        const std::string text(submission_.spelling(theirs_[open].first));
        const int line = lineOf(theirs_[open].first);
        // The group named by its #if: "#if added at line 3: #if 1" and why.
        const auto refuse = [this, &text, line](const std::string& why) {
            std::string told = directiveWord(normalDirective(text));
            told.append(" added").append(atLine(line)).append(": ").append(text).append(why);
            changed(line, text, told);
            return false;
        };
        for (std::size_t d = open; d <= close; ++d) {
            if (match_[d] != kNoToken) {
                return refuse(", around " + nameOf(pristine_, ours_[match_[d]]) + " of the bench");
            }
            const std::string asked(submission_.spelling(theirs_[d].first));
            if (theirGroups_.groupOf[d] != kNoToken && asksAfterAFile(normalDirective(asked))) {
                return refuse(", whose group asks after a file that is no header: " + asked);
            }
        }
        for (std::size_t d = open + 1; d < close; ++d) {
            if (theirGroups_.groupOf[d] == kNoToken && !vetAddition(d)) {
                blank(theirs_[d].first, theirs_[d].end - 1);
            }
        }
        return true;
    }

    // True when a conditional line's __has_include names anything but a header on the
    // compiler's own path: a file's presence elsewhere on the machine is none of the search's.
    static bool asksAfterAFile(const std::string& line)
    {
        constexpr std::string_view kAsks = "__has_include";
        for (std::size_t at = line.find(kAsks); at != std::string::npos; at = line.find(kAsks, at + 1)) {
            const std::size_t open = line.find_first_of("<\"", at);
            const std::size_t close = open == std::string::npos ? open : line.find_first_of(">\"", open + 1);
            if (close == std::string::npos || line[open] == '"' ||
                !isHeaderName(line.substr(open + 1, close - open - 1))) {
                return true;
            }
        }
        return false;
    }

    // One past the pristine declaration matched last among the submission's [t, close], or lastMatched.
    [[nodiscard]] std::size_t lastMatchedIn(std::size_t t, std::size_t close, std::size_t lastMatched) const
    {
        for (std::size_t d = t; d <= close; ++d) {
            lastMatched = match_[d] != kNoToken ? match_[d] + 1 : lastMatched;
        }
        return lastMatched;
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

    // Why a name may not be declared by a submission ("a name of the bench"), or "" when it may.
    [[nodiscard]] std::string nameRefusal(const std::string& name, bool cLinkage) const
    {
        if (std::find(benchNames_.begin(), benchNames_.end(), name) != benchNames_.end()) {
            return "a name of the bench";
        }
        if (isEvaluatorName(name) || name == "main") {
            return "the evaluator's name";
        }
        return cLinkage && isReserved(name) ? "a name reserved for the compiler and its library" : "";
    }

    // The declarations that an `extern "C"` at token at gives C linkage: a block's, or the one after
    // it, up to its `;` or the end of its body.
    [[nodiscard]] std::vector<Declaration> linked(std::size_t at, std::size_t end) const
    {
        if (at + 2 < end && submission_.spelling(at + 2) == "{") {
            return declarations(submission_, at + 3, closing(submission_, at + 2, end));
        }
        std::size_t stop = at + 2;
        for (int depth = 0; stop < end; ++stop) {
            const std::string_view token = submission_.spelling(stop);
            depth += token == "(" || token == "[" || token == "{" ? 1 : 0;
            depth -= token == ")" || token == "]" || token == "}" ? 1 : 0;
            if (depth == 0 && (token == ";" || token == "}")) {
                ++stop;
                break;
            }
        }
        std::vector<Declaration> after = declarations(submission_, at + 2, stop);
        after.resize(std::min<std::size_t>(after.size(), 1));
        return after;
    }

    // The attribute of the group that opens at token open, up to close, that reaches past the
    // search ("constructor"), or "".
    [[nodiscard]] std::string outsideAttribute(std::size_t open, std::size_t close) const
    {
        for (std::size_t k = open; k < close; ++k) {
            const std::string_view name = submission_.spelling(k);
            if (submission_.tokens().at(k).kind == TokenKind::Identifier &&
                isOneOf(attributeName(name), kOutsideAttributes)) {
                return std::string(name);
            }
        }
        return "";
    }

    // What an `extern "..."` at token at gives a name that it may not have, told as the end of a
    // sentence, or "".
    [[nodiscard]] std::string linkageReach(std::size_t at, std::size_t end) const
    {
        const std::string linkage(submission_.spelling(at + 1));
        for (const Declaration& inner : linked(at, end)) {
            const std::string refused = nameRefusal(inner.name, linkage == "\"C\"");
            if (!inner.name.empty() && !refused.empty()) {
                std::string told = " with `extern ";
                told.append(linkage)
                    .append("` and the name ")
                    .append(inner.name)
                    .append(", ")
                    .append(refused);
                return told;
            }
        }
        return "";
    }

    // What `namespace` at token at opens or names that is not the search's, told as the end of
    // a sentence, or "".
    [[nodiscard]] std::string namespaceReach(std::size_t at, std::size_t end) const
    {
        const auto word = [this, at, end](std::size_t k) {
            return at + k < end ? std::string(submission_.spelling(at + k)) : std::string();
        };
        if (word(1) == "std" || isEvaluatorName(word(1))) {
            return " with `namespace " + word(1) + "`, which is not the search's to open";
        }
        if (word(2) == "=" && isEvaluatorName(word(3))) {
            std::string told = " with `namespace ";
            told.append(word(1)).append(" = ").append(word(3)).append("`, which is not the search's to name");
            return told;
        }
        return "";
    }

    // linkageReach for the `extern "..."` at token at, blockEnd being the `}` of the linkage block
    // that the scan is in: a block inside another is parsed no more (so each token is read once).
    [[nodiscard]] std::string linkageStep(std::size_t at, std::size_t end, std::size_t& blockEnd) const
    {
        if (at + 2 >= end || submission_.spelling(at + 2) != "{") {
            return linkageReach(at, end);
        }
        if (at < blockEnd) {
            return " with a linkage block inside another";
        }
        blockEnd = closing(submission_, at + 2, end);
        return linkageReach(at, end);
    }

    // What in the submission's tokens [first, end) reaches past the search, told as the end of a
    // sentence (" with `asm`, which reaches past the search"), or nothing.
    [[nodiscard]] std::optional<std::string> outsideReach(std::size_t first, std::size_t end) const
    {
        constexpr std::string_view kReaches = ", which reaches past the search";
        std::size_t blockEnd = 0; // the `}` of the linkage block that the scan is in, if any
        for (std::size_t i = first; i < end; ++i) {
            const std::string token(submission_.spelling(i));
            const std::string_view next = i + 1 < end ? submission_.spelling(i + 1) : std::string_view();
            std::string told;
            if (isOneOf(token, kOutsideTokens)) {
                told.append(" with `").append(token).append("`").append(kReaches);
            } else if (isOneOf(token, kAttributeWords) && next == (token == "[" ? "[" : "(")) {
                const std::size_t close = closing(submission_, i + 1, end);
                if (const std::string name = outsideAttribute(i + 1, close); !name.empty()) {
                    told.append(" with the attribute `").append(name).append("`").append(kReaches);
                }
                i = close;
            } else if (token == "namespace" && !(i > first && submission_.spelling(i - 1) == "using")) {
                told = namespaceReach(i, end);
            } else if (token == "extern" && i + 1 < end &&
                       submission_.tokens().at(i + 1).kind == TokenKind::String) {
                told = linkageStep(i, end, blockEnd);
            }
            if (!told.empty()) {
                return told;
            }
        }
        return std::nullopt;
    }

    // True when a function of the submission's replaces the library's operator new or delete.
    static bool replacesAllocation(const Declaration& added)
    {
        if (added.kind != DeclarationKind::Function || added.name.find("::") != std::string::npos) {
            return false;
        }
        return added.name.rfind("operator new", 0) == 0 || added.name.rfind("operator delete", 0) == 0;
    }

    // True when the submission's declaration d, not in the bench, is an allowed addition; else
    // it is named, with its line. A directive inside it that may not stand is left out of it.
    bool vetAddition(std::size_t d)
    {
        const Declaration& added = theirs_[d];
        const std::string shown = added.name.empty() ? "a declaration" : added.name;
        const int line = lineOf(added.first);
        const std::string at = atLine(line);
        const bool directive = added.kind == DeclarationKind::Directive;
        if (const std::string& why = theirGroups_.unpaired[d]; !why.empty()) {
            const std::string text(submission_.spelling(added.first));
            changed(line, directive ? text : shown,
                    directive
                        ? directiveWord(normalDirective(text)) + " added" + at + ": " + text + ", " + why
                        : shown + " added" + at + ": it holds a conditional line " + why);
            return false;
        }
        if (directive) {
            return vetDirective(added.first);
        }
        if (isPrototypeOfTheBench(added)) {
            return true;
        }
        if (const std::string refused = nameRefusal(added.name, false); !refused.empty()) {
            changed(line, shown,
                    shown + " added" +
                        (refused == "a name of the bench" ? " a second time" + at
                                                          : at + ": the name is the evaluator's"));
            return false;
        }
        std::optional<std::string> reach = outsideReach(added.first, added.end);
        if (!reach && replacesAllocation(added)) {
            reach = ", which replaces the library's own";
        }
        if (reach) {
            changed(line, shown, shown + " added" + at + *reach);
            return false;
        }
        for (std::size_t i = added.first; i < added.end; ++i) {
            if (submission_.tokens().at(i).kind == TokenKind::Directive && !vetDirective(i)) {
                blank(i, i);
            }
        }
        return true;
    }

    // The submission's text [begin, end) with what is left out of it blanked, its line breaks kept.
    [[nodiscard]] std::string blanked(std::size_t begin, std::size_t end) const
    {
        std::string out = submission_.text().substr(begin, end - begin);
        const auto first = std::lower_bound(blanks_.begin(), blanks_.end(), std::make_pair(begin, begin));
        for (auto blank = first; blank != blanks_.end() && blank->first < end; ++blank) {
            for (std::size_t i = blank->first; i < std::min(blank->second, end); ++i) {
                if (out[i - begin] != '\n') {
                    out[i - begin] = ' ';
                }
            }
        }
        return out;
    }

    // The pristine text with the submission's findAmulet and additions in their places.
    [[nodiscard]] std::string graft(const std::vector<std::vector<Piece>>& additionsAfter) const
    {
        if (searchIndex_ == kNoToken) {
            return "";
        }
        const Declaration& theirSearch = theirs_[searchIndex_];
        const std::size_t searchBegin = submission_.tokens().at(theirSearch.first).begin;
        const std::size_t searchEnd = submission_.tokens().at(theirSearch.bodyClose).end;
        const std::string& text = pristine_.text();
        std::string out;
        std::size_t copied = codeStart(text);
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
            const int resume = additionsAfter[slot].empty() ? 0 : pristine_.lineAt(copied);
            for (const Piece& piece : additionsAfter[slot]) {
                const Token& first = submission_.tokens().at(theirs_[piece.first].first);
                out += "\n";
                directive(first.line, kStudentFile);
                out += blanked(first.begin, submission_.tokens().at(theirs_[piece.last].end - 1).end);
                out += "\n";
                directive(resume, pristine_.file());
            }
        };
        directive(1, pristine_.file());
        additions(0);
        for (std::size_t o = 0; o < ours_.size(); ++o) {
            const Declaration& ours = ours_[o];
            const std::size_t end = pristine_.tokens().at(ours.end - 1).end;
            if (isSearch(ours)) {
                out.append(text, copied, pristine_.tokens().at(ours.first).begin - copied);
                directive(submission_.lineAt(searchBegin), kStudentFile);
                out += blanked(searchBegin, searchEnd);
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
    ConditionalGroups ourGroups_;
    ConditionalGroups theirGroups_;
    std::vector<std::string> benchNames_;
    std::set<std::string, std::less<>>
        benchWords_;                    // every name of the bench's code outside findAmulet's body
    std::vector<std::size_t> match_;    // for each of the submission's declarations, the bench's
    std::vector<std::size_t> ourMatch_; // for each of the bench's declarations, the submission's
    std::vector<bool> groupMatched_;    // for the submission's #if lines: a group of the bench
    std::vector<std::pair<std::size_t, std::size_t>> blanks_; // bytes of the submission left out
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

bool isHeaderName(const std::string& name)
{
    if (name.empty() || name.front() == '/' ||
        name.find_first_not_of(kHeaderCharacters) != std::string::npos) {
        return false;
    }
    const std::string framed = "/" + name + "/";
    return framed.find("/../") == std::string::npos && framed.find("//") == std::string::npos;
}

Integrity checkIntegrity(const std::string& pristine, const std::string& submission)
{
    try {
        const Source ours("bench", pristine);
        const Source theirs("submission", submission);
        return Checker(ours, theirs).run();
    } catch (const SourceError& error) {
        const std::string why = std::string("cannot be read as C++: ") + error.what();
        return {{why}, {"the whole file"}, "", why};
    }
}

} // namespace amulet
