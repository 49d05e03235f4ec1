// A small C++ tokenizer and a finder of top-level declarations and function definitions.
//
// The tokenizer follows the language's rules for comments, literals and preprocessing
// numbers, so that braces inside them are never counted. The declaration finder is a
// heuristic over tokens: it splits a file at top-level `;`, directives and function bodies,
// and calls a brace group a function body when a parenthesised parameter list stands
// before it behind a name, with nothing between but qualifiers or a trailing return type.
#include "source/source.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

namespace amulet {

namespace {

std::string located(const std::string& file, int line, const std::string& what)
{
    return line > 0 ? file + ":" + std::to_string(line) + ": " + what : file + ": " + what;
}

} // namespace

SourceError::SourceError(const std::string& file, int line, const std::string& what)
    : std::runtime_error(located(file, line, what)), file_(file), line_(line)
{
}

namespace {

bool isIdentifierStart(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' || u == '$' || u >= 0x80;
}

bool isIdentifierChar(char c)
{
    return isIdentifierStart(c) || (c >= '0' && c <= '9');
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Turns text into tokens; one instance per text.
class Lexer {
public:
    Lexer(std::string_view text, const std::string& file) : text_(text), file_(file), pos_(codeStart(text)) {}

    std::vector<Token> run()
    {
        while (pos_ < text_.size()) {
            step();
        }
        return std::move(tokens_);
    }

private:
    [[nodiscard]] char at(std::size_t i) const { return i < text_.size() ? text_[i] : '\0'; }

    // The length of a line break at i: 1 for \n, 2 for \r\n, else 0.
    [[nodiscard]] std::size_t breakAt(std::size_t i) const
    {
        if (at(i) == '\n') {
            return 1;
        }
        return at(i) == '\r' && at(i + 1) == '\n' ? 2 : 0;
    }

    // Whether a backslash at i continues the line; if so, steps over it and the break.
    bool skipContinuation()
    {
        if (at(pos_) != '\\') {
            return false;
        }
        const std::size_t br = breakAt(pos_ + 1);
        if (br == 0) {
            return false;
        }
        pos_ += 1 + br;
        ++line_;
        return true;
    }

    void push(TokenKind kind, std::size_t begin, int line) { tokens_.push_back({kind, begin, pos_, line}); }

    [[noreturn]] void fail(int line, const std::string& what) const { throw SourceError(file_, line, what); }

    // One step of the main loop: white space, a comment, or a token.
    void step()
    {
        const char c = text_[pos_];
        if (c == '\n') {
            ++pos_;
            ++line_;
            lineStart_ = true;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f') {
            ++pos_;
        } else if (skipContinuation()) {
        } else if (c == '/' && at(pos_ + 1) == '/') {
            skipLineComment();
        } else if (c == '/' && at(pos_ + 1) == '*') {
            skipBlockComment();
        } else if (c == '#' && lineStart_) {
            directive();
        } else {
            lineStart_ = false;
            token();
        }
    }

    // Up to the line break that ends the comment, which is left for the caller.
    void skipLineComment()
    {
        while (pos_ < text_.size() && text_[pos_] != '\n') {
            if (!skipContinuation()) {
                ++pos_;
            }
        }
    }

    void skipBlockComment()
    {
        const int startLine = line_;
        const std::size_t close = text_.find("*/", pos_ + 2);
        if (close == std::string_view::npos) {
            fail(startLine, "unterminated comment");
        }
        line_ += static_cast<int>(std::count(text_.begin() + static_cast<std::ptrdiff_t>(pos_),
                                             text_.begin() + static_cast<std::ptrdiff_t>(close), '\n'));
        pos_ = close + 2;
    }

    // A whole logical line from `#`: literals inside are skipped leniently, since an
    // apostrophe in #error text is no character literal; a trailing comment is left out.
    void directive()
    {
        const std::size_t begin = pos_;
        const int startLine = line_;
        const std::size_t hash = ++pos_;
        const std::size_t lastEnd = std::max(hash, restOfLine());
        tokens_.push_back({TokenKind::Directive, begin, lastEnd, startLine});
        const std::string normal = normalDirective(text_.substr(begin, lastEnd - begin));
        if (normal == "#if 0" || normal == "#if false") {
            skipDeadGroup();
        }
    }

    // The lines of an `#if 0` group, up to its own #elif, #else or #endif, which are left for
    // the caller: the compiler reads nothing there but comments and conditional lines, so
    // neither does the tokenizer (an old version of a function, a stray brace).
    void skipDeadGroup()
    {
        int depth = 0;
        while (pos_ < text_.size()) {
            if (text_[pos_] == '\n') {
                ++pos_;
                ++line_;
            }
            const std::size_t lineBegin = pos_;
            const int lineNumber = line_;
            while (at(pos_) == ' ' || at(pos_) == '\t') {
                ++pos_;
            }
            if (at(pos_) == '#') {
                const std::string word = wordAfterHash();
                const bool ends = word == "endif" && depth == 0;
                const bool turns = depth == 0 && (word == "else" || word.rfind("elif", 0) == 0);
                if (ends || turns) {
                    pos_ = lineBegin;
                    line_ = lineNumber;
                    lineStart_ = true;
                    return;
                }
                depth += word.rfind("if", 0) == 0 ? 1 : word == "endif" ? -1 : 0;
            }
            skipDeadLine();
        }
    }

    // The directive's name after the `#` at pos_, white space skipped: "endif"; pos_ moves past it.
    std::string wordAfterHash()
    {
        ++pos_;
        while (at(pos_) == ' ' || at(pos_) == '\t') {
            ++pos_;
        }
        const std::size_t begin = pos_;
        while (isIdentifierChar(at(pos_))) {
            ++pos_;
        }
        return std::string(text_.substr(begin, pos_ - begin));
    }

    // The rest of a line in a dead group, up to its line break.
    void skipDeadLine() { static_cast<void>(restOfLine()); }

    // Steps to the line break that ends a logical line: comments, which may run on over lines, and
    // literals, which hide what looks like a comment, are stepped over whole. Returns where the
    // line's last text other than blanks and comments ends (0 when it has none).
    std::size_t restOfLine()
    {
        std::size_t lastEnd = 0;
        while (pos_ < text_.size() && text_[pos_] != '\n') {
            const char c = text_[pos_];
            if (skipContinuation()) {
            } else if (c == '/' && at(pos_ + 1) == '/') {
                skipLineComment();
            } else if (c == '/' && at(pos_ + 1) == '*') {
                skipBlockComment();
            } else if (c == '"' || c == '\'') {
                skipQuotedInDirective(c);
                lastEnd = pos_;
            } else {
                ++pos_;
                if (c != ' ' && c != '\t' && c != '\r' && c != '\v' && c != '\f') {
                    lastEnd = pos_;
                }
            }
        }
        return lastEnd;
    }

    // A quote with no partner on the line is a lone character, as compilers take it.
    void skipQuotedInDirective(char quote)
    {
        const std::size_t start = pos_++;
        while (pos_ < text_.size() && text_[pos_] != '\n' && text_[pos_] != quote) {
            if (skipContinuation()) {
                continue;
            }
            pos_ += text_[pos_] == '\\' && breakAt(pos_ + 1) == 0 ? std::size_t{2} : std::size_t{1};
        }
        if (at(pos_) == quote) {
            ++pos_;
        } else {
            line_ -= static_cast<int>(std::count(text_.begin() + static_cast<std::ptrdiff_t>(start),
                                                 text_.begin() + static_cast<std::ptrdiff_t>(pos_), '\n'));
            pos_ = start + 1;
        }
    }

    void token()
    {
        const char c = text_[pos_];
        if (isIdentifierStart(c)) {
            identifierOrLiteral();
        } else if (isDigit(c) || (c == '.' && isDigit(at(pos_ + 1)))) {
            number();
        } else if (c == '"' || c == '\'') {
            const std::size_t begin = pos_;
            quoted(begin, line_);
        } else {
            punct();
        }
    }

    void identifierOrLiteral()
    {
        const std::size_t begin = pos_;
        while (isIdentifierChar(at(pos_))) {
            ++pos_;
        }
        const std::string_view word = text_.substr(begin, pos_ - begin);
        static const std::set<std::string_view> kPrefixes = {"u8", "u", "U", "L"};
        static const std::set<std::string_view> kRawPrefixes = {"R", "u8R", "uR", "UR", "LR"};
        if (at(pos_) == '"' && kRawPrefixes.count(word) > 0) {
            rawString(begin);
        } else if ((at(pos_) == '"' || at(pos_) == '\'') && kPrefixes.count(word) > 0) {
            quoted(begin, line_);
        } else {
            push(TokenKind::Identifier, begin, line_);
        }
    }

    // A preprocessing number: digits, letters, dots, exponent signs and digit separators.
    void number()
    {
        const std::size_t begin = pos_;
        ++pos_;
        while (true) {
            const char c = at(pos_);
            const bool exponent = c == 'e' || c == 'E' || c == 'p' || c == 'P';
            const bool signedExponent = exponent && (at(pos_ + 1) == '+' || at(pos_ + 1) == '-');
            const bool separator = c == '\'' && isIdentifierChar(at(pos_ + 1));
            if (signedExponent || separator) {
                pos_ += 2;
            } else if (isIdentifierChar(c) || c == '.') {
                ++pos_;
            } else {
                break;
            }
        }
        push(TokenKind::Number, begin, line_);
    }

    // A string or character literal whose quote is at pos_, with escapes and a suffix.
    void quoted(std::size_t begin, int startLine)
    {
        const char quote = text_[pos_];
        ++pos_;
        while (true) {
            if (pos_ >= text_.size() || breakAt(pos_) > 0) {
                fail(startLine,
                     quote == '"' ? "unterminated string literal" : "unterminated character literal");
            }
            if (skipContinuation()) {
                continue;
            }
            const char c = text_[pos_];
            if (c == '\\') {
                pos_ += 2;
            } else {
                ++pos_;
                if (c == quote) {
                    break;
                }
            }
        }
        suffix();
        push(quote == '"' ? TokenKind::String : TokenKind::Char, begin, startLine);
    }

    // R"delim( ... )delim", the quote at pos_.
    void rawString(std::size_t begin)
    {
        constexpr std::size_t kMaxDelimiter = 16;
        const int startLine = line_;
        const std::size_t open = text_.find('(', pos_ + 1);
        if (open == std::string_view::npos) {
            fail(startLine, "unterminated raw string literal");
        }
        const std::string_view delim = text_.substr(pos_ + 1, open - pos_ - 1);
        if (delim.size() > kMaxDelimiter ||
            delim.find_first_of(" ()\\\t\v\f\r\n\"") != std::string_view::npos) {
            fail(startLine, "invalid raw string delimiter");
        }
        const std::string closing = ")" + std::string(delim) + "\"";
        const std::size_t close = text_.find(closing, open + 1);
        if (close == std::string_view::npos) {
            fail(startLine, "unterminated raw string literal");
        }
        const std::size_t end = close + closing.size();
        line_ += static_cast<int>(std::count(text_.begin() + static_cast<std::ptrdiff_t>(pos_),
                                             text_.begin() + static_cast<std::ptrdiff_t>(end), '\n'));
        pos_ = end;
        suffix();
        push(TokenKind::String, begin, startLine);
    }

    // A user-defined literal's suffix, part of the literal's token.
    void suffix()
    {
        while (isIdentifierChar(at(pos_))) {
            ++pos_;
        }
    }

    void punct()
    {
        static const std::array<std::string_view, 5> kThree = {">>=", "<<=", "<=>", "->*", "..."};
        static const std::array<std::string_view, 22> kTwo = {
            "::", "->", "++", "--", "<<", ">>", "<=", ">=", "==", "!=", "&&",
            "||", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", ".*", "##"};
        const std::size_t begin = pos_;
        const std::string_view rest = text_.substr(pos_);
        const auto starts = [&rest](std::string_view p) { return rest.substr(0, p.size()) == p; };
        if (std::any_of(kThree.begin(), kThree.end(), starts)) {
            pos_ += 3;
        } else if (std::any_of(kTwo.begin(), kTwo.end(), starts)) {
            pos_ += 2;
        } else {
            ++pos_;
        }
        push(TokenKind::Punct, begin, line_);
    }

    std::string_view text_;
    const std::string& file_;
    std::size_t pos_;
    int line_ = 1;
    bool lineStart_ = true;
    std::vector<Token> tokens_;
};

} // namespace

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

std::size_t codeStart(std::string_view text)
{
    return text.substr(0, kByteOrderMark.size()) == kByteOrderMark ? kByteOrderMark.size() : 0;
}

std::vector<Token> tokenize(std::string_view text, const std::string& file)
{
    return Lexer(text, file).run();
}

Source::Source(std::string file, std::string text)
    : file_(std::move(file)), text_(std::move(text)), tokens_(tokenize(text_, file_))
{
}

std::string_view Source::spelling(const Token& token) const
{
    return std::string_view(text_).substr(token.begin, token.end - token.begin);
}

int Source::lineAt(std::size_t offset) const
{
    const auto end = text_.begin() + static_cast<std::ptrdiff_t>(std::min(offset, text_.size()));
    return 1 + static_cast<int>(std::count(text_.begin(), end, '\n'));
}

Source readSource(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    if (in) {
        all << in.rdbuf();
    }
    if (!in || in.bad()) {
        throw SourceError(path, 0, "cannot read the file");
    }
    return {path, all.str()};
}

namespace {

// The language's keywords: none of them names a declaration.
bool isKeyword(std::string_view word)
{
    static const std::set<std::string_view> kKeywords = {
        "alignas",
        "alignof",
        "asm",
        "auto",
        "bool",
        "break",
        "case",
        "catch",
        "char",
        "char8_t",
        "char16_t",
        "char32_t",
        "class",
        "const",
        "consteval",
        "constexpr",
        "constinit",
        "const_cast",
        "continue",
        "co_await",
        "co_return",
        "co_yield",
        "decltype",
        "default",
        "delete",
        "do",
        "double",
        "dynamic_cast",
        "else",
        "enum",
        "explicit",
        "export",
        "extern",
        "false",
        "float",
        "for",
        "friend",
        "goto",
        "if",
        "inline",
        "int",
        "long",
        "mutable",
        "namespace",
        "new",
        "noexcept",
        "nullptr",
        "operator",
        "private",
        "protected",
        "public",
        "register",
        "reinterpret_cast",
        "requires",
        "return",
        "short",
        "signed",
        "sizeof",
        "static",
        "static_assert",
        "static_cast",
        "struct",
        "switch",
        "template",
        "this",
        "thread_local",
        "throw",
        "true",
        "try",
        "typedef",
        "typeid",
        "typename",
        "union",
        "unsigned",
        "using",
        "virtual",
        "void",
        "volatile",
        "wchar_t",
        "while",
        "__attribute__",
        "__declspec",
        "__asm",
        "__asm__",
        "__extension__",
        "final",
        "override",
    };
    return kKeywords.count(word) > 0;
}

bool isOpener(std::string_view s)
{
    return s == "(" || s == "[" || s == "{";
}

bool isCloser(std::string_view s)
{
    return s == ")" || s == "]" || s == "}";
}

std::string_view closerOf(std::string_view opener)
{
    if (opener == "(") {
        return ")";
    }
    return opener == "[" ? "]" : "}";
}

// Walks the top level of one file's tokens and cuts it into declarations.
class Parser {
public:
    Parser(const Source& source, std::size_t first, std::size_t end)
        : source_(source), tokens_(source.tokens()), first_(first), end_(std::min(end, tokens_.size()))
    {
    }

    std::vector<Declaration> run()
    {
        std::vector<Declaration> all;
        std::size_t i = first_;
        while (i < end_) {
            if (tokens_[i].kind == TokenKind::Directive) {
                all.push_back({DeclarationKind::Directive, "", i, i + 1, kNoToken, kNoToken, kNoToken});
                ++i;
            } else {
                all.push_back(declaration(i));
                i = all.back().end;
            }
        }
        return all;
    }

private:
    [[nodiscard]] std::string_view sp(std::size_t i) const
    {
        return i < tokens_.size() ? source_.spelling(tokens_[i]) : std::string_view();
    }
    [[nodiscard]] bool isIdentifier(std::size_t i) const
    {
        return i < tokens_.size() && tokens_[i].kind == TokenKind::Identifier;
    }
    [[nodiscard]] bool isName(std::size_t i) const { return isIdentifier(i) && !isKeyword(sp(i)); }
    [[nodiscard]] bool isDirective(std::size_t i) const
    {
        return i < tokens_.size() && tokens_[i].kind == TokenKind::Directive;
    }

    [[noreturn]] void fail(std::size_t i, const std::string& what) const
    {
        throw SourceError(source_.file(), tokens_[i].line, what);
    }

    // The index of the closer matching the opener at i, with all three kinds nested.
    [[nodiscard]] std::size_t matchClose(std::size_t i) const
    {
        std::vector<std::size_t> open;
        for (std::size_t k = i; k < tokens_.size(); ++k) {
            if (isDirective(k)) {
                continue;
            }
            const std::string_view s = sp(k);
            if (isOpener(s)) {
                open.push_back(k);
            } else if (isCloser(s)) {
                if (closerOf(sp(open.back())) != s) {
                    fail(k, "'" + std::string(s) + "' does not match the '" + std::string(sp(open.back())) +
                                "' of line " + std::to_string(tokens_[open.back()].line));
                }
                open.pop_back();
                if (open.empty()) {
                    return k;
                }
            }
        }
        fail(i, "'" + std::string(sp(i)) + "' is never closed");
    }

    // The `}` that closes a function body opened at i, counting braces alone.
    [[nodiscard]] std::size_t matchBody(std::size_t i, const std::string& name) const
    {
        int depth = 0;
        for (std::size_t k = i; k < tokens_.size(); ++k) {
            if (isDirective(k)) {
                continue;
            }
            depth += sp(k) == "{" ? 1 : sp(k) == "}" ? -1 : 0;
            if (depth == 0) {
                return k;
            }
        }
        fail(i, "the body of " + name + " has no closing brace");
    }

    // The index after the `>` that closes the `<` at i, or stop when it never closes.
    [[nodiscard]] std::size_t skipAngles(std::size_t i, std::size_t stop) const
    {
        int depth = 0;
        for (std::size_t k = i; k < stop; ++k) {
            const std::string_view s = sp(k);
            if (s == "(" || s == "[" || s == "{") {
                k = std::min(matchClose(k), stop - 1);
                continue;
            }
            depth += s == "<" ? 1 : s == ">" ? -1 : s == ">>" ? -2 : 0;
            if (depth <= 0) {
                return k + 1;
            }
        }
        return stop;
    }

    // Past `template <...>` headers and attributes that begin a declaration.
    [[nodiscard]] std::size_t skipPreamble(std::size_t k, std::size_t stop) const
    {
        while (k < stop) {
            if (sp(k) == "template" && sp(k + 1) == "<") {
                k = skipAngles(k + 1, stop);
            } else if (sp(k) == "[" && sp(k + 1) == "[") {
                k = matchClose(k) + 1;
            } else {
                return k;
            }
        }
        return k;
    }

    // The qualified name that ends at token last (A::B::f, A::~A), and its first token.
    [[nodiscard]] std::string qualifiedName(std::size_t last, std::size_t first) const
    {
        std::string name(sp(last));
        std::size_t k = last;
        if (k > first && sp(k - 1) == "~") {
            name.insert(0, "~");
            --k;
        }
        while (k >= first + 2 && sp(k - 1) == "::" && isIdentifier(k - 2)) {
            name.insert(0, std::string(sp(k - 2)) + "::");
            k -= 2;
        }
        return name;
    }

    struct Named {
        std::string name;
        std::size_t token = kNoToken;
    };

    // The token before the `<` that the `>` at n closes, or kNoToken.
    [[nodiscard]] std::size_t beforeTemplateArguments(std::size_t n, std::size_t first) const
    {
        int depth = 0;
        for (std::size_t k = n + 1; k-- > first;) {
            const std::string_view s = sp(k);
            depth += s == ">" ? 1 : 0;
            depth += s == ">>" ? 2 : 0;
            depth -= s == "<" ? 1 : 0;
            if (depth == 0) {
                return k > first ? k - 1 : kNoToken;
            }
        }
        return kNoToken;
    }

    // An operator's name that ends at token n: operator+, operator(), operator new[], operator int.
    [[nodiscard]] Named operatorName(std::size_t n, std::size_t first) const
    {
        constexpr std::size_t kLongest = 3; // tokens after `operator`, as in operator new[]
        for (std::size_t k = n + 1; k-- > first && k + kLongest + 1 > n;) {
            if (sp(k) == "operator") {
                std::string name = "operator";
                for (std::size_t m = k + 1; m <= n; ++m) {
                    name += (isIdentifier(m) ? " " : "") + std::string(sp(m));
                }
                return {name, k};
            }
        }
        return {};
    }

    // The name standing before the `(` at p, when it names a function: a plain or qualified
    // identifier, a template-id, or an operator.
    [[nodiscard]] Named nameBeforeParen(std::size_t p, std::size_t first) const
    {
        if (p <= first) {
            return {};
        }
        std::size_t n = p - 1;
        if (sp(n) == ">") { // f<int>(...)
            n = beforeTemplateArguments(n, first);
            if (n == kNoToken) {
                return {};
            }
        }
        if (Named op = operatorName(n, first); op.token != kNoToken) {
            return op;
        }
        if (!isName(n)) {
            return {};
        }
        return {qualifiedName(n, first), n};
    }

    // Whether the tokens (q, stop) may stand between a parameter list and a body: qualifiers,
    // noexcept(...), a trailing return type, attributes. A comma belongs only to the template
    // arguments of a trailing return type: before one, it follows an initializer, as in
    // `int a(1), b{2};`, which declares variables.
    [[nodiscard]] bool isFunctionTail(std::size_t q, std::size_t stop) const
    {
        static const std::set<std::string_view> kAllowed = {"&", "&&", "*", "::", "<",
                                                            ">", ">>", ",", "->", "..."};
        bool trailingReturn = false;
        for (std::size_t k = q + 1; k < stop; ++k) {
            const std::string_view s = sp(k);
            trailingReturn = trailingReturn || s == "->";
            if (s == "(" || s == "[") {
                k = matchClose(k);
            } else if ((s == "," && !trailingReturn) || (!isIdentifier(k) && kAllowed.count(s) == 0)) {
                return false;
            }
        }
        return true;
    }

    // The function that the tokens [first, stop) declare, when a parameter list behind a
    // name is followed only by what isFunctionTail allows: the last such list wins, so that
    // a macro call before the return type is not taken for the function.
    [[nodiscard]] Named functionName(std::size_t first, std::size_t stop) const
    {
        const std::size_t k0 = skipPreamble(first, stop);
        Named found;
        for (std::size_t k = k0; k < stop; ++k) {
            const std::string_view s = sp(k);
            if (s == "=" && !(k > k0 && sp(k - 1) == "operator")) {
                return {};
            }
            if (s == "[" || s == "{") {
                k = matchClose(k);
            } else if (s == "(") {
                const std::size_t q = matchClose(k);
                if (!(sp(k - 1) == "operator" && q == k + 1)) {
                    Named named = nameBeforeParen(k, k0);
                    if (named.token != kNoToken && isFunctionTail(q, stop)) {
                        found = std::move(named);
                    }
                }
                k = q;
            }
        }
        return found;
    }

    // The name of a declaration that declares no function: a type, a namespace, a variable.
    [[nodiscard]] Named otherName(std::size_t first, std::size_t end) const
    {
        const std::size_t k0 = skipPreamble(first, end);
        std::size_t stop = end;
        for (std::size_t k = k0; k < end; ++k) {
            const std::string_view s = sp(k);
            if (s == "=" || s == ";" || s == ",") {
                stop = k;
                break;
            }
            if (isOpener(s)) {
                k = matchClose(k);
            } else if (s == "<" && k > k0 && isIdentifier(k - 1)) {
                k = skipAngles(k, end) - 1;
            }
        }
        if (Named f = functionName(k0, stop); f.token != kNoToken) {
            return f;
        }
        static const std::set<std::string_view> kTypeKeys = {"class", "struct", "union", "enum", "namespace"};
        if (kTypeKeys.count(sp(k0)) > 0) {
            if (Named type = typeName(k0, stop); type.token != kNoToken || sp(k0) == "namespace") {
                return type;
            }
        }
        return lastName(k0, stop);
    }

    // The name after a class key or `namespace` at k0, when a body, a base or `;` follows it.
    [[nodiscard]] Named typeName(std::size_t k0, std::size_t stop) const
    {
        std::size_t k = k0 + 1;
        while (k < stop && (sp(k) == "class" || sp(k) == "struct" || sp(k) == "[")) {
            k = sp(k) == "[" ? matchClose(k) + 1 : k + 1;
        }
        std::size_t last = kNoToken;
        for (; k < stop && (isName(k) || sp(k) == "::"); ++k) {
            last = isName(k) ? k : last;
        }
        const bool defines = sp(k) == "{" || sp(k) == ":" || sp(k) == ";" || k == stop;
        if (last == kNoToken || !defines) {
            return {};
        }
        return {qualifiedName(last, k0), last};
    }

    // The last identifier at depth 0 before stop, template arguments and groups skipped.
    [[nodiscard]] Named lastName(std::size_t k0, std::size_t stop) const
    {
        std::size_t last = kNoToken;
        for (std::size_t k = k0; k < stop; ++k) {
            const std::string_view s = sp(k);
            if (s == ":" || (s == "[" && sp(k + 1) != "[")) {
                break;
            }
            if (isOpener(s)) {
                k = matchClose(k);
            } else if (s == "<" && k > k0 && isIdentifier(k - 1)) {
                k = skipAngles(k, stop) - 1;
            } else if (isName(k)) {
                last = k;
            }
        }
        if (last == kNoToken) {
            return {};
        }
        return {qualifiedName(last, k0), last};
    }

    // namespace N { ... } and extern "C" { ... }: whole blocks with no `;` after them.
    [[nodiscard]] bool isBlock(std::size_t first, std::size_t brace) const
    {
        if (sp(first) == "namespace" || (sp(first) == "inline" && sp(first + 1) == "namespace")) {
            return true;
        }
        return sp(first) == "extern" && tokens_[first + 1].kind == TokenKind::String && brace == first + 2;
    }

    [[nodiscard]] Declaration finished(DeclarationKind kind, std::size_t first, std::size_t end) const
    {
        const Named named = otherName(first, end);
        return {kind, named.name, first, end, named.token, kNoToken, kNoToken};
    }

    // The declaration that begins at token first.
    [[nodiscard]] Declaration declaration(std::size_t first) const
    {
        Named constructor; // set at the `:` of a constructor's member initializer list
        for (std::size_t j = first; j < end_; ++j) {
            const std::string_view s = sp(j);
            if (s == ";") {
                return finished(DeclarationKind::Other, first, j + 1);
            }
            if (isCloser(s)) {
                fail(j, "'" + std::string(s) + "' closes nothing");
            }
            if (s == "(" || s == "[") {
                j = matchClose(j);
            } else if (s == ":" && constructor.token == kNoToken) {
                constructor = functionName(first, j);
            } else if (s == "{") {
                if (isBlock(first, j)) {
                    return finished(DeclarationKind::Other, first, matchClose(j) + 1);
                }
                // In an initializer list, x{1} initializes a member; the body follows a ) or }.
                const bool inList = constructor.token != kNoToken;
                if (inList && sp(j - 1) != ")" && sp(j - 1) != "}") {
                    j = matchClose(j);
                    continue;
                }
                const Named named = inList ? constructor : functionName(first, j);
                if (named.token != kNoToken) {
                    const std::size_t close = matchBody(j, named.name);
                    return {DeclarationKind::Function, named.name, first, close + 1, named.token, j, close};
                }
                j = matchClose(j);
            }
        }
        return finished(DeclarationKind::Other, first, end_);
    }

    const Source& source_;
    const std::vector<Token>& tokens_;
    std::size_t first_;
    std::size_t end_;
};

} // namespace

std::vector<Declaration> declarations(const Source& source)
{
    return Parser(source, 0, source.tokens().size()).run();
}

std::vector<Declaration> declarations(const Source& source, std::size_t first, std::size_t end)
{
    return Parser(source, first, end).run();
}

std::optional<FunctionDefinition> findDefinitionIfAny(const Source& source, std::string_view name)
{
    for (const Declaration& d : declarations(source)) {
        if (d.kind == DeclarationKind::Function && d.name == name) {
            const auto& t = source.tokens();
            return FunctionDefinition{d.name,      t[d.nameToken], t[d.bodyOpen], t[d.bodyClose],
                                      d.nameToken, d.bodyOpen,     d.bodyClose};
        }
    }
    return std::nullopt;
}

FunctionDefinition findDefinition(const Source& source, std::string_view name)
{
    if (auto found = findDefinitionIfAny(source, name)) {
        return *found;
    }
    throw SourceError(source.file(), 0, "no definition of " + std::string(name));
}

} // namespace amulet
