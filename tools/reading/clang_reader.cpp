// The parse and its description: definitions at the top level, skipped groups, the files opened,
// the source's own macros where they expand, what reaches past the code around it, and the tokens
// as the compiler lexes them.
#include "reading/clang_reader.h"

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <utility>

#include <clang-c/Index.h>
#include <cstdlib>

namespace amulet {

namespace {

// A string that libclang gave, as ours.
std::string taken(CXString string)
{
    // The pointer belongs to the CXString, so the text is copied before the dispose and the
    // pointer must not be used after it. A null string becomes "", which callers cannot tell from
    // an empty one.
    const char* const text = clang_getCString(string);
    std::string result = text == nullptr ? "" : text;
    clang_disposeString(string);
    return result;
}

// The most errors that a reading keeps.
constexpr std::size_t kErrors = 5;

// What the digraphs and the alternative tokens stand for.
constexpr std::array<std::pair<std::string_view, std::string_view>, 17> kAlternatives = {{
    {"<%", "{"},
    {"%>", "}"},
    {"<:", "["},
    {"<:", "["},
    {":>", "]"},
    {"%:", "#"},
    {"%:%:", "##"},
    {"and", "&&"},
    {"or", "||"},
    {"not", "!"},
    {"bitand", "&"},
    {"bitor", "|"},
    {"xor", "^"},
    {"compl", "~"},
    {"and_eq", "&="},
    {"or_eq", "|="},
    {"xor_eq", "^="},
}};

std::string mapped(std::string spelling)
{
    if (spelling == "not_eq") {
        return "!=";
    }
    // Whole spellings are compared, not prefixes: `%:%:` gives "##" without being cut at `%:`, an
    // identifier such as `android` stays as it is, and so does the literal "and", whose spelling
    // includes its quotes.
    for (const auto& [written, meant] : kAlternatives) {
        if (spelling == written) {
            return std::string(meant);
        }
    }
    return spelling;
}

// A function type's spelling without its noexcept or throw() clause, which is part of the type
// since C++17 but not of what the bench asks for.
std::string withoutExceptionSpec(std::string type)
{
    for (const std::string_view suffix : {" noexcept(true)", " noexcept", " throw()"}) {
        // Only the end of the spelling is cut: `int (int) noexcept`, 18 characters, loses the last
        // 9 and becomes `int (int)`. A noexcept further in, as in the type of a parameter, stays.
        if (type.size() >= suffix.size() &&
            type.compare(type.size() - suffix.size(), suffix.size(), suffix) == 0) {
            type.erase(type.size() - suffix.size());
        }
    }
    return type;
}

// The string literal of a _Pragma, its quotes and escapes taken off.
std::string unquoted(const std::string& literal)
{
    const std::size_t open = literal.find('"');
    const std::size_t close = literal.rfind('"');
    std::string text;
    // The search for the first quote steps over an encoding prefix. Text without a quote, or with
    // a single one, yields "": the loop then never starts.
    for (std::size_t i = open + 1; open != std::string::npos && i < close; ++i) {
        // The backslash is dropped and the character after it kept as it is, so `\"` gives a quote
        // and `\\` one backslash. No other escape is translated: `\n` would give the letter n.
        if (literal[i] == '\\' && i + 1 < close) {
            ++i;
        }
        text += literal[i];
    }
    return text;
}

// A path with its links followed, as the kernel opens it; the path itself when it cannot be.
std::string realPath(const std::string& path)
{
    // Given a null buffer, realpath allocates the result itself with malloc, hence the deleter
    // that calls free. On failure the pointer is null and the deleter is not run.
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    return real == nullptr ? path : std::string(real.get());
}

// Owns libclang's index and the translation unit made in it, and keeps the handle and the size of
// the main file. Cursors, locations and tokens taken from the unit are valid only while this
// object lives, so it is neither copied nor moved.
class Parse {
public:
    // Throws when no unit comes out at all. Errors in the source itself do not throw: they stay in
    // the unit as diagnostics, which Reader::readErrors collects. The flags hold no compiler name
    // in front, for this libclang call adds its own.
    Parse(const std::string& file, const std::vector<std::string>& flags, unsigned options)
        : index_(clang_createIndex(0, 0))
    {
        // These pointers lead into the strings of `flags`, which need to outlive the call below
        // and no more.
        std::vector<const char*> argv;
        argv.reserve(flags.size());
        for (const std::string& flag : flags) {
            argv.push_back(flag.c_str());
        }
        const CXErrorCode code = clang_parseTranslationUnit2(
            index_, file.c_str(), argv.data(), static_cast<int>(argv.size()), nullptr, 0, options, &tu_);
        if (code != CXError_Success || tu_ == nullptr) {
            // The destructor does not run for an object whose constructor throws, so the index is
            // given back by hand here.
            clang_disposeIndex(index_);
            throw std::runtime_error("libclang could not parse " + file + " (error " + std::to_string(code) +
                                     ")");
        }
        // The handle may be null, and the size is then 0. The constructor lets that pass;
        // readWithClang refuses it before a Reader is made.
        file_ = clang_getFile(tu_, file.c_str());
        std::size_t size = 0;
        const char* const contents = file_ == nullptr ? nullptr : clang_getFileContents(tu_, file_, &size);
        size_ = contents == nullptr ? 0 : size;
    }
    Parse(const Parse&) = delete;
    Parse& operator=(const Parse&) = delete;
    Parse(Parse&&) = delete;
    Parse& operator=(Parse&&) = delete;
    ~Parse()
    {
        // The unit goes first, since it was created within the index.
        clang_disposeTranslationUnit(tu_);
        clang_disposeIndex(index_);
    }

