// Writing the class's report: aligned columns, CSV quoting, and JSON.
#include "grade/grade_report.h"

#include <algorithm>
#include <array>
#include <iomanip>
#include <sstream>

#include "grade/ladder.h"

namespace amulet {

namespace {

constexpr std::array<const char*, 6> kColumns = {"submission", "status", "worst",
                                                 "mean",       "points", "verdict"};

std::array<std::string, 6> cellsOf(const Grade& grade)
{
    return {grade.name,      statusName(grade.status),     worstText(grade),
            meanText(grade), std::to_string(grade.points), grade.verdict};
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string all;
    for (const std::string& line : lines) {
        all += (all.empty() ? "" : "; ") + line;
    }
    return all;
}

} // namespace

std::string csvField(const std::string& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    std::string quoted = "\"";
    for (const char c : text) {
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    return quoted + "\"";
}

std::string worstText(const Grade& grade)
{
    return grade.anyFound ? std::to_string(grade.worst) : "-";
}

std::string meanText(const Grade& grade)
{
    if (!grade.anyFound) {
        return "-";
    }
    std::ostringstream text;
    text << std::fixed << std::setprecision(2) << grade.mean;
    return text.str();
}

void writeTable(std::ostream& out, const std::vector<Grade>& grades)
{
    std::array<std::size_t, 6> width{};
    for (std::size_t c = 0; c < kColumns.size(); ++c) {
        width.at(c) = std::string(kColumns.at(c)).size();
    }
    for (const Grade& grade : grades) {
        const auto cells = cellsOf(grade);
        for (std::size_t c = 0; c + 1 < cells.size(); ++c) {
            width.at(c) = std::max(width.at(c), cells.at(c).size());
        }
    }
    const auto row = [&out, &width](const std::array<std::string, 6>& cells) {
        for (std::size_t c = 0; c < cells.size(); ++c) {
            const bool number = c == 2 || c == 3 || c == 4;
            out << (number ? std::right : std::left);
            if (c + 1 < cells.size()) {
                out << std::setw(static_cast<int>(width.at(c))) << cells.at(c) << "  ";
            } else {
                out << cells.at(c);
            }
        }
        out << '\n';
    };
    row({kColumns[0], kColumns[1], kColumns[2], kColumns[3], kColumns[4], kColumns[5]});
    for (const Grade& grade : grades) {
        row(cellsOf(grade));
        for (const std::string& line : grade.details) {
            out << "    " << line << '\n';
        }
    }
}

void writeCsv(std::ostream& out, const std::vector<Grade>& grades)
{
    for (const char* column : kColumns) {
        out << column << ',';
    }
    out << "details\n";
    for (const Grade& grade : grades) {
        for (const std::string& cell : cellsOf(grade)) {
            out << csvField(cell) << ',';
        }
        out << csvField(joined(grade.details)) << '\n';
    }
}

nlohmann::json gradesJson(const std::vector<Grade>& grades)
{
    nlohmann::json all = nlohmann::json::array();
    for (const Grade& grade : grades) {
        nlohmann::json row = {{"submission", grade.name}, {"status", statusName(grade.status)},
                              {"worst", nullptr},         {"mean", nullptr},
                              {"points", grade.points},   {"maxPoints", kMaxPoints},
                              {"verdict", grade.verdict}, {"cellsFound", grade.cellsFound},
                              {"details", grade.details}};
        if (grade.anyFound) {
            row["worst"] = grade.worst;
            row["mean"] = grade.mean;
        }
        all.push_back(row);
    }
    return all;
}

} // namespace amulet
