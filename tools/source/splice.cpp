// Splicing a C++ source by its functions; see splice.h.
#include "source/splice.h"

#include <algorithm>
#include <cctype>

namespace amulet {

std::string lineDirective(int line, const std::string& file)
{
    std::string quoted;
    for (const char c : file) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    return "#line " + std::to_string(line) + " \"" + quoted + "\"\n";
}

namespace {

// Bytes [begin, end) of the source replaced by text.
struct Edit {
    std::size_t begin;
    std::size_t end;
    std::string text;
};

// A body may not close its function early or leave a brace open: either would make the
// spliced source mean something else than it reads.
void checkBraces(const Source& body)
{
    std::vector<const Token*> open;
    for (const Token& t : body.tokens()) {
        const std::string_view s = body.spelling(t);
        if (s == "{") {
            open.push_back(&t);
        } else if (s == "}") {
            if (open.empty()) {
                throw SourceError(body.file(), t.line, "'}' closes nothing in this body");
            }
            open.pop_back();
        }
    }
    if (!open.empty()) {
        throw SourceError(body.file(), open.back()->line, "'{' is never closed in this body");
    }
}

// The text between the braces of a definition replaced by the body, framed by #line
// directives: one for the body's own file, one to resume the source at the closing brace.
Edit bodyEdit(const Source& source, const FunctionDefinition& def, const Source& body)
{
    checkBraces(body);
    std::string text = "\n" + lineDirective(1, body.file()) + body.text();
    if (!body.text().empty() && body.text().back() != '\n') {
        text += '\n';
    }
    text += lineDirective(def.close.line, source.file());
    return {def.open.end, def.close.begin, std::move(text)};
}

Edit rename(const Token& name, std::string_view to)
{
    return {name.begin, name.end, std::string(to)};
}

// compass's definition renamed, and compass declared after it for every later call.
std::vector<Edit> observeEdits(const Source& source)
{
    const FunctionDefinition compass = findDefinition(source, "compass");
    std::vector<Edit> edits = {rename(compass.nameToken, kObservedCompassName)};
    const std::string resume = lineDirective(compass.close.line, source.file());
    edits.push_back({compass.close.end, compass.close.end,
                     "\n" + resume + std::string(kCompassDeclaration) + "\n" + resume});
    if (const auto main = findDefinitionIfAny(source, "main")) {
        edits.push_back(rename(main->nameToken, kObservedMainName));
    }
    return edits;
}

// The source's text with the edits made. Framed, it opens with a #line directive for the source's
// file; a byte order mark after it would be a stray character, so the mark is left out then, as
// the compiler leaves it out of the file itself.
std::string applied(const Source& source, std::vector<Edit> edits, bool framed = true)
{
    std::stable_sort(edits.begin(), edits.end(),
                     [](const Edit& a, const Edit& b) { return a.begin < b.begin; });
    std::string out = framed ? lineDirective(1, source.file()) : "";
    std::size_t pos = framed ? codeStart(source.text()) : 0;
    for (const Edit& e : edits) {
        out.append(source.text(), pos, e.begin - pos);
        out += e.text;
        pos = e.end;
    }
    out.append(source.text(), pos, std::string::npos);
    return out;
}

} // namespace

std::string splice(const Source& source, const std::vector<BodyReplacement>& bodies, bool observe)
{
    std::vector<Edit> edits;
    std::vector<std::string> seen;
    for (const BodyReplacement& b : bodies) {
        if (std::find(seen.begin(), seen.end(), b.function) != seen.end()) {
            throw SourceError(source.file(), 0, "the body of " + b.function + " is replaced twice");
        }
        seen.push_back(b.function);
        edits.push_back(bodyEdit(source, findDefinition(source, b.function), b.body));
    }
    if (observe) {
        const std::vector<Edit> more = observeEdits(source);
        edits.insert(edits.end(), more.begin(), more.end());
    }
    return applied(source, std::move(edits));
}

std::vector<std::string> definedFunctions(const Source& source)
{
    std::vector<std::string> names;
    for (const Declaration& d : declarations(source)) {
        if (d.kind == DeclarationKind::Function) {
            names.push_back(d.name);
        }
    }
    return names;
}

namespace {

// Whether `inline` may stand before the definition's first token and mean only that: a plain
// function of one plain name, no specifier that inline would repeat or clash with, no attribute
// that must come first.
bool takesInline(const Source& source, const Declaration& d)
{
    if (d.kind != DeclarationKind::Function || d.nameToken == kNoToken || d.name == "main" ||
        d.name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") !=
            std::string::npos) {
        return false;
    }
    const std::string_view first = source.spelling(d.first);
    if (first == "[" || first == "__attribute__" || first == "__declspec" || first == "alignas" ||
        first == "_Pragma" || first == "extern") {
        return false;
    }
    for (std::size_t i = d.first; i < d.nameToken; ++i) {
        const std::string_view word = source.spelling(i);
        if (word == "inline" || word == "constexpr" || word == "consteval" || word == "template" ||
            word == "friend" || word == "__inline" || word == "__inline__") {
            return false;
        }
    }
    return true;
}

// Whether a directive's text holds the name as a word.
bool holdsWord(std::string_view text, std::string_view name)
{
    const auto wordChar = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' ||
               static_cast<unsigned char>(c) >= 0x80;
    };
    for (std::size_t at = text.find(name); at != std::string_view::npos; at = text.find(name, at + 1)) {
        const std::size_t end = at + name.size();
        if ((at == 0 || !wordChar(text[at - 1])) && (end == text.size() || !wordChar(text[end]))) {
            return true;
        }
    }
    return false;
}

} // namespace