    [[nodiscard]] CXTranslationUnit unit() const { return tu_; }
    [[nodiscard]] CXFile file() const { return file_; }
    [[nodiscard]] std::size_t size() const { return size_; }

private:
    CXIndex index_;
    CXTranslationUnit tu_ = nullptr;
    CXFile file_ = nullptr;
    std::size_t size_ = 0;
};

// The tokens of a range, disposed with it.
class Tokens {
public:
    Tokens(CXTranslationUnit tu, CXSourceRange range) : tu_(tu)
    {
        clang_tokenize(tu, range, &tokens_, &count_);
    }
    Tokens(const Tokens&) = delete;
    Tokens& operator=(const Tokens&) = delete;
    Tokens(Tokens&&) = delete;
    Tokens& operator=(Tokens&&) = delete;
    ~Tokens() { clang_disposeTokens(tu_, tokens_, count_); }
    [[nodiscard]] unsigned size() const { return count_; }
    [[nodiscard]] const CXToken& operator[](unsigned i) const
    {
        return tokens_[i];
    } // NOLINT: libclang's array

private:
    CXTranslationUnit tu_;
    CXToken* tokens_ = nullptr;
    unsigned count_ = 0;
};

// Fills one Reading from a Parse. Three sources feed it: the diagnostics, the raw tokens and the
// cursors of the syntax tree. Reaches come from all three, so their order is settled only at the
// end of read().
class Reader {
public:
    explicit Reader(const Parse& parse) : parse_(parse) {}

    // To be called once, as the result is moved out of the member. readSkipped must come before
    // readTokens, which asks isSkipped about each token; with the list still empty, tokens of
    // groups that are not compiled would enter the view.
    Reading read()
    {
        readErrors();
        readSkipped();
        readInclusions();
        readTokens();
        clang_visitChildren(clang_getTranslationUnitCursor(parse_.unit()), &Reader::visitTop, this);
        std::sort(reading_.definitions.begin(), reading_.definitions.end(),
                  [](const Defined& a, const Defined& b) { return a.extent.begin < b.extent.begin; });
        // Diagnostics, tokens and cursors each added their reaches in a run of their own; sorting
        // by offset puts them in the order of the source.
        std::sort(reading_.reaches.begin(), reading_.reaches.end(),
                  [](const Reach& a, const Reach& b) { return a.at < b.at; });
        return std::move(reading_);
    }

private:
    // Where a location stands in the source, where it was written or (expanded) where the macro
    // that holds it was used; false when elsewhere.
    bool inFile(CXSourceLocation location, std::size_t& offset, int& line, bool expanded) const
    {
        CXFile file = nullptr;
        unsigned l = 0;
        unsigned column = 0;
        unsigned at = 0;
        (expanded ? clang_getExpansionLocation : clang_getSpellingLocation)(location, &file, &l, &column,
                                                                            &at);
        // Both results are written even when the location lies in another file, so a caller may
        // use them only after a true return.
        offset = at;
        line = static_cast<int>(l);
        return file != nullptr && clang_File_isEqual(file, parse_.file()) != 0;
    }

