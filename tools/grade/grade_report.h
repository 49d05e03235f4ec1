// The class's report: a table for the terminal, and the same rows as CSV and as JSON.
#pragma once

#include <ostream>
#include <vector>

#include <nlohmann/json.hpp>

#include "grade/grade.h"

namespace amulet {

// One row a submission: submission, status, worst case, mean, points, what changed outside the
// slot ("compass, main", "-" for nothing), and the verdict (for a graded row the bench's, for any
// other why it scored 0); then its details, indented, on lines of their own.
void writeTable(std::ostream& out, const std::vector<Grade>& grades);

// The same columns with a header line, the changes whole with their lines and the details each
// joined by "; ", quoted as RFC 4180 says.
void writeCsv(std::ostream& out, const std::vector<Grade>& grades);

// [{"submission", "status", "worst", "mean", "points", "maxPoints", "verdict", "cellsFound",
// "changes": [...], "details": [...]}]; worst and mean are null when no cell was found.
nlohmann::json gradesJson(const std::vector<Grade>& grades);

// A CSV field, quoted when it holds a comma, a quote or a line break.
std::string csvField(const std::string& text);

// The worst case as the reports write it: the number, or "-" when no cell was found.
std::string worstText(const Grade& grade);
std::string meanText(const Grade& grade);

} // namespace amulet
