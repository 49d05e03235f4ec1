// The bench as handed out: see pristine.h.
#include "source/pristine.h"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <string_view>

namespace amulet {

namespace {

// Compared with a declaration's full qualified name, so a definition spelled A::findAmulet does
// not match, nor does one inside a namespace block, which counts as a single declaration.
constexpr std::string_view kSearch = "findAmulet";

// Carriage returns are cut as well, so in a file with \r\n line ends a blank line still trims to
// "".
std::string trimmed(std::string_view text)
{
    const std::size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string_view::npos) {
        return "";
    }
    const std::size_t end = text.find_last_not_of(" \t\r");
    return std::string(text.substr(begin, end - begin + 1));
}

// The result has at least one element, which gapOf relies on: "" gives one empty line, and "a\n"
// gives "a" and "", the empty piece after the last break.
std::vector<std::string> linesOf(std::string_view text)
{
    std::vector<std::string> lines;
    std::size_t begin = 0;
    while (begin <= text.size()) {
        const std::size_t end = text.find('\n', begin);
        lines.emplace_back(
            text.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin));
        if (end == std::string_view::npos) {
            break;
        }
        begin = end + 1;
    }
    return lines;
}

// What stands between two declarations: what is left of the earlier one's last line, whether a
// blank line comes before the comment lines right above the later one, those comment lines, and
// whether anything else (other comments) is there.
struct Gap {
    std::string sameLine;
    bool blank = false;
    std::vector<std::string> attached;
    int firstOther = 0; // the line of the first comment that is not attached, 0 for none
};

// The text starts right where the earlier declaration ends, on line firstLine. With " // x\n\n//
// note\n" the pieces are " // x", "", "// note" and "": the first becomes sameLine, the last is
// dropped, "// note" is attached and the empty line sets blank.
Gap gapOf(std::string_view text, int firstLine)
{
    Gap gap;
    std::vector<std::string> lines = linesOf(text);
    gap.sameLine = lines.front();
    lines.erase(lines.begin());
    // Without a line break both declarations share a line, so nothing can be attached, and
    // pop_back below would have no element to remove.
    if (lines.empty()) {
        return gap;
    }
    lines.pop_back(); // the start of the later declaration's line: white space only
    std::size_t first = lines.size();
    // Walks upwards from the later declaration and stops at the first line that does not start
    // with //, so a blank line separates a comment from the declaration below it.
    while (first > 0 && trimmed(lines[first - 1]).rfind("//", 0) == 0) {
        --first;
    }
    gap.attached.assign(lines.begin() + static_cast<std::ptrdiff_t>(first), lines.end());
    for (std::size_t i = 0; i < first; ++i) {
        if (trimmed(lines[i]).empty()) {
            gap.blank = true;
        } else if (gap.firstOther == 0) {
            // The earlier declaration's own line was erased above, so lines[0] is line firstLine +
            // 1 of the source.
            gap.firstOther = firstLine + 1 + static_cast<int>(i);
        }
    }
    return gap;
}

std::string joinedLines(const std::vector<std::string>& lines)
{
    std::string all;
    for (const std::string& line : lines) {
        all += line + "\n";
    }
    return all;
}

class Writer {
public:
    // Source, outline and keep are held by reference and must outlive the writer; the slot is a
    // copy because its end is trimmed here.
    Writer(const Source& source, const std::vector<std::string>& outline, std::string slot,
           const std::vector<std::string>& keep)
        : source_(source), declarations_(declarations(source)), outline_(outline), keep_(keep),
          slot_(std::move(slot)), previousEnd_(codeStart(source.text()))
    {
        // The line break after findAmulet comes from the next gap or from the tail, so one left on
        // the slot would add an empty line.
        while (!slot_.empty() && (slot_.back() == '\n' || slot_.back() == '\r')) {
            slot_.pop_back();
        }
    }

