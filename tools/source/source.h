// A small C++ tokenizer and a finder of top-level declarations, enough to locate a function's
// definition and its body's braces in any brace style, with comments and literals skipped.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace amulet {

// A fault in a source text, told as "FILE:LINE: what" (or "FILE: what" when line is 0).
class SourceError : public std::runtime_error {
public:
    SourceError(const std::string& file, int line, const std::string& what);
    [[nodiscard]] const std::string& file() const { return file_; }
    [[nodiscard]] int line() const { return line_; }

private:
    std::string file_;
    int line_;
};

enum class TokenKind {
    Identifier, // keywords included
    Number,     // a preprocessing number: 1'000, 0x1Fu, 1.5e-3f, ...
    String,     // with its prefix and suffix, raw strings included
    Char,       // with its prefix and suffix
    Punct,      // an operator or punctuator, longest match; any other stray character
    Directive,  // a whole preprocessor line, continuations included, trailing comment left out
};

// A token: its kind, its bytes [begin, end) in the text, and the 1-based line where it begins.
struct Token {
    TokenKind kind = TokenKind::Punct;
    std::size_t begin = 0;
    std::size_t end = 0;
    int line = 0;
};

// A UTF-8 byte order mark, which some editors put at the start of a file and compilers skip.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Where a text's code begins: past a byte order mark, if it starts with one.
std::size_t codeStart(std::string_view text);

// Splits text into tokens, dropping a byte order mark at its start, comments and white space.
// Throws SourceError, naming file and the line where it begins, for an unterminated comment,
// string, character or raw string.
std::vector<Token> tokenize(std::string_view text, const std::string& file);

// A preprocessor line's text with white space dropped, but for one space between two words:
// "# include <x>" and "#include<x>" alike read "#include<x>", "#define  A 1" reads "#define A 1".
std::string normalDirective(std::string_view text);

// A named source text and its tokens.
class Source {
public:
    Source(std::string file, std::string text); // throws SourceError
    [[nodiscard]] const std::string& file() const { return file_; }
    [[nodiscard]] const std::string& text() const { return text_; }
    [[nodiscard]] const std::vector<Token>& tokens() const { return tokens_; }
    [[nodiscard]] std::string_view spelling(const Token& token) const;
    [[nodiscard]] std::string_view spelling(std::size_t index) const { return spelling(tokens_.at(index)); }
    // The line of a byte offset, 1-based; the offset may be text().size().
    [[nodiscard]] int lineAt(std::size_t offset) const;

private:
    std::string file_;
    std::string text_;
    std::vector<Token> tokens_;
};

// Reads the file at path into a Source named path. Throws SourceError when it cannot be read.
Source readSource(const std::string& path);

enum class DeclarationKind {
    Directive, // a preprocessor line
    Function,  // a function definition, with its body
    Other,     // anything else: a declaration, a type, a variable, a namespace or extern "C" block
};

constexpr std::size_t kNoToken = static_cast<std::size_t>(-1);

// One top-level declaration, as a range of token indices [first, end).
struct Declaration {
    DeclarationKind kind = DeclarationKind::Other;
    std::string name;                 // as spelled, qualified (A::f, operator==); "" when it has none
    std::size_t first = 0;            // its first token
    std::size_t end = 0;              // one past its last token
    std::size_t nameToken = kNoToken; // the token that names it (for operators, `operator`)
    std::size_t bodyOpen = kNoToken;  // a function's `{`
    std::size_t bodyClose = kNoToken; // a function's matching `}`
};

// The top-level declarations of the source, in order. Throws SourceError for braces,
// parentheses or brackets that do not match, naming the line.
std::vector<Declaration> declarations(const Source& source);

// The same for the tokens [first, end) alone: the inside of an extern "C" { ... } block, say.
std::vector<Declaration> declarations(const Source& source, std::size_t first, std::size_t end);

// Where a function definition stands: its name token and its body's braces.
struct FunctionDefinition {
    std::string name;
    Token nameToken;
    Token open;
    Token close;
    std::size_t nameIndex = 0;
    std::size_t openIndex = 0;
    std::size_t closeIndex = 0;
};

// The first top-level definition of the function named name (declarations and calls are
// skipped), or nothing.
std::optional<FunctionDefinition> findDefinitionIfAny(const Source& source, std::string_view name);

// The same, but throws SourceError "FILE: no definition of NAME" when there is none.
FunctionDefinition findDefinition(const Source& source, std::string_view name);

} // namespace amulet
