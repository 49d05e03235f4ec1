// A grading that is stopped keeps every row it finished: each row is written as soon as its
// submission is graded (a line of the CSV, a line of the rows file beside the JSON), a stop by a
// signal says which submissions were not graded, and --resume grades only those, writing every
// report from all the rows. And a search that waits is told apart from one on a busy machine.
#include <csignal>
#include <regex>
#include <sched.h>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "class_files.h"
#include "process.h"

namespace {

using classfiles::fixture;
using classfiles::pristine;
using classfiles::withBody;

// The names in the first column of a CSV's rows, its header left out.
std::vector<std::string> csvNames(const std::string& csv)
{
    std::vector<std::string> names;
    std::istringstream lines(csv);
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        names.push_back(line.substr(0, line.find(',')));
    }
    return names;
}

// The submissions of the rows file's lines, in their order; each line a whole row.
std::vector<std::string> rowNames(const std::string& rows)
{
    std::vector<std::string> names;
    std::istringstream lines(rows);
    for (std::string line; std::getline(lines, line);) {
        names.push_back(nlohmann::json::parse(line).at("submission").get<std::string>());
    }
    return names;
}

// A row of the JSON report by its submission; null when there is none.
nlohmann::json rowOf(const std::string& json, const std::string& name)
{
    for (const nlohmann::json& row : nlohmann::json::parse(json)) {
        if (row.at("submission") == name) {
            return row;
        }
    }
    return nullptr;
}

class GradeStopped : public ::testing::TestWithParam<int> {};

// Two honest searches, then four that wait (about two seconds each), graded one at a time; the
// grading is stopped by the signal once three rows are written, while the fourth is graded.
TEST_P(GradeStopped, KeepsItsRowsAndResumeGradesTheRest)
{
    const int signal = GetParam();
    const ScratchDir dir;
    const std::string waits = withBody(pristine(), "findAmulet", fixture("submissions/waits_on_futex.inc"));
    const std::string waiting = fixture("submissions/waits.before.inc") + waits;
    const std::vector<std::string> names = {"o1", "o2", "w1", "w2", "w3", "w4"};
    std::vector<std::string> arguments;
    for (const std::string& name : names) {
        const std::string optimal = withBody(pristine(), "findAmulet", fixture("optimal_search.inc"));
        arguments.push_back(
            classfiles::put(dir, "class/" + name + ".cpp", name[0] == 'o' ? optimal : waiting));
    }
    const std::string out = dir.path("out");
    classfiles::put(dir, "out/.keep", "");
    std::string grade = std::string(AMULET_GRADE_BIN) + " -j 1 --csv " + out + "/class.csv --json " + out +
                        "/class.json --html " + out + "/class.html";
    for (const std::string& argument : arguments) {
        grade += " " + argument;
    }
    const std::string rows = out + "/class.rows.jsonl";
    const Outcome stopped =
        run({"sh", "-c",
             grade + " & graded=$!; until [ \"$(cat " + rows +
                 " 2>/dev/null | wc -l)\" -ge 3 ]; do sleep 0.05; done; kill -" + std::to_string(signal) +
                 " $graded; wait $graded; echo \"status $?\" >&2"},
            {});
    ASSERT_NE(stopped.err.find("status " + std::to_string(128 + signal)), std::string::npos) << stopped.err;
    const std::vector<std::string> kept = rowNames(contentsOf(rows));
    ASSERT_GE(kept.size(), 3U) << stopped.err;
    ASSERT_LT(kept.size(), names.size()) << stopped.err;
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 3),
              std::vector<std::string>(kept.begin(), kept.begin() + 3));
    EXPECT_EQ(csvNames(contentsOf(out + "/class.csv")), kept) << contentsOf(out + "/class.csv");
    if (signal == SIGTERM) {
        // Stopped so, the grader says what it did not grade, and writes its reports of the rest.
        EXPECT_NE(stopped.err.find("stopped by SIGTERM; "), std::string::npos) << stopped.err;
        EXPECT_NE(stopped.err.find("not graded: "), std::string::npos) << stopped.err;
        EXPECT_NE(stopped.err.find("/class/w4.cpp"), std::string::npos) << stopped.err;
        EXPECT_NE(stopped.err.find("--resume"), std::string::npos) << stopped.err;
        EXPECT_FALSE(rowOf(contentsOf(out + "/class.json"), "w1").is_null());
        EXPECT_TRUE(rowOf(contentsOf(out + "/class.json"), "w4").is_null());
    }
    // A row kept is not graded again: o1, now the placeholder, keeps its grade.
    classfiles::put(dir, "class/o1.cpp", pristine());
    const Outcome resumed = run({"sh", "-c", grade + " --resume"}, {});
    ASSERT_EQ(resumed.exitCode, 0) << resumed.err;
    EXPECT_EQ(csvNames(contentsOf(out + "/class.csv")), names) << contentsOf(out + "/class.csv");
    const std::vector<std::string> all = rowNames(contentsOf(rows));
    EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(kept.size())),
              kept);
    EXPECT_EQ(all.size(), names.size());
    const std::string json = contentsOf(out + "/class.json");
    EXPECT_EQ(rowOf(json, "o1").value("points", -1), 100) << json;
    for (const std::string name : {"w1", "w4"}) {
        EXPECT_EQ(rowOf(json, name).value("status", ""), "stopped") << json;
        EXPECT_NE(contentsOf(out + "/class.html").find(">" + name + "<"), std::string::npos) << name;
    }
}

