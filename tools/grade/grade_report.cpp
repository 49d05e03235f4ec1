// Writing the class's report: aligned columns, CSV quoting, and JSON.
#include "grade/grade_report.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <iomanip>
#include <sstream>
#include <string_view>
#include <sys/ioctl.h>
#include <unistd.h>
#include <utility>

#include "grade/ladder.h"
#include "report/untrusted.h"

namespace amulet {

namespace {

constexpr std::array<const char*, kColumnCount> kColumns = {"submission", "status", "worst",   "mean",
                                                            "cells",      "points", "changes", "verdict"};
// The CSV's names of the same columns: the cells that worst and mean cover, by a name that says so.
constexpr std::array<const char*, kColumnCount> kCsvColumns = {
    "submission", "status", "worst", "mean", "cellsCovered", "points", "changes", "verdict"};
constexpr std::size_t kChangesColumn = 6;
// The columns of figures, aligned to the right.
constexpr std::array<std::size_t, 4> kNumberColumns = {2, 3, 4, 5};
// A CSV field that begins so is a formula to a spreadsheet.
constexpr std::string_view kFormulaStarts = "=+-@";
constexpr std::size_t kPartsShown = 3;
// How far the further lines of a wrapped name or detail are indented.
constexpr std::size_t kNameIndent = 2;

using Cells = std::array<std::string, kColumnCount>;
static_assert(kColumns.size() == kColumnCount);

// The table's changes cell: what changed outside the slot, a few by name, or "-" for nothing.
std::string partsText(const Grade& grade)
{
    if (grade.changedParts.empty()) {
        return "-";
    }
    std::string all;
    for (std::size_t i = 0; i < grade.changedParts.size() && i < kPartsShown; ++i) {
        all += (i == 0 ? "" : ", ") + grade.changedParts[i];
    }
    // With five changed parts the cell names three and ends in " and 2 more"; with exactly three
    // nothing is added.
    if (grade.changedParts.size() > kPartsShown) {
        all += " and " + std::to_string(grade.changedParts.size() - kPartsShown) + " more";
    }
    return all;
}

// A row's cells, every text from a submission shown safe.
Cells cellsOf(const Grade& grade)
{
    return {shown(grade.name),  statusName(grade.status),     worstText(grade),        meanText(grade),
            coveredText(grade), std::to_string(grade.points), shown(partsText(grade)), shown(grade.verdict)};
}

// Whether a spreadsheet would read the field as a signed number rather than a formula: "-", "-3",
// "+7.5"; never a field that begins with = or @.
bool isPlainNumber(const std::string& text)
{
    const bool isSigned = !text.empty() && (text.front() == '-' || text.front() == '+');
    // A lone "-" counts as plain because it is the reports' own mark for no figure. After a sign
    // the next character must be a digit: "-3" passes, while "-.5" and "-3+2" do not. The cast is
    // needed because isdigit is undefined for negative char values.
    return text == "-" ||
           (isSigned && text.size() > 1 && text.find_first_not_of("0123456789.", 1) == std::string::npos &&
            std::isdigit(static_cast<unsigned char>(text[1])) != 0);
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string all;
    for (const std::string& line : lines) {
        // The separator depends on the text so far, not on the position, so an empty first line
        // leaves no leading "; ".
        all += (all.empty() ? "" : "; ") + line;
    }
    return all;
}

// The columns that a character takes on a terminal: two for the wide ones (East Asian, emoji),
// none for a byte that continues one.
std::size_t columnsOfCode(std::uint32_t code)
{
    const bool wide = (code >= 0x1100U && code <= 0x115FU) || (code >= 0x2E80U && code <= 0xA4CFU) ||
                      (code >= 0xAC00U && code <= 0xD7A3U) || (code >= 0xF900U && code <= 0xFAFFU) ||
                      (code >= 0xFF00U && code <= 0xFF60U) || (code >= 0xFFE0U && code <= 0xFFE6U) ||
                      (code >= 0x1F300U && code <= 0x1F64FU) || (code >= 0x1F900U && code <= 0x1F9FFU) ||
                      (code >= 0x20000U && code <= 0x3FFFDU);
    return wide ? 2 : 1;
}

// The characters of a text (shown safe, so valid UTF-8), each with the columns it takes.
std::vector<std::pair<std::string, std::size_t>> charactersOf(const std::string& text)
{
    std::vector<std::pair<std::string, std::size_t>> characters;
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const std::size_t length = lead < 0xC0U ? 1 : lead < 0xE0U ? 2 : lead < 0xF0U ? 3 : 4;
        std::uint32_t code = length == 1 ? lead : lead & (0x7FU >> length);
        for (std::size_t i = 1; i < length && at + i < text.size(); ++i) {
            code = (code << 6U) | (static_cast<unsigned char>(text[at + i]) & 0x3FU);
        }
        characters.emplace_back(text.substr(at, length), columnsOfCode(code));
        at += length;
    }
    return characters;
}

// The columns a text takes on a terminal.
std::size_t columnsOf(const std::string& text)
{
    std::size_t columns = 0;
    for (const auto& character : charactersOf(text)) {
        columns += character.second;
    }
    return columns;
}

// The text in lines of at most `width` columns, the lines after the first `indent` columns
// narrower, broken at spaces where it can be, inside a word where a word is longer than a line;
// one empty line for an empty text.
std::vector<std::string> wrapped(const std::string& text, std::size_t firstWidth, std::size_t indent = 0)
{
    firstWidth = std::max<std::size_t>(firstWidth, 1);
    const std::size_t restWidth = firstWidth > indent ? firstWidth - indent : 1;
    std::vector<std::string> lines(1);
    std::size_t width = firstWidth;
    std::size_t used = 0;
    std::string word;
    std::size_t wordColumns = 0;
    const auto place = [&] {
        if (word.empty()) {
            return;
        }
        const std::size_t gap = used == 0 ? 0 : 1;
        if (used + gap + wordColumns > width && used > 0) {
            lines.emplace_back();
            used = 0;
            width = restWidth;
        } else if (gap == 1) {
            lines.back() += ' ';
            ++used;
        }
        for (const auto& [character, columns] : charactersOf(word)) {
            if (used + columns > width && used > 0) {
                lines.emplace_back();
                used = 0;
                width = restWidth;
            }
            lines.back() += character;
            used += columns;
        }
        word.clear();
        wordColumns = 0;
    };
    for (const auto& [character, columns] : charactersOf(text)) {
        if (character == " ") {
            place();
        } else {
            word += character;
            wordColumns += columns;
        }
    }
    place();
    return lines;
}

// The lines below a row: what the row's cells do not already say, each shown safe. The verdict is
// in the row, and so, by part, are the changes (whole here, with their lines, for the table).
std::vector<std::string> detailLines(const Grade& grade, bool withChanges)
{
    std::vector<std::string> lines;
    for (const std::string& line : grade.details) {
        const bool change =
            std::find(grade.changes.begin(), grade.changes.end(), line) != grade.changes.end();
        if (line != grade.verdict && (withChanges || !change)) {
            lines.push_back(shown(line));
        }
    }
    const std::vector<std::string> notes = rowNotes(grade);
    lines.insert(lines.end(), notes.begin(), notes.end());
    return lines;
}

} // namespace