    // For definitions and attributes: where a macro wrote an end of one, the place wanted is that
    // of the macro's use in the source.
    bool expandedInFile(CXSourceLocation location, std::size_t& offset, int& line) const
    {
        return inFile(location, offset, line, true);
    }

    bool spelledInFile(CXSourceLocation location, std::size_t& offset, int& line) const
    {
        return inFile(location, offset, line, false);
    }

    // The parse's errors, and the attributes that libclang does not know and ignored (which g++ may
    // know: `symver`), each as an attribute of the file, named as its warning names it.
    void readErrors()
    {
        const unsigned count = clang_getNumDiagnostics(parse_.unit());
        for (unsigned i = 0; i < count; ++i) {
            CXDiagnostic diagnostic = clang_getDiagnostic(parse_.unit(), i);
            // Tested before the severity and the limit, so these warnings become reaches however
            // many errors there are, and take none of the places kept for errors.
            if (taken(clang_getDiagnosticOption(diagnostic, nullptr)) == "-Wunknown-attributes") {
                readIgnoredAttribute(diagnostic);
            } else if (clang_getDiagnosticSeverity(diagnostic) >= CXDiagnostic_Error &&
                       reading_.errors.size() < kErrors) {
                std::size_t offset = 0;
                int line = 0;
                // An error in the source reads "12: message"; one located elsewhere, in a header
                // for instance, is kept without a number, since its line would be mistaken for one
                // of the source.
                const bool here = spelledInFile(clang_getDiagnosticLocation(diagnostic), offset, line);
                reading_.errors.push_back((here ? std::to_string(line) + ": " : std::string()) +
                                          taken(clang_getDiagnosticSpelling(diagnostic)));
            }
            clang_disposeDiagnostic(diagnostic);
        }
    }

    // "unknown attribute 'NAME' ignored", at the attribute's place in the file: NAME, its
    // underscores off.
    void readIgnoredAttribute(CXDiagnostic diagnostic)
    {
        const std::string said = taken(clang_getDiagnosticSpelling(diagnostic));
        const std::size_t open = said.find('\'');
        // For "unknown attribute '__symver__' ignored" the quotes stand at 18 and 29, so the 10
        // characters from 19 are taken, and `symver` is left once the underscores are off. Without
        // a first quote the second is not looked for, and the message is passed over.
        const std::size_t close = open == std::string::npos ? open : said.find('\'', open + 1);
        Reach reach{"attribute", "", 0, 0};
        if (close == std::string::npos ||
            !expandedInFile(clang_getDiagnosticLocation(diagnostic), reach.at, reach.line)) {
            return;
        }
        reach.what = withoutUnderscores(said.substr(open + 1, close - open - 1));
        reading_.reaches.push_back(std::move(reach));
    }

    void readSkipped()
    {
        // The ranges are those of the main file alone, and libclang has them only because
        // readWithClang asks for the detailed preprocessing record.
        CXSourceRangeList* const ranges = clang_getSkippedRanges(parse_.unit(), parse_.file());
        for (unsigned i = 0; ranges != nullptr && i < ranges->count; ++i) {
            Place place;
            std::size_t end = 0;
            int endLine = 0;
            if (spelledInFile(clang_getRangeStart(ranges->ranges[i]), place.begin, place.line) && // NOLINT
                spelledInFile(clang_getRangeEnd(ranges->ranges[i]), end, endLine)) {              // NOLINT
                // A place is half open: `begin` belongs to it, `end` does not, as isSkipped reads
                // it. Its line is that of its start.
                place.end = end;
                reading_.skipped.push_back(place);
            }
        }
        clang_disposeSourceRangeList(ranges);
    }

