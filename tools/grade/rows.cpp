// Rows written a line at a time, and read back.
#include "grade/rows.h"

#include <array>
#include <filesystem>
#include <optional>
#include <sstream>

#include "grade/grade_report.h"
#include "report/untrusted.h"

namespace amulet {

namespace {

// A status that rowJson writes but this list lacks cannot be read back: statusNamed throws for it,
// and readRows then passes over the whole row.
constexpr std::array<Status, 9> kStatuses = {Status::Graded,     Status::Altered,  Status::DoesNotCompile,
                                             Status::Crashed,    Status::Stopped,  Status::RanOut,
                                             Status::Miscounted, Status::OwnTrial, Status::NotJudged};

// Inverts statusName by comparing the name with that of each listed status, so the two directions
// share one spelling.
Status statusNamed(const std::string& name)
{
    for (const Status status : kStatuses) {
        if (name == statusName(status)) {
            return status;
        }
    }
    throw std::invalid_argument("unknown status " + name);
}

// A null or any other non-array gives an empty list; an array holding something other than strings
// still throws.
std::vector<std::string> texts(const nlohmann::json& list)
{
    return list.is_array() ? list.get<std::vector<std::string>>() : std::vector<std::string>{};
}

// Row first, then column, as cellOf reads them: the cell at row 2, column 5 becomes [2,5], and no
// cell becomes null.
nlohmann::json cellJson(const std::optional<Cell>& cell)
{
    return cell ? nlohmann::json::array({cell->row, cell->col}) : nlohmann::json();
}

std::optional<Cell> cellOf(const nlohmann::json& json)
{
    if (!json.is_array()) {
        return std::nullopt;
    }
    return Cell{json.at(0).get<int>(), json.at(1).get<int>()};
}

} // namespace

// Starts from the JSON report's own row, so the keys that gradeOfRow requires come from
// gradesJson; those added here are read back as optional.
nlohmann::json rowJson(const Grade& grade, const std::string& heatMap)
{
    nlohmann::json row = gradesJson({grade}).at(0);
    std::vector<std::string> parts;
    parts.reserve(grade.changedParts.size());
    for (const std::string& part : grade.changedParts) {
        // The row keeps what shown() returns, so a grade read back carries that text and not the
        // part as it was in memory.
        parts.push_back(shown(part));
    }
    row["changedParts"] = parts;
    row["worstCell"] = cellJson(grade.worstCell);
    row["problemCell"] = cellJson(grade.problemCell);
    row["compiled"] = grade.compiled;
    if (!heatMap.empty()) {
        row["heatMap"] = heatMap;
    }
    return row;
}

// Keys read with at() must be there or the call throws; those read with value() may be missing.
// heatMap is assigned last, so a throw leaves the caller's string as it was.
Grade gradeOfRow(const nlohmann::json& row, std::string& heatMap)
{
    Grade grade;
    grade.name = row.at("submission").get<std::string>();
    grade.status = statusNamed(row.at("status").get<std::string>());
    grade.points = row.at("points").get<int>();
    grade.verdict = row.at("verdict").get<std::string>();
    grade.cellsFound = row.at("cellsFound").get<int>();
    grade.changes = texts(row.at("changes"));
    grade.details = texts(row.at("details"));
    grade.changedParts = texts(row.value("changedParts", nlohmann::json::array()));
    // The flag has no key of its own: a null count stands for a grade that was not measured.
    if (const nlohmann::json& covered = row.at("cellsCovered"); !covered.is_null()) {
        grade.measured = true;
        grade.cellsCovered = covered.get<int>();
    }
    // Likewise null when nothing was found; the mean is then not read at all.
    if (const nlohmann::json& worst = row.at("worst"); !worst.is_null()) {
        grade.anyFound = true;
        grade.worst = worst.get<int>();
        grade.mean = row.at("mean").get<double>();
    }
    for (const nlohmann::json& refusal : row.value("refused", nlohmann::json::array())) {
        grade.refused.push_back({refusal.at("kind").get<std::string>(),
                                 refusal.at("words").get<std::string>(), refusal.at("times").get<int>()});
    }
    if (const nlohmann::json variation = row.value("variation", nlohmann::json()); variation.is_object()) {
        grade.variation = variation.at("text").get<std::string>();
        grade.sweepWorsts = variation.at("sweepWorsts").get<std::vector<int>>();
    }
    grade.worstCell = cellOf(row.value("worstCell", nlohmann::json()));
    grade.problemCell = cellOf(row.value("problemCell", nlohmann::json()));
    grade.compiled = row.value("compiled", "");
    heatMap = row.value("heatMap", "");
    return grade;
}

// Only the last extension is replaced: "out/class.json" gives "out/class.rows.jsonl". Reports that
// differ only in that extension therefore share one rows file.
std::string rowsPath(const std::string& report)
{
    std::filesystem::path path(report);
    path.replace_extension(".rows.jsonl");
    return path.string();
}

std::vector<KeptRow> readRows(const std::string& path)
{
    std::vector<KeptRow> rows;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        // The row is added only after it has been parsed and converted in full, so a failure in
        // either adds nothing and reading goes on with the next line.
        try {
            KeptRow kept;
            kept.grade = gradeOfRow(nlohmann::json::parse(line), kept.heatMap);
            rows.push_back(std::move(kept));
        } catch (const std::exception&) {
            continue; // not a whole row
        }
    }
    return rows;
}

bool RowWriter::open(const std::string& path, const std::vector<KeptRow>& kept)
{
    const std::lock_guard<std::mutex> hold(lock_);
    // Truncating discards the old rows, so those to keep must have been read into memory before
    // this call.
    file_.open(path, std::ios::trunc);
    for (const KeptRow& row : kept) {
        file_ << jsonText(rowJson(row.grade, row.heatMap), -1) << '\n';
    }
    file_.flush();
    return static_cast<bool>(file_);
}

bool RowWriter::write(const Grade& grade, const std::string& heatMap)
{
    // Held over both the line and its flush, so that rows from two threads cannot mix within a
    // line.
    const std::lock_guard<std::mutex> hold(lock_);
    file_ << jsonText(rowJson(grade, heatMap), -1) << '\n';
    file_.flush();
    return static_cast<bool>(file_);
}

} // namespace amulet