std::string inlineUnused(const Source& source, const std::vector<std::string>& unused)
{
    const auto isUnused = [&unused](const std::string& name) {
        return std::find(unused.begin(), unused.end(), name) != unused.end();
    };
    const std::vector<Declaration> all = declarations(source);
    // Where the definitions of those functions stand, whose own mentions of the names do not count.
    std::vector<bool> inTheirDefinitions(source.tokens().size(), false);
    for (const Declaration& d : all) {
        if (d.kind == DeclarationKind::Function && isUnused(d.name)) {
            std::fill(inTheirDefinitions.begin() + static_cast<std::ptrdiff_t>(d.first),
                      inTheirDefinitions.begin() + static_cast<std::ptrdiff_t>(d.end), true);
        }
    }
    const auto namedElsewhere = [&](const std::string& name) {
        for (std::size_t i = 0; i < source.tokens().size(); ++i) {
            const Token& t = source.tokens()[i];
            if (inTheirDefinitions[i]) {
                continue;
            }
            if ((t.kind == TokenKind::Identifier && source.spelling(t) == name) ||
                (t.kind == TokenKind::Directive && holdsWord(source.spelling(t), name))) {
                return true;
            }
        }
        return false;
    };
    std::vector<Edit> edits;
    for (const Declaration& d : all) {
        if (isUnused(d.name) && takesInline(source, d) && !namedElsewhere(d.name)) {
            const std::size_t at = source.tokens()[d.first].begin;
            edits.push_back({at, at, "inline "});
        }
    }
    return applied(source, std::move(edits), false);
}

bool sameBody(const Source& source, std::string_view function, const Source& body)
{
    const FunctionDefinition def = findDefinition(source, function);
    const std::vector<Token>& tokens = source.tokens();
    const std::vector<Token>& other = body.tokens();
    if (def.closeIndex - def.openIndex - 1 != other.size()) {
        return false;
    }
    for (std::size_t i = 0; i < other.size(); ++i) {
        if (source.spelling(tokens[def.openIndex + 1 + i]) != body.spelling(other[i])) {
            return false;
        }
    }
    return true;
}

} // namespace amulet