    // Called by libclang for each file it entered, the main file among them; readInclusions takes
    // that one out afterwards.
    static void visitInclusion(CXFile included, CXSourceLocation* /*stack*/, unsigned /*depth*/,
                               CXClientData data)
    {
        auto* const reader = static_cast<Reader*>(data);
        auto& inclusions = reader->reading_.inclusions;
        // Links are followed first, so a header reached by two paths is listed once.
        const std::string path = realPath(taken(clang_getFileName(included)));
        if (std::find(inclusions.begin(), inclusions.end(), path) != inclusions.end()) {
            return;
        }
        inclusions.push_back(path);
        const CXSourceLocation start = clang_getLocation(reader->parse_.unit(), included, 1, 1);
        // What remains is a file that is neither the source nor a system header. Whether it is a
        // system header is asked of its first character, as libclang answers that for a location
        // and not for a file.
        if (clang_File_isEqual(included, reader->parse_.file()) == 0 &&
            clang_Location_isInSystemHeader(start) == 0) {
            reader->reading_.outside.push_back(path);
        }
    }

    void readInclusions()
    {
        clang_getInclusions(parse_.unit(), &Reader::visitInclusion, this);
        // The list holds resolved paths, so the source's own path must be resolved in the same way
        // to be found in it.
        const std::string self = realPath(taken(clang_getFileName(parse_.file())));
        auto& inclusions = reading_.inclusions;
        inclusions.erase(std::remove(inclusions.begin(), inclusions.end(), self), inclusions.end());
    }

    [[nodiscard]] bool isSkipped(std::size_t offset) const
    {
        return std::any_of(reading_.skipped.begin(), reading_.skipped.end(), [offset](const Place& place) {
            return offset >= place.begin && offset < place.end;
        });
    }

    void readTokens()
    {
        // The range covers the whole file by offsets. Lexing it does not expand macros or weigh
        // conditions, so the bodies of macro definitions are in it, as are skipped groups, which
        // the loop drops.
        const CXSourceRange whole = clang_getRange(
            clang_getLocationForOffset(parse_.unit(), parse_.file(), 0),
            clang_getLocationForOffset(parse_.unit(), parse_.file(), static_cast<unsigned>(parse_.size())));
        const Tokens tokens(parse_.unit(), whole);
        for (unsigned i = 0; i < tokens.size(); ++i) {
            if (clang_getTokenKind(tokens[i]) == CXToken_Comment) {
                continue;
            }
            ViewToken token;
            if (!spelledInFile(clang_getTokenLocation(parse_.unit(), tokens[i]), token.at, token.line) ||
                isSkipped(token.at)) {
                continue;
            }
            token.spelling = mapped(taken(clang_getTokenSpelling(parse_.unit(), tokens[i])));
            reading_.tokens.push_back(std::move(token));
        }
        const auto& view = reading_.tokens;
        for (std::size_t i = 0; i < view.size(); ++i) {
            const ViewToken& token = view[i];
            // Found by spelling and not in the syntax tree, so an `asm` in the body of a macro
            // counts even when the macro is never used.
            if (token.spelling == "asm" || token.spelling == "__asm" || token.spelling == "__asm__") {
                reading_.reaches.push_back({"asm", token.spelling, token.at, token.line});
            }
            // The view holds no comments, so a "#" that follows only a comment on its line still
            // opens it. A "#" further along, such as the stringizing one in a macro's body, does
            // not.
            const bool opensLine = i == 0 || view[i - 1].line < token.line;
            if (opensLine && token.spelling == "#" && i + 1 < view.size() &&
                view[i + 1].spelling == "pragma" && view[i + 1].line == token.line) {
                std::string text;
                for (std::size_t j = i + 2; j < view.size() && view[j].line == token.line; ++j) {
                    text += (text.empty() ? "" : " ") + view[j].spelling;
                }
                reading_.reaches.push_back({"pragma", text, token.at, token.line});
            }
            if (token.spelling == "_Pragma" && i + 2 < view.size() && view[i + 1].spelling == "(") {
                reading_.reaches.push_back({"pragma", unquoted(view[i + 2].spelling), token.at, token.line});
            }
        }
    }