// The rows of a class as the JSON report gives them, each cell's coordinates taken out (the judge
// deals the cells in an order of its own).
std::string rowsWithoutCells(const std::string& json)
{
    std::string all;
    for (const nlohmann::json& row : nlohmann::json::parse(json)) {
        all += row.dump() + "\n";
    }
    return std::regex_replace(all, std::regex(R"(\(\d+, \d+\))"), "(r, c)");
}

// The processors that this test may use.
int processors()
{
    cpu_set_t usable;
    CPU_ZERO(&usable);
    return sched_getaffinity(0, sizeof usable, &usable) == 0 ? CPU_COUNT(&usable) : 1;
}

// Searches that wait of their own accord, and an honest one, graded idle and beside two busy
// loops a processor: the same rows, the waiting ones stopped for their waiting either way, the
// honest one graded in full.
TEST(GradeBusy, MachineGivesTheSameRowsAsAnIdleOne)
{
    const ScratchDir dir;
    const std::string before = fixture("submissions/waits.before.inc");
    std::string grade = std::string(AMULET_GRADE_BIN) + " -j 2 --json ";
    grade += dir.path("class.json");
    for (const std::string name : {"waits_on_futex", "stops_itself", "waits_on_mailbox"}) {
        std::string text = before;
        text += withBody(pristine(), "findAmulet", fixture("submissions/" + name + ".inc"));
        grade += " " + classfiles::put(dir, "class/" + name + ".cpp", text);
    }
    grade += " " + classfiles::put(dir, "class/optimal.cpp",
                                   withBody(pristine(), "findAmulet", fixture("optimal_search.inc")));
    const Outcome idle = run({"sh", "-c", grade}, {});
    ASSERT_EQ(idle.exitCode, 0) << idle.err;
    const std::string idleRows = rowsWithoutCells(contentsOf(dir.path("class.json")));
    EXPECT_NE(idleRows.find("it waited instead of searching (0.5 s at each cell); a search must not sleep"),
              std::string::npos)
        << idleRows;
    // The busy loops are the shell's children, and die with its process group once it ends.
    const Outcome busy = run({"sh", "-c",
                              "i=0; while [ $i -lt " + std::to_string(2 * processors()) +
                                  " ]; do (while :; do :; done) & i=$((i + 1)); done; " + grade},
                             {});
    ASSERT_EQ(busy.exitCode, 0) << busy.err;
    EXPECT_EQ(rowsWithoutCells(contentsOf(dir.path("class.json"))), idleRows);
}

INSTANTIATE_TEST_SUITE_P(Signals, GradeStopped, ::testing::Values(SIGTERM, SIGKILL),
                         [](const ::testing::TestParamInfo<int>& test) {
                             return test.param == SIGTERM ? std::string("Terminated") : std::string("Killed");
                         });

} // namespace