    // Can be called once per writer, since the result is moved out of its members.
    PristineBench run()
    {
        const auto search =
            std::find_if(declarations_.begin(), declarations_.end(), [](const Declaration& d) {
                return d.kind == DeclarationKind::Function && d.name == kSearch;
            });
        if (search == declarations_.end()) {
            throw SourceError(source_.file(), 0, "no definition of findAmulet");
        }
        for (const Declaration& declaration : declarations_) {
            // Compares addresses, so just the first definition found is replaced by the slot; an
            // overload of the same name goes through kept() like other declarations.
            write(declaration, &declaration == &*search);
        }
        const std::string& text = source_.text();
        const Gap tail = gapOf(std::string_view(text).substr(previousEnd_), source_.lineAt(previousEnd_));
        // The output gets a final line break only if the source has one after its last
        // declaration.
        out_ += tail.sameLine + (text.find('\n', previousEnd_) == std::string::npos ? "" : "\n");
        return {std::move(out_), std::move(leftOut_)};
    }

private:
    // One declaration, kept or left out, and what stands between it and the one before.
    void write(const Declaration& declaration, bool isSearch)
    {
        // The comment entry from writeBetween is recorded before the entry for the declaration
        // itself, so leftOut_ follows the source's order here.
        const std::string& text = source_.text();
        const std::size_t begin = tokens().at(declaration.first).begin;
        const std::size_t end = tokens().at(declaration.end - 1).end;
        const int line = tokens().at(declaration.first).line;
        const bool keep = isSearch || kept(declaration);
        const std::string_view between = std::string_view(text).substr(previousEnd_, begin - previousEnd_);
        // Text before the first declaration is copied as it stands, whether or not that
        // declaration is kept.
        if (first_) {
            out_ += between;
        } else {
            writeBetween(between, keep, isSearch, line);
        }
        // These must change after writeBetween, which still reads previousEnd_ and previousKept_
        // as facts about the earlier declaration.
        first_ = false;
        previousEnd_ = end;
        previousKept_ = keep;
        if (!keep) {
            leftOut(line, describe(declaration));
        } else if (isSearch) {
            writeSearch(declaration, begin, end);
        } else {
            out_ += text.substr(begin, end - begin);
        }
    }

    void writeBetween(std::string_view between, bool keep, bool isSearch, int line)
    {
        const Gap gap = gapOf(between, source_.lineAt(previousEnd_));
        // The rest of the earlier declaration's line, such as a trailing comment, shares that
        // declaration's fate, whatever happens to the later one.
        if (previousKept_) {
            out_ += gap.sameLine;
        }
        // Carries a blank line across left-out declarations: with A, a blank line, a left-out X
        // and then B, the blank line still separates A from B. Several such blank lines collapse
        // into one.
        blank_ = blank_ || gap.blank;
        if (keep) {
            writeGap(gap, source_.lineAt(previousEnd_), blank_, isSearch);
            blank_ = false;
        } else if (gap.firstOther != 0 || !gap.attached.empty()) {
            leftOut(gap.firstOther != 0 ? gap.firstOther : line - static_cast<int>(gap.attached.size()),
                    "a comment");
        }
    }

    [[nodiscard]] const std::vector<Token>& tokens() const { return source_.tokens(); }

    // Directives are compared with needless white space removed, so "#  include <vector>" and
    // "#include <vector>" share the key "#include<vector>".
    [[nodiscard]] std::string keyOf(const Declaration& declaration) const
    {
        if (declaration.kind == DeclarationKind::Directive) {
            return normalDirective(source_.spelling(declaration.first));
        }
        return declaration.name;
    }

    // Entries are normalized like the keys. One entry keeps each declaration with its key,
    // overloads included, and a declaration without a name is not kept even if an entry is empty.
    [[nodiscard]] bool kept(const Declaration& declaration) const
    {
        const std::string key = keyOf(declaration);
        const auto named = [&key](const std::string& entry) { return normalDirective(entry) == key; };
        return !key.empty() && (std::any_of(outline_.begin(), outline_.end(), named) ||
                                std::any_of(keep_.begin(), keep_.end(), named));
    }