    void readDefinition(CXCursor cursor, bool function)
    {
        const CXSourceRange range = clang_getCursorExtent(cursor);
        Defined defined;
        std::size_t end = 0;
        int endLine = 0;
        if (!expandedInFile(clang_getRangeStart(range), defined.extent.begin, defined.extent.line) ||
            !expandedInFile(clang_getRangeEnd(range), end, endLine)) {
            return;
        }
        defined.extent.end = end;
        defined.name = taken(clang_getCursorSpelling(cursor));
        defined.function = function;
        // The canonical type sees through aliases: with `using Count = int`, a function `Count
        // f(Count)` is recorded as `int (int)`.
        const std::string type =
            taken(clang_getTypeSpelling(clang_getCanonicalType(clang_getCursorType(cursor))));
        defined.type = function ? withoutExceptionSpec(type) : type;
        reading_.definitions.push_back(std::move(defined));
    }

    // An attribute's name as written, `__symver__` as `symver`.
    static std::string withoutUnderscores(const std::string& word)
    {
        // The length test leaves a word of underscores alone: `____` would otherwise become empty,
        // while `__x__`, of 5 characters, gives `x`.
        if (word.size() > 4 && word.compare(0, 2, "__") == 0 && word.compare(word.size() - 2, 2, "__") == 0) {
            return word.substr(2, word.size() - 4);
        }
        return word;
    }

    // The name of an attribute that libclang does not name: its first word, its underscores off.
    [[nodiscard]] std::string attributeName(CXCursor cursor) const
    {
        const CXSourceRange range = clang_getCursorExtent(cursor);
        CXFile file = nullptr;
        unsigned at = 0;
        clang_getSpellingLocation(clang_getRangeStart(range), &file, nullptr, nullptr, &at);
        unsigned end = 0;
        clang_getSpellingLocation(clang_getRangeEnd(range), nullptr, nullptr, nullptr, &end);
        if (file == nullptr) {
            return "";
        }
        // The larger of the two offsets ends the range, so it never runs backwards; at worst it
        // starts and ends at `at`.
        const Tokens tokens(parse_.unit(), clang_getRange(clang_getLocationForOffset(parse_.unit(), file, at),
                                                          clang_getLocationForOffset(parse_.unit(), file,
                                                                                     std::max(at, end))));
        for (unsigned i = 0; i < tokens.size(); ++i) {
            std::string word = taken(clang_getTokenSpelling(parse_.unit(), tokens[i]));
            // Keywords are accepted too, as an attribute may be named by one, `const` for example.
            // Brackets and colons are passed over: from `gnu::__hot__` the loop skips `gnu` and
            // `::` and returns `hot`.
            if (clang_getTokenKind(tokens[i]) != CXToken_Identifier &&
                clang_getTokenKind(tokens[i]) != CXToken_Keyword) {
                continue;
            }
            if (word == "gnu" || word == "__gnu__" || word == "__attribute__" || word == "__attribute") {
                continue;
            }
            return withoutUnderscores(word);
        }
        return "";
    }

    void readAttribute(CXCursor cursor)
    {
        Reach reach{"attribute", "", 0, 0};
        if (!expandedInFile(clang_getCursorLocation(cursor), reach.at, reach.line)) {
            return;
        }
        reach.what = attributeName(cursor);
        if (!reach.what.empty()) {
            reading_.reaches.push_back(std::move(reach));
        }
    }

    static CXChildVisitResult visitAll(CXCursor cursor, CXCursor /*parent*/, CXClientData data)
    {
        auto* const reader = static_cast<Reader*>(data);
        // Continue passes over this cursor with everything below it and goes on to its sibling.
        if (clang_Location_isFromMainFile(clang_getCursorLocation(cursor)) == 0) {
            return CXChildVisit_Continue;
        }
        if (clang_getCursorKind(cursor) == CXCursor_UnexposedAttr) {
            reader->readAttribute(cursor);
        }
        return CXChildVisit_Recurse;
    }

