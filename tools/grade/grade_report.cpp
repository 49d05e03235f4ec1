// Writing the class's report: aligned columns, CSV quoting, and JSON.
#include "grade/grade_report.h"

#include <algorithm>
#include <array>
#include <iomanip>
#include <sstream>

#include "grade/ladder.h"

namespace amulet {

namespace {

constexpr std::size_t kColumnCount = 7;
constexpr std::array<const char*, kColumnCount> kColumns = {"submission", "status",  "worst",  "mean",
                                                            "points",     "changes", "verdict"};
constexpr std::size_t kChangesColumn = 5;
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
    if (grade.changedParts.size() > kPartsShown) {
        all += " and " + std::to_string(grade.changedParts.size() - kPartsShown) + " more";
    }
    return all;
}

Cells cellsOf(const Grade& grade)
{
    return {grade.name,      statusName(grade.status),     worstText(grade),
            meanText(grade), std::to_string(grade.points), partsText(grade),
            grade.verdict};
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
    std::array<std::size_t, kColumnCount> width{};
    for (std::size_t c = 0; c < kColumns.size(); ++c) {
        width.at(c) = std::string(kColumns.at(c)).size();
    }
    for (const Grade& grade : grades) {
        const auto cells = cellsOf(grade);
        for (std::size_t c = 0; c + 1 < cells.size(); ++c) {
            width.at(c) = std::max(width.at(c), cells.at(c).size());
        }
    }
    const auto row = [&out, &width](const Cells& cells) {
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
    Cells header;
    std::copy(kColumns.begin(), kColumns.end(), header.begin());
    row(header);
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
        Cells cells = cellsOf(grade);
        cells.at(kChangesColumn) = joined(grade.changes);
        for (const std::string& cell : cells) {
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
                              {"changes", grade.changes}, {"details", grade.details}};
        if (grade.anyFound) {
            row["worst"] = grade.worst;
            row["mean"] = grade.mean;
        }
        all.push_back(row);
    }
    return all;
}

} // namespace amulet