    [[nodiscard]] std::string describe(const Declaration& declaration) const
    {
        if (declaration.kind == DeclarationKind::Directive) {
            return trimmed(source_.spelling(declaration.first));
        }
        return declaration.name.empty() ? "a declaration" : declaration.name;
    }

    void leftOut(int line, const std::string& what)
    {
        leftOut_.push_back("line " + std::to_string(line) + ": " + what);
    }

    // The text between a kept declaration and the one before it: a line break, a blank line if
    // there was one, and the comment lines right above; for findAmulet, whose comment comes with
    // the slot, none.
    void writeGap(const Gap& gap, int firstLine, bool blank, bool isSearch)
    {
        if (gap.firstOther != 0) {
            leftOut(gap.firstOther, "a comment");
        }
        // Declarations are written without their line end, so the first break ends the previous
        // line and a second one makes the blank line.
        out_ += blank ? "\n\n" : "\n";
        if (!isSearch) {
            out_ += joinedLines(gap.attached);
        } else if (!gap.attached.empty() && slot_.rfind(joinedLines(gap.attached), 0) != 0) {
            leftOut(firstLine + 1 + static_cast<int>(gap.blank ? 1 : 0),
                    "the comment above findAmulet (the one of the bench is handed out)");
        }
    }

    void writeSearch(const Declaration& search, std::size_t begin, std::size_t end)
    {
        const std::string_view definition = std::string_view(source_.text()).substr(begin, end - begin);
        // The slot is written either way; this only decides the report, so a source that still
        // holds the handed-out definition gets no entry for it.
        if (slot_.find(definition) == std::string::npos) {
            leftOut(tokens().at(search.first).line,
                    "findAmulet's signature and body (the placeholder is handed out)");
        }
        out_ += slot_;
    }

    const Source& source_;
    // run() tells findAmulet's entry by its address, so this vector must not change during the
    // loop.
    std::vector<Declaration> declarations_;
    const std::vector<std::string>& outline_;
    const std::vector<std::string>& keep_;
    std::string slot_;
    std::string out_;
    std::vector<std::string> leftOut_;
    std::size_t previousEnd_;  // where the last declaration, kept or not, ends (past a byte order mark)
    bool previousKept_ = true; // the file's opening comment is kept
    bool blank_ = false;       // a blank line stood where declarations were left out
    bool first_ = true;
};

} // namespace

std::vector<std::string> readOutline(const std::string& text)
{
    std::vector<std::string> outline;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        line = trimmed(line);
        // The space matters: "# helpers" is a remark, while "#include <vector>" is an entry, so a
        // directive in an outline needs its word right after the #.
        if (!line.empty() && line.rfind("# ", 0) != 0) {
            outline.push_back(line);
        }
    }
    return outline;
}

PristineBench pristineBench(const Source& source, const std::vector<std::string>& outline,
                            const std::string& slot, const std::vector<std::string>& keep)
{
    return Writer(source, outline, slot, keep).run();
}

namespace {

// A line that may stand before or among the bench's includes: blank, or a line comment.
bool isQuiet(const std::string& line)
{
    // Unlike in trimmed, \n is in the set, because benchIncludes passes lines with their line
    // break.
    const std::size_t start = line.find_first_not_of(" \t\r\n");
    return start == std::string::npos || line.compare(start, 2, "//") == 0;
}

} // namespace

// The end moves only at an include, so comments after the last one are not part of the result. For
// "// a\n#include <x>\n\n// b\nint i;" it becomes 5 + 13 = 18, and the scan stops at "int i;".
std::string benchIncludes(const std::string& pristine)
{
    std::size_t end = 0;
    for (std::size_t at = 0; at < pristine.size();) {
        const std::size_t newline = pristine.find('\n', at);
        const std::size_t next = newline == std::string::npos ? pristine.size() : newline + 1;
        const std::string line = pristine.substr(at, next - at);
        // Needs this exact spelling at the start of the line; an indented or quoted include ends
        // the scan.
        if (line.rfind("#include <", 0) == 0) {
            end = next;
        } else if (!isQuiet(line)) {
            break;
        }
        at = next;
    }
    return pristine.substr(0, end);
}

} // namespace amulet
