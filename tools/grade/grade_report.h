// The class's report: a table for the terminal, and the same rows as CSV and as JSON.
#pragma once

#include <ostream>
#include <vector>

#include <nlohmann/json.hpp>

#include "grade/grade.h"

namespace amulet {

// One row a submission: submission, status, worst case, mean, the cells that worst and mean are
// taken over (10000 for a graded row), points, what changed outside the slot ("compass, main",
// "-" for nothing), and the verdict (for a graded row the bench's, for any other why it scored 0);
// then its details, indented, on lines of their own. Every text from a submission is shown safe.
void writeTable(std::ostream& out, const std::vector<Grade>& grades);

// The same columns with a header line (the cells' column named cellsCovered), the changes whole
// with their lines and the details each joined by "; ", quoted as RFC 4180 says.
void writeCsv(std::ostream& out, const std::vector<Grade>& grades);

// [{"submission", "status", "worst", "mean", "cellsCovered", "points", "maxPoints", "verdict",
// "cellsFound", "changes": [...], "details": [...]}]; worst and mean are null when no cell was
// found, cellsCovered when the judge did not run to its end.
nlohmann::json gradesJson(const std::vector<Grade>& grades);

// A CSV field: shown safe, a leading =, +, - or @ of what is not a number neutralised by a quote
// ('=HYPERLINK(...)), and quoted when it holds a comma or a quote.
std::string csvField(const std::string& raw);

// The worst case as the reports write it: the number, or "-" when no cell was found.
std::string worstText(const Grade& grade);
std::string meanText(const Grade& grade);
// The cells that worst and mean cover, or "-" when the judge did not run to its end.
std::string coveredText(const Grade& grade);

} // namespace amulet
