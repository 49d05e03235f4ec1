// Writing the class's report: aligned columns, CSV quoting, and JSON.
#include "grade/grade_report.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <iomanip>
#include <sstream>
#include <string_view>

#include "grade/ladder.h"
#include "report/untrusted.h"

namespace amulet {

namespace {

// Turns finished grades into a terminal table, CSV or JSON. The table and the CSV share cellsOf,
// which makes one row of text; the JSON reads the Grade itself, so its figures stay numbers and a
// missing one is null where the text forms show "-". Columns are tied together by position alone:
// both name arrays, the index constants and cellsOf must change together. Text goes through shown
// before it is written, and csvField adds the CSV's own escaping on top.
constexpr std::size_t kColumnCount = 8;
constexpr std::array<const char*, kColumnCount> kColumns = {"submission", "status", "worst",   "mean",
                                                            "cells",      "points", "changes", "verdict"};
// The CSV's names of the same columns: the cells that worst and mean cover, by a name that says so.
constexpr std::array<const char*, kColumnCount> kCsvColumns = {
    "submission", "status", "worst", "mean", "cellsCovered", "points", "changes", "verdict"};
// Holds for both name arrays and for cellsOf; writeCsv overwrites the cell at this index, so a
// column put in before it moves the number.
constexpr std::size_t kChangesColumn = 6;
// The columns of figures, aligned to the right.
constexpr std::array<std::size_t, 4> kNumberColumns = {2, 3, 4, 5};
// A CSV field that begins so is a formula to a spreadsheet.
constexpr std::string_view kFormulaStarts = "=+-@";
constexpr std::size_t kPartsShown = 3;

using Cells = std::array<std::string, kColumnCount>;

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

// The columns a text takes on a terminal: one a character, however many bytes it takes in UTF-8.
std::size_t columnsOf(const std::string& text)
{
    // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx): "é" is C3 A9, of which
    // only C3 counts, so it takes one column.
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0U) != 0x80U; }));
}

} // namespace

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

void writeTable(std::ostream& out, const std::vector<Grade>& grades)
{
    std::array<std::size_t, kColumnCount> width{};
    for (std::size_t c = 0; c < kColumns.size(); ++c) {
        width.at(c) = std::string(kColumns.at(c)).size();
    }
    // The widths must be final before the header is written, so the rows are built once here to be
    // measured and again below to be written.
    for (const Grade& grade : grades) {
        const auto cells = cellsOf(grade);
        // The last column, the verdict, is neither measured nor padded, so rows carry no trailing
        // blanks.
        for (std::size_t c = 0; c + 1 < cells.size(); ++c) {
            width.at(c) = std::max(width.at(c), columnsOf(cells.at(c)));
        }
    }
    const auto row = [&out, &width](const Cells& cells) {
        for (std::size_t c = 0; c < cells.size(); ++c) {
            const bool number =
                std::find(kNumberColumns.begin(), kNumberColumns.end(), c) != kNumberColumns.end();
            if (c + 1 < cells.size()) {
                // Cannot wrap below zero, because width already covers the heading and each
                // grade's cell in this column. Padding is done by hand since std::setw would count
                // bytes, not characters.
                const std::size_t pad = width.at(c) - columnsOf(cells.at(c));
                out << (number ? std::string(pad, ' ') + cells.at(c) : cells.at(c) + std::string(pad, ' '))
                    << "  ";
            } else {
                out << cells.at(c);
            }
        }
        out << '\n';
    };
    Cells header;
    std::copy(kColumns.begin(), kColumns.end(), header.begin());
    row(header);
    for (const Grade& grade : grades) {
        row(cellsOf(grade));
        for (const std::string& line : grade.details) {
            out << "    " << shown(line) << '\n';
        }
    }
}

void writeCsv(std::ostream& out, const std::vector<Grade>& grades)
{
    for (const char* column : kCsvColumns) {
        out << column << ',';
    }
    out << "details\n";
    for (const Grade& grade : grades) {
        Cells cells = cellsOf(grade);
        // The table's shortened list of parts gives way to the full change lines; with no changes
        // the cell is empty here, not "-".
        cells.at(kChangesColumn) = joined(grade.changes);
        for (const std::string& cell : cells) {
            // Each of the eight cells brings its own comma, and the details close the row as the
            // ninth field, matching the header line.
            out << csvField(cell) << ',';
        }
        out << csvField(joined(grade.details)) << '\n';
    }
}

nlohmann::json gradesJson(const std::vector<Grade>& grades)
{
    // Made an array explicitly, so that no grades give [] and not null.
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
                              {"details", allShown(grade.details)}};
        // The nulls above keep the keys present in every row. Two separate flags replace them:
        // measured for the cells covered, anyFound for worst and mean.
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
