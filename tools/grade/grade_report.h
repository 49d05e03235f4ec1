// The class's report: a table for the terminal, and the same rows as CSV and as JSON.
#pragma once

#include <array>
#include <ostream>
#include <vector>

#include <nlohmann/json.hpp>

#include "grade/grade.h"

namespace amulet {

constexpr std::size_t kColumnCount = 8;
// The width of the table off a terminal, when COLUMNS does not say.
constexpr std::size_t kDefaultTableWidth = 100;

// The width that a table written to the descriptor fits: the terminal's, off a terminal COLUMNS if
// set, else kDefaultTableWidth.
std::size_t tableWidth(int fd);

// The table's columns, as wide as their widest cell, but the name and the changes narrowed (and
// wrapped) so that the verdict keeps a third of the width, and the verdict the rest of it.
struct TableLayout {
    std::size_t width = kDefaultTableWidth;
    std::array<std::size_t, kColumnCount> columns{};
};
TableLayout tableLayout(const std::vector<Grade>& grades, std::size_t width);

// One row a submission: submission, status, worst case, mean, the cells that worst and mean are
// taken over (10000 for a graded row), points, what changed outside the slot ("compass, main",
// "-" for nothing), and the verdict (for a graded row the bench's, for any other why it scored 0),
// each wrapped in its column; then, indented and wrapped, what the row does not say: the changes
// with their lines, each other problem, the variation of its questions and the calls refused.
// Every text from a submission is shown safe.
void writeTableHeader(std::ostream& out, const TableLayout& layout);
void writeTableRow(std::ostream& out, const Grade& grade, const TableLayout& layout);
void writeTable(std::ostream& out, const std::vector<Grade>& grades, std::size_t width = kDefaultTableWidth);

// The same columns with a header line (the cells' column named cellsCovered), the changes whole
// with their lines; then a column each for the variation of its questions, the calls refused
// ("opening a file ×1") and the other details joined by "; ", none of them what another column
// says; quoted as RFC 4180 says.
void writeCsvHeader(std::ostream& out);
void writeCsvRow(std::ostream& out, const Grade& grade);
void writeCsv(std::ostream& out, const std::vector<Grade>& grades);

// [{"submission", "status", "worst", "mean", "cellsCovered", "points", "maxPoints", "verdict",
// "cellsFound", "changes": [...], "details": [...], "refused": [{"kind", "times", "words"}],
// "variation": {"text", "sweepWorsts", "spread": [least, most]} or null}]; worst and mean are
// null when no cell was found, cellsCovered when the judge did not run to its end.
nlohmann::json gradesJson(const std::vector<Grade>& grades);

// The texts, each shown safe.
std::vector<std::string> allShown(const std::vector<std::string>& texts);

// What a row says beyond its details, a line each: that its questions vary from run to run (with
// each sweep's worst case), and the calls refused ("refused: opening a file ×1").
std::vector<std::string> rowNotes(const Grade& grade);

// The calls refused, by kind, as the JSON writes them.
nlohmann::json refusedJson(const std::vector<RefusalCount>& refused);

// A CSV field: shown safe, a leading =, +, - or @ of what is not a number neutralised by a quote
// ('=HYPERLINK(...)), and quoted when it holds a comma or a quote.
std::string csvField(const std::string& raw);

// The worst case as the reports write it: the number, or "-" when no cell was found.
std::string worstText(const Grade& grade);
std::string meanText(const Grade& grade);
// The cells that worst and mean cover, or "-" when the judge did not run to its end.
std::string coveredText(const Grade& grade);

} // namespace amulet