    // Handles the outermost cursors and records definitions; what lies inside them goes to
    // visitAll, which looks for attributes only. A function within a namespace or a class is
    // therefore not recorded as a definition.
    static CXChildVisitResult visitTop(CXCursor cursor, CXCursor /*parent*/, CXClientData data)
    {
        auto* const reader = static_cast<Reader*>(data);
        if (clang_Location_isFromMainFile(clang_getCursorLocation(cursor)) == 0) {
            return CXChildVisit_Continue;
        }
        const CXCursorKind kind = clang_getCursorKind(cursor);
        if (kind == CXCursor_MacroExpansion) {
            reader->readExpansion(cursor);
            return CXChildVisit_Continue;
        }
        // An `extern "C"` block is not a level of its own: its contents come back through this
        // same function, so definitions in it count as top-level ones.
        if (kind == CXCursor_LinkageSpec) {
            clang_visitChildren(cursor, &Reader::visitTop, data);
            return CXChildVisit_Continue;
        }
        // A bare declaration such as `int f();` or `extern int n;` is not recorded, yet its
        // attributes are still searched for below.
        if ((kind == CXCursor_FunctionDecl || kind == CXCursor_VarDecl) &&
            clang_isCursorDefinition(cursor) != 0) {
            reader->readDefinition(cursor, kind == CXCursor_FunctionDecl);
        }
        clang_visitChildren(cursor, &Reader::visitAll, data);
        return CXChildVisit_Continue;
    }

    void readExpansion(CXCursor cursor)
    {
        const CXCursor definition = clang_getCursorReferenced(cursor);
        Expansion expansion;
        if (clang_Cursor_isNull(definition) != 0 ||
            !spelledInFile(clang_getCursorLocation(cursor), expansion.at, expansion.line) ||
            !spelledInFile(clang_getCursorLocation(definition), expansion.definedAt, expansion.definedLine)) {
            return;
        }
        expansion.name = taken(clang_getCursorSpelling(cursor));
        reading_.expansions.push_back(std::move(expansion));
    }

    // Held by reference: the Parse must outlive the Reader.
    const Parse& parse_;
    Reading reading_;
};

} // namespace

Reading readWithClang(const std::string& file, const std::vector<std::string>& flags)
{
    // The detailed record supplies the macro expansions and the skipped ranges; without it both
    // lists would be empty. KeepGoing has the parse carry on after a fatal error, such as an
    // include that is not found, so the rest of the source is still described.
    const Parse parse(file, flags,
                      CXTranslationUnit_DetailedPreprocessingRecord | CXTranslationUnit_KeepGoing);
    // Every test of whether a location is in the source compares with this handle; with a null one
    // nothing would match.
    if (parse.file() == nullptr) {
        throw std::runtime_error("libclang did not open " + file);
    }
    return Reader(parse).read();
}

// Returns "" on success and a message when the result cannot be saved, but throws, through Parse,
// when libclang yields no unit.
std::string precompileWithClang(const std::string& header, const std::vector<std::string>& flags,
                                const std::string& out)
{
    std::vector<std::string> args = flags;
    // The header is embedded in it, for a box that reads it holds no copy of the header (the system's
    // headers it shows, and only those that a reading needs are read). The templates that the headers
    // use are instantiated here, once, and not again in every reading: a reading costs half as much.
    args.insert(args.begin(), {"-x", "c++-header", "-Xclang", "-fmodules-embed-file=" + header,
                               "-fpch-instantiate-templates"});
    // ForSerialization has the unit built so that it can be saved, and Incomplete says that it is
    // only the beginning of a program, which later readings continue.
    const Parse parse(header, args, CXTranslationUnit_ForSerialization | CXTranslationUnit_Incomplete);
    // Errors in the header can make the save fail as well as trouble in writing the file; the
    // message does not tell which it was.
    if (clang_saveTranslationUnit(parse.unit(), out.c_str(), CXSaveTranslationUnit_None) !=
        CXSaveError_None) {
        return "libclang could not save " + out;
    }
    return "";
}

} // namespace amulet