// The texts, each shown safe.
std::vector<std::string> allShown(const std::vector<std::string>& texts)
{
    std::vector<std::string> safe;
    safe.reserve(texts.size());
    for (const std::string& text : texts) {
        safe.push_back(shown(text));
    }
    return safe;
}

std::vector<std::string> rowNotes(const Grade& grade)
{
    std::vector<std::string> notes;
    if (!grade.variation.empty()) {
        notes.push_back(grade.variation);
    }
    if (const std::string refused = refusalsText(grade.refused); !refused.empty()) {
        notes.push_back("refused: " + refused);
    }
    return notes;
}

nlohmann::json refusedJson(const std::vector<RefusalCount>& refused)
{
    nlohmann::json all = nlohmann::json::array();
    for (const RefusalCount& refusal : refused) {
        all.push_back({{"kind", refusal.kind}, {"times", refusal.times}, {"words", refusal.words}});
    }
    return all;
}

std::string csvField(const std::string& raw)
{
    // The order matters: the formula test must see the first character as it will be written, and
    // the apostrophe must go in before the quoting so that it lands inside the quotes. "=A1,B1"
    // becomes '=A1,B1 and then "'=A1,B1".
    std::string text = shown(raw);
    if (!text.empty() && kFormulaStarts.find(text.front()) != std::string_view::npos &&
        !isPlainNumber(text)) {
        text.insert(0, "'");
    }
    // Line breaks force quotes too, since a bare one would end the record early.
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    std::string quoted = "\"";
    for (const char c : text) {
        // A quote inside the field is doubled: say "hi" is written as "say ""hi""".
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    return quoted + "\"";
}

std::string worstText(const Grade& grade)
{
    return grade.anyFound ? std::to_string(grade.worst) : "-";
}

std::string coveredText(const Grade& grade)
{
    return grade.measured ? std::to_string(grade.cellsCovered) : "-";
}

std::string meanText(const Grade& grade)
{
    if (!grade.anyFound) {
        return "-";
    }
    std::ostringstream text;
    // Always two decimals, so 7.5 reads "7.50"; gradesJson keeps the mean unrounded.
    text << std::fixed << std::setprecision(2) << grade.mean;
    return text.str();
}

std::size_t tableWidth(int fd)
{
    constexpr std::size_t kNarrowest = 40;
    winsize size{};
    if (isatty(fd) == 1 && ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return std::max<std::size_t>(size.ws_col, kNarrowest);
    }
    const char* columns = std::getenv("COLUMNS"); // NOLINT(concurrency-mt-unsafe): read before any thread
    if (columns != nullptr && *columns != '\0' &&
        std::string_view(columns).find_first_not_of("0123456789") == std::string_view::npos &&
        std::string_view(columns).size() < 6) {
        return std::max<std::size_t>(std::stoul(columns), kNarrowest);
    }
    return kDefaultTableWidth;
}

TableLayout tableLayout(const std::vector<Grade>& grades, std::size_t width)
{
    TableLayout layout;
    layout.width = width;
    for (std::size_t c = 0; c < kColumns.size(); ++c) {
        layout.columns.at(c) = std::string(kColumns.at(c)).size();
    }
    for (const Grade& grade : grades) {
        const auto cells = cellsOf(grade);
        for (std::size_t c = 0; c + 1 < cells.size(); ++c) {
            layout.columns.at(c) = std::max(layout.columns.at(c), columnsOf(cells.at(c)));
        }
    }
    const auto used = [&layout] {
        std::size_t sum = 0;
        for (std::size_t c = 0; c + 1 < kColumnCount; ++c) {
            sum += layout.columns.at(c) + 2;
        }
        return sum;
    };
    // What gives way when the row is too wide, in turn: the changes (to their heading), the name (to
    // a quarter of the line), the verdict (to a quarter), then the name again (to its heading).
    const auto header = [](std::size_t c) { return std::string(kColumns.at(c)).size(); };
    std::size_t verdict = std::max(width / 3, header(kColumnCount - 1));
    const auto over = [&] { return used() + verdict > width ? used() + verdict - width : std::size_t{0}; };
    const auto narrow = [&](std::size_t& column, std::size_t least) {
        least = std::min(std::max(least, std::size_t{1}), column);
        column -= std::min(over(), column - least);
    };
    narrow(layout.columns.at(kChangesColumn), header(kChangesColumn));
    narrow(layout.columns.at(0), std::max(width / 4, header(0)));
    narrow(verdict, std::max(width / 4, header(kColumnCount - 1)));
    narrow(layout.columns.at(0), header(0));
    layout.columns.at(kColumnCount - 1) = used() < width ? std::max<std::size_t>(width - used(), 1) : verdict;
    return layout;
}

namespace {

// One row of cells, each wrapped in its column, the figures aligned to the right.
void writeCells(std::ostream& out, const Cells& cells, const TableLayout& layout)
{
    std::array<std::vector<std::string>, kColumnCount> lines;
    std::size_t height = 0;
    for (std::size_t c = 0; c < kColumnCount; ++c) {
        lines.at(c) = wrapped(cells.at(c), layout.columns.at(c), c == 0 ? kNameIndent : 0);
        height = std::max(height, lines.at(c).size());
    }
    // A name's further lines are indented, so that no line but a row's first begins with text.
    for (std::size_t l = 1; l < lines.front().size(); ++l) {
        lines.front().at(l).insert(0, kNameIndent, ' ');
    }
    for (std::size_t l = 0; l < height; ++l) {
        std::string line;
        for (std::size_t c = 0; c < kColumnCount; ++c) {
            const std::string text = l < lines.at(c).size() ? lines.at(c).at(l) : "";
            const std::size_t pad = layout.columns.at(c) - std::min(layout.columns.at(c), columnsOf(text));
            const bool number =
                std::find(kNumberColumns.begin(), kNumberColumns.end(), c) != kNumberColumns.end();
            if (c + 1 == kColumnCount) {
                line += text;
            } else {
                line += (number ? std::string(pad, ' ') + text : text + std::string(pad, ' ')) + "  ";
            }
        }
        out << line.substr(0, line.find_last_not_of(' ') + 1) << '\n';
    }
}

} // namespace

void writeTableHeader(std::ostream& out, const TableLayout& layout)
{
    Cells header;
    std::copy(kColumns.begin(), kColumns.end(), header.begin());
    writeCells(out, header, layout);
}

void writeTableRow(std::ostream& out, const Grade& grade, const TableLayout& layout)
{
    writeCells(out, cellsOf(grade), layout);
    constexpr std::size_t kIndent = 4;
    for (const std::string& detail : detailLines(grade, true)) {
        const std::vector<std::string> lines = wrapped(detail, layout.width - kIndent, kNameIndent);
        for (std::size_t l = 0; l < lines.size(); ++l) {
            out << std::string(l == 0 ? kIndent : kIndent + kNameIndent, ' ') << lines[l] << '\n';
        }
    }
}

void writeTable(std::ostream& out, const std::vector<Grade>& grades, std::size_t width)
{
    const TableLayout layout = tableLayout(grades, width);
    writeTableHeader(out, layout);
    for (const Grade& grade : grades) {
        writeTableRow(out, grade, layout);
    }
}

void writeCsvHeader(std::ostream& out)
{
    for (const char* column : kCsvColumns) {
        out << column << ',';
    }
    out << "variation,refused,details\n";
}

void writeCsvRow(std::ostream& out, const Grade& grade)
{
    Cells cells = cellsOf(grade);
    cells.at(kChangesColumn) = joined(grade.changes);
    for (const std::string& cell : cells) {
        out << csvField(cell) << ',';
    }
    Grade rest = grade;
    rest.variation.clear();
    rest.refused.clear();
    out << csvField(grade.variation) << ',' << csvField(refusalsText(grade.refused)) << ','
        << csvField(joined(detailLines(rest, false))) << '\n';
}

void writeCsv(std::ostream& out, const std::vector<Grade>& grades)
{
    writeCsvHeader(out);
    for (const Grade& grade : grades) {
        writeCsvRow(out, grade);
    }
}

nlohmann::json gradesJson(const std::vector<Grade>& grades)
{
    nlohmann::json all = nlohmann::json::array();
    for (const Grade& grade : grades) {
        nlohmann::json row = {{"submission", shown(grade.name)},
                              {"status", statusName(grade.status)},
                              {"worst", nullptr},
                              {"mean", nullptr},
                              {"cellsCovered", nullptr},
                              {"points", grade.points},
                              {"maxPoints", kMaxPoints},
                              {"verdict", shown(grade.verdict)},
                              {"cellsFound", grade.cellsFound},
                              {"changes", allShown(grade.changes)},
                              {"details", allShown(grade.details)},
                              {"refused", refusedJson(grade.refused)},
                              {"variation", nullptr}};
        if (!grade.variation.empty()) {
            row["variation"] = {
                {"text", grade.variation}, {"sweepWorsts", grade.sweepWorsts}, {"spread", nullptr}};
            if (!grade.sweepWorsts.empty()) {
                const auto [least, most] =
                    std::minmax_element(grade.sweepWorsts.begin(), grade.sweepWorsts.end());
                row["variation"]["spread"] = {*least, *most};
            }
        }
        if (grade.measured) {
            row["cellsCovered"] = grade.cellsCovered;
        }
        if (grade.anyFound) {
            row["worst"] = grade.worst;
            row["mean"] = grade.mean;
        }
        all.push_back(row);
    }
    return all;
}

} // namespace amulet
