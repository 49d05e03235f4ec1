// The class's rows as they are graded: each written as a line of JSON the moment its submission
// is graded, so that a grading stopped by a signal, a timeout or a crash keeps every finished row,
// a later run can grade only the submissions that have none (--resume), and every report (the
// table, the CSV, the JSON, the page) can be written again from the rows alone.
#pragma once

#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "grade/grade.h"

namespace amulet {

// A row as the rows file holds it: the JSON report's row, with the parts changed (for the table)
// and, when kept, the submission's heat map (for the page).
nlohmann::json rowJson(const Grade& grade, const std::string& heatMap);

// The grade that a row holds, and its heat map; throws nlohmann::json's errors for what is not a row.
Grade gradeOfRow(const nlohmann::json& row, std::string& heatMap);

// Where the rows of a report are kept: beside it, its extension replaced by ".rows.jsonl".
std::string rowsPath(const std::string& report);

struct KeptRow {
    Grade grade;
    std::string heatMap;
};

// The rows a rows file holds, by their line's order; a line that is not a whole row (the last one
// of a grading killed as it wrote) is passed over. None when there is no file.
std::vector<KeptRow> readRows(const std::string& path);

// Appends rows to a file, a whole line each, flushed at once; safe from several threads.
class RowWriter {
public:
    // Begins the file anew with the rows given (those kept from before), or returns false.
    bool open(const std::string& path, const std::vector<KeptRow>& kept);
    [[nodiscard]] bool isOpen() const { return file_.is_open(); }
    // False once a write has failed.
    bool write(const Grade& grade, const std::string& heatMap);

private:
    std::mutex lock_;
    std::ofstream file_;
};

} // namespace amulet
