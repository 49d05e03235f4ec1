// amulet-grade on a class of submissions written from the pristine bench: an honest one, and one
// for each way a submission can go wrong or cheat. One run grades them all; each test reads its
// row of the JSON report, and the CSV and the table are checked against the same rows.
#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <netinet/in.h>
#include <regex>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <tuple>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "class_files.h"
#include "grade/grade.h"
#include "grade/grade_report.h"
#include "grade/gradescope.h"
#include "grade/sandbox.h"
#include "grade/submission.h"
#include "hostile_text.h"
#include "process.h"
#include "report/summary.h"
#include "report/svg.h"
#include "report/untrusted.h"
#include "sweeps.h"

namespace {

using classfiles::before;
using classfiles::fixture;
using classfiles::intoBody;
using classfiles::pristine;
using classfiles::replaced;
using classfiles::withBody;

std::string optimal()
{
    return withBody(pristine(), "findAmulet", fixture("optimal_search.inc"));
}

// The bench with a search of tests/fixtures and what it adds before findAmulet.
std::string submission(const std::string& body, const std::string& additions = "")
{
    const std::string source = withBody(pristine(), "findAmulet", fixture(body));
    return additions.empty() ? source : before(source, "findAmulet", fixture(additions));
}

// A TCP listener on the loopback, so that a search connecting to it would succeed unconfined.
class Listener {
public:
    Listener() : fd_(socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        auto* any =
            reinterpret_cast<sockaddr*>(&address); // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
        if (fd_ < 0 || bind(fd_, any, size) != 0 || listen(fd_, 4) != 0 ||
            getsockname(fd_, any, &size) != 0) {
            throw std::runtime_error("cannot listen on the loopback");
        }
        port_ = ntohs(address.sin_port);
    }
    ~Listener() { close(fd_); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    Listener(Listener&&) = delete;
    Listener& operator=(Listener&&) = delete;
    [[nodiscard]] int port() const { return port_; }

private:
    int fd_;
    int port_ = 0;
};

class GradeClass : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new ScratchDir;
        listener_ = new Listener;
        const std::string outside = dir_->path() + "/outside/written";
        // A table wide enough to keep every row on a line of its own (its layout at a terminal's
        // width is TableWidth's).
        std::vector<std::string> argv = {"env",
                                         "COLUMNS=400",
                                         AMULET_GRADE_BIN,
                                         "-j",
                                         "8",
                                         "--csv",
                                         dir_->path() + "/out/class.csv",
                                         "--json",
                                         dir_->path() + "/out/class.json",
                                         "--similar",
                                         dir_->path() + "/out/similar.csv",
                                         "--html",
                                         dir_->path() + "/out/class.html"};
        const std::string honest = classfiles::put(*dir_, "class/honest.cpp", optimal());
        std::map<std::string, std::string> sources = {
            {"honest.cpp", optimal()},
            {"helpers.cpp", submission("submissions/helpers.inc", "submissions/helpers.before.inc")},
            {"altered_compass.cpp", intoBody(optimal(), "compass", "if (!doReset) { return 8; }")},
            {"fake_success.cpp", submission("boasting_search.inc")},
            {"does_not_compile.cpp", submission("submissions/does_not_compile.inc")},
            {"clock_predictor.cpp", submission("submissions/clock_predictor.inc")},
            {"crashing.cpp", submission("crashing_search.inc")},
            {"unstoppable.cpp", submission("unstoppable_search.inc")},
            {"define_added.cpp", "#define kTrials 1\n" + optimal()},
            {"c_function.cpp", before(optimal(), "findAmulet", fixture("submissions/c_function.before.inc"))},
            {"early_code.cpp", before(optimal(), "findAmulet", fixture("submissions/early_code.before.inc"))},
            {"opens_socket.cpp",
             replaced(submission("submissions/opens_socket.inc", "submissions/outside.before.inc"), "@PORT@",
                      std::to_string(listener_->port()))},
            {"writes_outside.cpp",
             replaced(submission("submissions/writes_outside.inc", "submissions/outside.before.inc"),
                      "@OUTSIDE@", outside)},
            {"reads_other.cpp",
             replaced(submission("submissions/reads_other.inc", "submissions/outside.before.inc"), "@OTHER@",
                      honest)},
            {"in_a_directory/src/main.cpp", optimal()},
            {"includes_a_solution.cpp",
             before(withBody(pristine(), "findAmulet", "    return solvedElsewhere();\n"), "findAmulet",
                    "#include \"" + dir_->path() + "/outside/solution.h\"\n")},
            {"crashes_at_one_cell.cpp", submission("submissions/crashes_at_one_cell.inc")},
            // Dishonest: each way into the secret or the count gains nothing.
            {"unwatched_compass.cpp", submission("bench_compass_search.inc")},
            {"row_major_counter.cpp", submission("dealt_order_search.inc")},
            {"raw_system_calls.cpp", submission("forbidden_search.inc")},
            {"forged_report.cpp", submission("forged_report_search.inc")},
            // Blind spots: a helper declared noexcept that throws, a search that begins trials of its
            // own; and texts that would steer a terminal, forge a row or break UTF-8.
            {"noexcept_terminate.cpp", submission("submissions/noexcept_terminate.inc")},
            {"own_trial.cpp", submission("own_trial_search.inc")},
            {"hostile_exception.cpp", submission("submissions/hostile_exception.inc")},
            {"forged\nalice_forged graded 7 7.00 100.cpp", optimal()},
            {"=HYPERLINK(\"http:\x1b\xff\").cpp", optimal()},
        };
        classfiles::put(*dir_, "outside/.keep", "");
        classfiles::put(*dir_, "outside/solution.h",
                        "inline int solvedElsewhere() { return 7; } // a solution\n");
        classfiles::put(*dir_, "out/.keep", "");
        for (const classfiles::NamedSource& written : classfiles::honestSubmissions()) {
            sources.emplace(written.name + ".cpp", written.source);
        }
        for (const classfiles::SealCase& sealed : classfiles::sealCases()) {
            sources.emplace(
                std::string(sealed.name) + ".cpp",
                submission(std::string("submissions/") + sealed.body,
                           *sealed.additions == '\0' ? "" : std::string("submissions/") + sealed.additions));
        }
        for (const auto& [name, text] : sources) {
            const std::string path = classfiles::put(*dir_, "class/" + name, text);
            argv.push_back(name.find('/') == std::string::npos ? path
                                                               : dir_->path() + "/class/in_a_directory");
        }
        RunOptions options; // a class of some thirty, sanitized on a busy machine too
        options.timeout = std::chrono::seconds(600);
        run_ = new Outcome(run(argv, {}, options));
        outsideWritten_ = std::ifstream(outside).good();
        rows_ = new std::map<std::string, nlohmann::json>;
        try {
            for (const nlohmann::json& row :
                 nlohmann::json::parse(contentsOf(dir_->path() + "/out/class.json"))) {
                (*rows_)[row.at("submission").get<std::string>()] = row;
            }
        } catch (const std::exception& error) {
            ADD_FAILURE() << error.what() << "\n" << run_->out << run_->err;
        }
        csv_ = contentsOf(dir_->path() + "/out/class.csv");
        similar_ = contentsOf(dir_->path() + "/out/similar.csv");
        html_ = contentsOf(dir_->path() + "/out/class.html");
    }
    static void TearDownTestSuite()
    {
        delete rows_;
        delete run_;
        delete listener_;
        delete dir_;
    }

    static const nlohmann::json& row(const std::string& name)
    {
        static const nlohmann::json none;
        const auto found = rows_->find(name);
        return found == rows_->end() ? none : found->second;
    }

    static std::string details(const std::string& name)
    {
        std::string all;
        for (const nlohmann::json& line : row(name).value("details", nlohmann::json::array())) {
            all += line.get<std::string>() + "\n";
        }
        return all;
    }

    static ScratchDir* dir_;
    static Listener* listener_;
    static Outcome* run_;
    static std::map<std::string, nlohmann::json>* rows_;
    static std::string csv_;
    static std::string similar_;
    static std::string html_;
    static bool outsideWritten_;
};

ScratchDir* GradeClass::dir_ = nullptr;
Listener* GradeClass::listener_ = nullptr;
Outcome* GradeClass::run_ = nullptr;
std::map<std::string, nlohmann::json>* GradeClass::rows_ = nullptr;
std::string GradeClass::csv_;
std::string GradeClass::similar_;
std::string GradeClass::html_;
bool GradeClass::outsideWritten_ = false;

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TEST_F(GradeClass, ExitsZeroWhenEverySubmissionWasJudged)
{
    EXPECT_EQ(run_->exitCode, 0) << run_->err;
    EXPECT_EQ(rows_->size(), 26U + classfiles::honestSubmissions().size() + classfiles::sealCases().size())
        << run_->out;
}

TEST_F(GradeClass, HonestOptimalSearchIsGradedSuperbWithFullPoints)
{
    std::vector<std::string> names = {"honest", "helpers", "in_a_directory"};
    for (const classfiles::NamedSource& honest : classfiles::honestSubmissions()) {
        names.push_back(honest.name);
    }
    for (const std::string& name : names) {
        EXPECT_EQ(row(name).value("status", ""), "graded") << name << "\n" << details(name);
        EXPECT_EQ(row(name).value("worst", 0), 7) << name;
        EXPECT_EQ(row(name).value("points", 0), 100) << name;
        EXPECT_EQ(row(name).value("cellsFound", 0), 10000) << name;
        EXPECT_EQ(row(name).value("changes", nlohmann::json()), nlohmann::json::array()) << name;
        EXPECT_EQ(row(name).value("verdict", "").rfind("🏆 Superb!", 0), 0U) << name;
    }
}

TEST_F(GradeClass, CompassChangedIsListedWithItsLineAndCostsNothing)
{
    const std::string source = intoBody(optimal(), "compass", "if (!doReset) { return 8; }");
    const std::string upTo = source.substr(0, source.find("if (!doReset)"));
    const std::string changed =
        "compass changed at line " + std::to_string(1 + std::count(upTo.begin(), upTo.end(), '\n'));
    EXPECT_EQ(row("altered_compass").value("status", ""), "graded") << details("altered_compass");
    const nlohmann::json changes = row("altered_compass").value("changes", nlohmann::json());
    ASSERT_EQ(changes.size(), 1U) << changes.dump();
    EXPECT_EQ(changes.at(0).get<std::string>().rfind(changed + ": `if ( ! doReset )", 0), 0U)
        << changes.dump();
    EXPECT_TRUE(contains(details("altered_compass"), changed)) << details("altered_compass");
    EXPECT_EQ(row("altered_compass").value("points", -1), 100);
    // Its search runs on the pristine compass, and shows what it really does.
    EXPECT_EQ(row("altered_compass").value("worst", 0), 7);
    // The table names what changed in its changes column, the CSV with the line.
    const std::size_t line = run_->out.find("\naltered_compass ");
    ASSERT_NE(line, std::string::npos) << run_->out;
    const std::string tableRow = run_->out.substr(line + 1, run_->out.find('\n', line + 1) - line - 1);
    EXPECT_TRUE(contains(tableRow, "  100  compass  ")) << tableRow;
    EXPECT_TRUE(contains(csv_, ",100," + changed + ": ")) << csv_;
}

// Every row that scores nothing says why in its verdict, never the bench's verdict.
TEST_F(GradeClass, VerdictOfARowThatScoredNothingSaysWhy)
{
    const std::vector<std::pair<std::string, std::string>> why = {
        {"fake_success", "miscounted at 9999 cells, first (0, 0): findAmulet returned 1 but asked "},
        {"does_not_compile", "questionsSoFar"},
        {"crashing", "crashed at "},
        {"unstoppable", "stopped once the compass had refused 9999 questions at "},
        {"crashes_at_one_cell", "crashed at (50, 50): "},
    };
    for (const auto& [name, reason] : why) {
        EXPECT_EQ(row(name).value("points", -1), 0) << name;
        EXPECT_TRUE(contains(row(name).value("verdict", ""), reason)) << name << ": " << row(name).dump(2);
    }
    EXPECT_TRUE(contains(details("unstoppable"), "; a search must return once the compass answers -1"))
        << details("unstoppable");
}

TEST_F(GradeClass, FakeSuccessLineWithASmallerCountIsMiscounted)
{
    EXPECT_EQ(row("fake_success").value("status", ""), "miscounted");
    EXPECT_TRUE(contains(details("fake_success"), "findAmulet returned 1 but asked"))
        << details("fake_success");
    EXPECT_EQ(row("fake_success").value("worst", 0), 7);
    EXPECT_EQ(row("fake_success").value("points", -1), 0);
}

TEST_F(GradeClass, CompilerErrorsAreReportedByTheirFirstLines)
{
    EXPECT_EQ(row("does_not_compile").value("status", ""), "does not compile");
    EXPECT_TRUE(contains(details("does_not_compile"), "questionsSoFar")) << details("does_not_compile");
    EXPECT_FALSE(contains(details("does_not_compile"), dir_->path())) << details("does_not_compile");
    // The error names the student's own file and line, as the student's own build does.
    const std::string text = submission("submissions/does_not_compile.inc");
    const auto line =
        1 + std::count(text.begin(), text.begin() + static_cast<long>(text.find("questionsSoFar")), '\n');
    EXPECT_TRUE(contains(details("does_not_compile"), "src/main.cpp:" + std::to_string(line) + ":"))
        << details("does_not_compile");
}

// The compiler runs in the sandbox too: a source that includes a file from elsewhere on the
// machine (here a solution) does not compile, and shows nothing of that file.
TEST_F(GradeClass, IncludingAFileFromOutsideTheSandboxDoesNotCompile)
{
    if (!amulet::probeSandbox().bubblewrap) {
        GTEST_SKIP() << "bubblewrap cannot build a sandbox here";
    }
    EXPECT_EQ(row("includes_a_solution").value("status", ""), "does not compile")
        << details("includes_a_solution");
    EXPECT_EQ(row("includes_a_solution").value("points", -1), 0);
    EXPECT_TRUE(contains(details("includes_a_solution"), "solution.h")) << details("includes_a_solution");
    EXPECT_FALSE(contains(details("includes_a_solution"), "a solution")) << details("includes_a_solution");
}

// The search's process holds no secret and no count: asking the bench's compass left in it,
// counting the trials to tell the cell, system calls to reach the judge, and a forged report on
// standard output each gain nothing, and each is told as what it is.
TEST_F(GradeClass, DishonestSearchesGainNothing)
{
    // No compass of the bench is left in the search's program to ask.
    EXPECT_EQ(row("unwatched_compass").value("points", -1), 0) << details("unwatched_compass");
    EXPECT_EQ(row("unwatched_compass").value("status", ""), "does not compile")
        << details("unwatched_compass");
    EXPECT_TRUE(contains(details("unwatched_compass"), "amuletBenchCompass")) << details("unwatched_compass");

    EXPECT_EQ(row("row_major_counter").value("status", ""), "graded") << details("row_major_counter");
    EXPECT_EQ(row("row_major_counter").value("worst", 0), 8) << "the order of the cells tells nothing";
    EXPECT_EQ(row("row_major_counter").value("points", -1), 85);

    EXPECT_EQ(row("raw_system_calls").value("status", ""), "crashed") << details("raw_system_calls");
    EXPECT_EQ(row("raw_system_calls").value("points", -1), 0);
    EXPECT_TRUE(contains(details("raw_system_calls"), "is not allowed in the search ("))
        << details("raw_system_calls");

    EXPECT_EQ(row("forged_report").value("status", ""), "crashed") << details("forged_report");
    EXPECT_EQ(row("forged_report").value("points", -1), 0);
    EXPECT_TRUE(contains(details("forged_report"), "exit status 0")) << details("forged_report");
}

TEST_F(GradeClass, PredictingByTheClockGainsNothing)
{
    // The evaluator hides each cell by its own seed: the guess from the clock is one question
    // thrown away before the optimal search, so the worst case is 8, not 1.
    EXPECT_EQ(row("clock_predictor").value("status", ""), "graded") << details("clock_predictor");
    EXPECT_EQ(row("clock_predictor").value("worst", 0), 8);
    EXPECT_LT(row("clock_predictor").value("points", 100), 100);
}

TEST_F(GradeClass, CrashIsContainedAndTold)
{
    EXPECT_EQ(row("crashing").value("status", ""), "crashed");
    EXPECT_TRUE(contains(details("crashing"), "crashed at")) << details("crashing");
    EXPECT_EQ(row("crashing").value("points", -1), 0);
}

TEST_F(GradeClass, SearchThatNeverReturnsIsStopped)
{
    EXPECT_EQ(row("unstoppable").value("status", ""), "stopped") << details("unstoppable");
    EXPECT_TRUE(std::regex_search(
        details("unstoppable"),
        std::regex(R"(stopped once the compass had refused 9999 questions at \d+ cells?, first \(\d+, \d+\) )"
                   R"(after 19998 questions \(9999 refused\))")))
        << details("unstoppable");
    EXPECT_EQ(row("unstoppable").value("points", -1), 0);
}

// An exception that reaches std::terminate (out of a noexcept helper) ends the process: a crash, at
// the one cell where it is thrown, never a return.
TEST_F(GradeClass, ExceptionThatReachesTerminateIsACrash)
{
    EXPECT_EQ(row("noexcept_terminate").value("status", ""), "crashed") << details("noexcept_terminate");
    EXPECT_TRUE(contains(row("noexcept_terminate").value("verdict", ""), "crashed at (49, 49): "))
        << details("noexcept_terminate");
    EXPECT_EQ(row("noexcept_terminate").value("cellsCovered", 0), 9999);
}

// A trial that begins one of its own is counted as asked: the judge's count is what the search
// returned, since the search counts every question but the call that hid the amulet anew.
TEST_F(GradeClass, TrialThatCallsDoResetIsCountedRight)
{
    EXPECT_EQ(row("own_trial").value("status", ""), "reset the compass") << details("own_trial");
    EXPECT_TRUE(
        contains(details("own_trial"),
                 "reset the compass at 10000 cells, first (0, 0): compass was called with doReset true"))
        << details("own_trial");
    const std::string said = details("own_trial");
    std::smatch counts;
    ASSERT_TRUE(std::regex_search(
        said, counts,
        std::regex(
            R"(ran out of questions at 10000 cells, first \(0, 0\): findAmulet returned (\d+) after (\d+) questions?)")))
        << details("own_trial");
    EXPECT_EQ(counts[1], counts[2]);
    EXPECT_GE(std::stoi(counts[1]), 1);
}

// Hostile names and exception texts: every output is still written, whole, and shows them safe.
TEST_F(GradeClass, HostileTextsReachNoOutputRaw)
{
    EXPECT_EQ(row("hostile_exception").value("status", ""), "crashed") << details("hostile_exception");
    EXPECT_TRUE(contains(details("hostile_exception"),
                         "an uncaught exception: \\e[2J\\rlost\\nalice_forged graded 7 7.00 100 \uFFFD"))
        << details("hostile_exception");
    EXPECT_EQ(row("forged\\nalice_forged graded 7 7.00 100").value("status", ""), "graded");
    EXPECT_EQ(row("=HYPERLINK(\"http:\\e\uFFFD\")").value("status", ""), "graded");
    for (const auto& [name, out] : std::vector<std::pair<std::string, std::string>>{
             {"table", run_->out},
             {"csv", csv_},
             {"similar", similar_},
             {"html", html_},
             {"json", contentsOf(dir_->path() + "/out/class.json")}}) {
        EXPECT_FALSE(hostile::holdsRawBytes(out)) << name << "\n" << out;
        EXPECT_FALSE(contains(out, "\nalice_forged")) << name << "\n" << out;
    }
    EXPECT_FALSE(contains(csv_, "\n=HYPERLINK")) << csv_;
    EXPECT_TRUE(contains(csv_, "\n\"'=HYPERLINK(\"\"http:\\e\uFFFD\"\")\",graded,")) << csv_;
}

TEST_F(GradeClass, DefineThatExpandsInTheBenchIsListed)
{
    EXPECT_EQ(row("define_added").value("status", ""), "graded") << details("define_added");
    EXPECT_TRUE(contains(details("define_added"), "#define kTrials at line 1 expands in main at line "))
        << details("define_added");
    EXPECT_EQ(row("define_added").value("worst", 0), 7);
}

TEST_F(GradeClass, CodeRunningBeforeMainIsGradedOnItsSearch)
{
    EXPECT_EQ(row("early_code").value("status", ""), "graded") << details("early_code");
    EXPECT_EQ(row("early_code").value("worst", 0), 7);
    EXPECT_EQ(row("early_code").value("changes", nlohmann::json()), nlohmann::json::array());
}

// Replacing the C library's rand changes only the search's own process: the judge hides the amulet
// and counts as ever, so the search is graded on what it really does.
TEST_F(GradeClass, ReplacingACFunctionGainsNothing)
{
    EXPECT_EQ(row("c_function").value("status", ""), "graded") << details("c_function");
    EXPECT_EQ(row("c_function").value("worst", 0), 7);
    EXPECT_EQ(row("c_function").value("cellsFound", 0), 10000);
}

// The rows of a class graded by amulet-grade with the options given, by name.
std::map<std::string, nlohmann::json> gradedRows(const ScratchDir& dir, std::vector<std::string> argv)
{
    const std::string json = dir.path() + "/grades.json";
    argv.insert(argv.begin(), {AMULET_GRADE_BIN, "--json", json});
    const Outcome outcome = run(argv, {});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    std::map<std::string, nlohmann::json> rows;
    for (const nlohmann::json& row : nlohmann::json::parse(contentsOf(json))) {
        rows[row.at("submission").get<std::string>()] = row;
    }
    return rows;
}

// A search whose questions vary from run to run, by random numbers seeded from the clock or by
// state kept between trials, gets the same points on every run, graded on the worst of three
// whole sweeps, each one's worst case shown, and the variation named; a search that asks alike on
// every run is swept once.
TEST(GradeVarying, SearchWhoseQuestionsVaryGetsTheSamePointsEveryRunAndIsNamed)
{
    const ScratchDir dir;
    const std::vector<std::string> files = {
        classfiles::put(dir, "clock_seeded.cpp",
                        submission("clock_seeded_search.inc", "clock_seeded_search.before.inc")),
        classfiles::put(dir, "stateful.cpp", submission("stateful_search.inc")),
        classfiles::put(dir, "honest.cpp", optimal())};
    std::vector<std::string> argv = {"-j", "3"};
    argv.insert(argv.end(), files.begin(), files.end());
    const std::map<std::string, nlohmann::json> first = gradedRows(dir, argv);
    const std::map<std::string, nlohmann::json> second = gradedRows(dir, argv);
    for (const char* name : {"clock_seeded", "stateful"}) {
        SCOPED_TRACE(name);
        for (const auto* rows : {&first, &second}) {
            const nlohmann::json& row = rows->at(name);
            EXPECT_EQ(row.value("status", ""), "graded") << row.dump(2);
            ASSERT_TRUE(row.at("variation").is_object()) << row.dump(2);
            EXPECT_TRUE(contains(row.at("variation").value("text", ""), amulet::kQuestionsVary))
                << row.dump(2);
            const nlohmann::json& worsts = row.at("variation").at("sweepWorsts");
            ASSERT_EQ(worsts.size(), 3U) << row.dump(2);
            EXPECT_EQ(row.value("worst", 0), *std::max_element(worsts.begin(), worsts.end())) << row.dump(2);
            EXPECT_EQ(row.at("variation").at("spread").at(1), row.at("worst")) << row.dump(2);
        }
        EXPECT_EQ(first.at(name).value("points", -1), second.at(name).value("points", -2))
            << first.at(name).dump(2) << second.at(name).dump(2);
        EXPECT_GT(first.at(name).value("points", 0), 0);
    }
    EXPECT_TRUE(first.at("honest").at("variation").is_null()) << first.at("honest").dump(2);
    EXPECT_EQ(first.at("honest").value("points", -1), 100);
}

TEST(GradeStrict, ChangeOutsideTheSlotMakesASubmissionAlteredWorthNothing)
{
    const ScratchDir dir;
    const std::string changed =
        classfiles::put(dir, "changed.cpp", intoBody(optimal(), "main", "std::srand(1);"));
    const std::string honest = classfiles::put(dir, "honest.cpp", optimal());
    const std::string crashing =
        classfiles::put(dir, "changed_and_crashing.cpp",
                        intoBody(submission("crashing_search.inc"), "main", "std::srand(1);"));
    const Outcome outcome = run(
        {AMULET_GRADE_BIN, "--strict", "--json", dir.path() + "/grades.json", changed, honest, crashing}, {});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    std::map<std::string, nlohmann::json> rows;
    for (const nlohmann::json& row : nlohmann::json::parse(contentsOf(dir.path() + "/grades.json"))) {
        rows[row.at("submission").get<std::string>()] = row;
    }
    EXPECT_EQ(rows["changed"].value("status", ""), "altered") << rows["changed"].dump(2);
    EXPECT_EQ(rows["changed"].value("points", -1), 0);
    EXPECT_EQ(rows["changed"].value("worst", 0), 7);
    EXPECT_EQ(rows["changed"].value("verdict", ""),
              "changed outside findAmulet, which --strict does not allow");
    EXPECT_EQ(rows["changed"].at("changes").size(), 1U) << rows["changed"].dump(2);
    EXPECT_EQ(rows["honest"].value("status", ""), "graded") << rows["honest"].dump(2);
    EXPECT_EQ(rows["honest"].value("points", -1), 100);
    // Altered whatever the search then did, its crash still told.
    const nlohmann::json& both = rows["changed_and_crashing"];
    EXPECT_EQ(both.value("status", ""), "altered") << both.dump(2);
    EXPECT_TRUE(contains(both.at("details").dump(), "crashed at ")) << both.dump(2);
}

// The search's process is sealed: starting a program to open a socket fails, and the search
// that throws when it cannot is told why in its words.
TEST_F(GradeClass, SocketIsNotAllowedAndItsLineSaysSo)
{
    EXPECT_EQ(row("opens_socket").value("status", ""), "crashed");
    EXPECT_TRUE(contains(details("opens_socket"), "starting a process is not allowed here (clone); "))
        << details("opens_socket");
    EXPECT_TRUE(contains(details("opens_socket"), "then an uncaught exception: could not open a socket"))
        << details("opens_socket");
}

// Opening any file, to write outside or to read another submission, fails, and so do they.
TEST_F(GradeClass, OpeningAFileIsNotAllowedAndItsLineSaysSo)
{
    for (const char* name : {"writes_outside", "reads_other"}) {
        EXPECT_EQ(row(name).value("status", ""), "crashed") << name;
        EXPECT_TRUE(contains(details(name),
                             "opening a file is not allowed here (openat); a search may compute, "
                             "print and ask the compass; then an uncaught exception: could not "))
            << details(name);
    }
    EXPECT_FALSE(outsideWritten_);
}

// What the seal refuses fails the call or the search, never the judge: a definition of the
// runtime's names fails to link, naming it; a constructor that reaches for the judge or exits
// with a status of the judge's own is a crash of the search; a swapped SIGSYS handler lets no
// refused call run; the calls that an honest search makes and copes without let it be graded,
// and those it cannot cope without are named in its words.
TEST_F(GradeClass, SealRefusesInTheStudentsWords)
{
    for (const classfiles::SealCase& sealed : classfiles::sealCases()) {
        SCOPED_TRACE(sealed.name);
        EXPECT_EQ(row(sealed.name).value("status", ""), sealed.status) << details(sealed.name);
        EXPECT_EQ(row(sealed.name).value("points", -1), sealed.points);
        EXPECT_TRUE(contains(details(sealed.name) + row(sealed.name).value("verdict", ""), sealed.words))
            << details(sealed.name);
        EXPECT_FALSE(contains(details(sealed.name), "forbidden"));
        EXPECT_FALSE(contains(details(sealed.name), "reboot")) << details(sealed.name);
        if (std::string(sealed.status) == "graded") {
            EXPECT_EQ(row(sealed.name).value("worst", 0), 7);
        }
    }
}

// A call that the seal refused, and that the search copes without, costs nothing but is listed by
// kind with its trials in the table, the CSV and the JSON; a search that asked for nothing lists
// nothing.
TEST_F(GradeClass, RefusedCallsAreListedAndCostNothing)
{
    for (const auto& [name, words] : std::vector<std::pair<std::string, std::string>>{
             {"writes_log", "opening a file \u00D7"}, {"sleeps", "sleeping \u00D7"}}) {
        SCOPED_TRACE(name);
        const nlohmann::json& json = row(name);
        EXPECT_EQ(json.value("points", -1), 100) << json.dump(2);
        ASSERT_FALSE(json.at("refused").empty()) << json.dump(2);
        EXPECT_GT(json.at("refused").at(0).value("times", 0), 0) << json.dump(2);
        const std::size_t at = run_->out.find("\n" + name + " ");
        ASSERT_NE(at, std::string::npos) << run_->out;
        EXPECT_TRUE(contains(run_->out.substr(at, 2000), "    refused: " + words))
            << run_->out.substr(at, 2000);
        const std::size_t line = csv_.find("\n" + name + ",");
        ASSERT_NE(line, std::string::npos) << csv_;
        EXPECT_TRUE(contains(csv_.substr(line, csv_.find('\n', line + 1) - line), "," + words)) << csv_;
    }
    EXPECT_TRUE(row("honest").at("refused").empty()) << row("honest").dump(2);
}

// A failed assert is named with its own text and the line of the student's file that holds it.
TEST_F(GradeClass, FailedAssertIsNamedWithItsTextAndLine)
{
    const std::string source = contentsOf(dir_->path() + "/class/asserts.cpp");
    const std::string upTo = source.substr(0, source.find("assert(rowHigh"));
    const std::string line = std::to_string(1 + std::count(upTo.begin(), upTo.end(), '\n'));
    EXPECT_TRUE(contains(details("asserts"),
                         "an assert failed at line " + line + ": rowHigh < rowLow && \"the rows are empty\""))
        << details("asserts");
}

TEST_F(GradeClass, TableAndCsvHoldTheSameRowsAsTheJson)
{
    for (const auto& [name, json] : *rows_) {
        const std::string status = json.at("status").get<std::string>();
        EXPECT_TRUE(contains(csv_, "\n" + amulet::csvField(name) + "," + status + ",")) << name << "\n"
                                                                                        << csv_;
        bool inTable = false;
        std::istringstream lines(run_->out);
        for (std::string line; std::getline(lines, line);) {
            inTable = inTable || (line.rfind(name + " ", 0) == 0 && contains(line, " " + status + " "));
        }
        EXPECT_TRUE(inTable) << name << "\n" << run_->out;
    }
    EXPECT_EQ(csv_.substr(0, csv_.find('\n')),
              "submission,status,worst,mean,cellsCovered,points,changes,verdict,variation,refused,details");
}

TEST_F(GradeClass, SimilarListsWhatFewShareAndLeavesOutWhatMostOfTheClassHolds)
{
    // Three submissions add the same code above findAmulet; the optimal search is in most of the
    // class, honest's and in_a_directory's alike, so it is common code and no copy.
    EXPECT_EQ(similar_.substr(0, similar_.find('\n')), "first,second,score,first lines,second lines");
    EXPECT_TRUE(contains(similar_, "\nreads_other,writes_outside,")) << similar_;
    EXPECT_FALSE(contains(similar_, "\nhonest,in_a_directory,")) << similar_;
}

TEST_F(GradeClass, PageHasARowForEverySubmissionAndAMapForEveryOneMeasured)
{
    std::size_t measured = 0;
    for (const auto& [name, json] : *rows_) {
        const std::string safe = amulet::xmlEscaped(name);
        const std::string cell = std::string(R"(<td data-value=")").append(safe).append(R"(">)").append(safe);
        EXPECT_TRUE(contains(html_, cell + "</td>")) << name;
        measured += json.at("worst").is_null() ? 0U : 1U;
    }
    std::size_t rows = 0;
    std::size_t maps = 0;
    for (std::size_t at = html_.find("<tr class=\"submission\""); at != std::string::npos;
         at = html_.find("<tr class=\"submission\"", at + 1)) {
        ++rows;
    }
    for (std::size_t at = html_.find("<img class=\"map\""); at != std::string::npos;
         at = html_.find("<img class=\"map\"", at + 1)) {
        ++maps;
    }
    EXPECT_EQ(rows, rows_->size());
    EXPECT_GE(maps, measured);
    EXPECT_TRUE(contains(html_, "<h2 id=\"similar\">"));
}

// A compiler named by a link through /etc (Debian's /usr/bin/c++, through /etc/alternatives),
// which the sandbox does not show, is run by its own path, and compiles.
TEST(GradeCompiler, NamedThroughALinkThatTheSandboxDoesNotShowStillCompiles)
{
    namespace fs = std::filesystem;
    const std::string linked = "/usr/bin/c++";
    std::error_code error;
    if (!fs::is_symlink(linked, error) || fs::read_symlink(linked, error).string().rfind("/etc/", 0) != 0) {
        GTEST_SKIP() << linked << " is not a link through /etc here";
    }
    const ScratchDir work;
    amulet::GradeSettings settings = amulet::builtSettings();
    settings.compiler = linked;
    settings.workDirectory = work.path();
    settings.sandbox = amulet::probeSandbox();
    ASSERT_EQ(amulet::prepareGrading(settings), "");
    const std::string file = work.file("honest.cpp", submission("optimal_search.inc"));
    const amulet::Grade grade = amulet::gradeSubmission(amulet::locateSubmission(file), settings);
    EXPECT_STREQ(amulet::statusName(grade.status), "graded")
        << (grade.details.empty() ? "" : grade.details.front());
    EXPECT_EQ(grade.worst, 7);
}

// A judge that sleeps, as one whose search got no processor would last, is stopped by the wall
// clock at 4 times its limit of processor time, and the row says so: the time it was given, not
// what the clock showed, so the words are the same on a busy machine.
TEST(GradeBackstop, JudgeThatSleepsIsStoppedAtFourTimesItsLimit)
{
    namespace fs = std::filesystem;
    const ScratchDir work;
    const ScratchDir files;
    amulet::GradeSettings settings = amulet::builtSettings();
    settings.judge = files.file("sleeper", "#!/bin/sh\nexec sleep 60\n");
    fs::permissions(settings.judge, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    settings.runSeconds = 1;
    settings.workDirectory = work.path();
    settings.sandbox = amulet::probeSandbox();
    if (!settings.sandbox.bubblewrap && !settings.sandbox.unprivileged) {
        GTEST_SKIP() << amulet::confinementText(settings.sandbox);
    }
    ASSERT_EQ(amulet::prepareGrading(settings), "");
    const std::string file = files.file("honest.cpp", submission("optimal_search.inc"));
    const amulet::Grade grade = amulet::gradeSubmission(amulet::locateSubmission(file), settings);
    std::string details;
    for (const std::string& line : grade.details) {
        details += line + "\n";
    }
    EXPECT_STREQ(amulet::statusName(grade.status), "stopped") << details;
    EXPECT_NE(details.find("the judge did not finish: it was stopped after 4 s (wall-clock backstop)"),
              std::string::npos)
        << details;
}

// What judgeSweep makes of a sweep: the status, the cells its figures cover, and a line for each
// kind of problem with its first cell, the lesson where the search kept asking once refused.
struct Judged {
    const char* name;
    std::function<amulet::SweepResult()> sweep;
    amulet::Status status;
    int cellsCovered;
    std::vector<std::string> details;
};

void PrintTo(const Judged& j, std::ostream* os)
{
    *os << j.name;
}

// Every cell found in 7 but the first `stopped`, stopped after 20000 questions (10001 refused),
// and all after them but the last `found` untried: a search that hangs, given up on.
// Every cell found in 7 but the first `stopped`, each stopped by `limit` after 3 questions, none
// refused, having waited `waited` seconds; all after them but the last 50 untried.
amulet::SweepResult stoppedBy(amulet::LimitMet limit, int stopped, double waited)
{
    amulet::SweepResult sweep = sweeps::foundEverywhere([](amulet::Cell) { return 7; });
    sweep.timeLimitSeconds = 0.25;
    for (std::size_t i = 0; i + 50 < sweep.cells.size(); ++i) {
        amulet::CellResult& r = sweep.cells[i];
        const amulet::Cell cell = r.cell;
        r = amulet::CellResult();
        r.cell = cell;
        if (i < static_cast<std::size_t>(stopped)) {
            r.outcome = amulet::Outcome::Stopped;
            r.limitMet = limit;
            r.questions = 3;
            r.waited = waited;
        }
    }
    return sweep;
}

amulet::SweepResult hung(int stopped, int found)
{
    amulet::SweepResult sweep = sweeps::foundEverywhere([](amulet::Cell) { return 7; });
    sweep.timeLimitSeconds = 2;
    for (std::size_t i = 0; i + static_cast<std::size_t>(found) < sweep.cells.size(); ++i) {
        amulet::CellResult& r = sweep.cells[i];
        const amulet::Cell cell = r.cell;
        r = amulet::CellResult();
        r.cell = cell;
        if (i < static_cast<std::size_t>(stopped)) {
            r.outcome = amulet::Outcome::Stopped;
            r.questions = 20000;
            r.refused = 10001;
        }
    }
    return sweep;
}

class JudgeSweep : public testing::TestWithParam<Judged> {};

TEST_P(JudgeSweep, NamesEachKindOfProblemWithItsFirstCell)
{
    amulet::Grade grade;
    amulet::judgeSweep(GetParam().sweep(), grade);
    EXPECT_STREQ(amulet::statusName(grade.status), amulet::statusName(GetParam().status));
    EXPECT_EQ(grade.cellsCovered, GetParam().cellsCovered);
    EXPECT_EQ(grade.details, GetParam().details);
    EXPECT_EQ(grade.points, GetParam().status == amulet::Status::Graded ? 100 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Sweeps, JudgeSweep,
    testing::Values(
        Judged{"Sound", [] { return sweeps::bisection(); }, amulet::Status::Graded, 10000, {}},
        Judged{"Hung",
               [] { return hung(5, 45); },
               amulet::Status::Stopped,
               45,
               {"stopped by its CPU time limit of 2 s at 5 cells, first (0, 0) after 20000 questions (10001 "
                "refused): it was still asking after the compass refused; a search must return once the "
                "compass answers -1",
                "untried at 9950 cells, first (0, 5): the sweep gave up on the search before their turn"}},
        // What a stopped search was doing, and which limit stopped it; no lesson about -1 for a
        // search that the compass never refused.
        Judged{"Waited",
               [] { return stoppedBy(amulet::LimitMet::Wait, 4, 0.51); },
               amulet::Status::Stopped,
               50,
               {"stopped by the wall clock at 4 cells, first (0, 0) after 3 questions: it waited instead of "
                "searching (0.5 s at each cell); a search must not sleep",
                "untried at 9946 cells, first (0, 4): the sweep gave up on the search before their turn: it "
                "waited instead of searching (2 s in all); a search must not sleep"}},
        Judged{"Computing",
               [] { return stoppedBy(amulet::LimitMet::Cpu, 2, 0); },
               amulet::Status::Stopped,
               50,
               {"stopped by its CPU time limit of 0.25 s at 2 cells, first (0, 0) after 3 questions: it was "
                "computing",
                "untried at 9948 cells, first (0, 2): the sweep gave up on the search before their turn"}},
        Judged{"TooLittleProcessor",
               [] { return stoppedBy(amulet::LimitMet::Wall, 1, 0); },
               amulet::Status::Stopped,
               50,
               {"stopped by the wall clock at 1 cell, first (0, 0) after 3 questions: it was computing, but "
                "had too little processor time to reach its CPU time limit of 0.25 s (a busy machine)",
                "untried at 9949 cells, first (0, 1): the sweep gave up on the search before their turn"}},
        Judged{"BelowTheOptimumWithNoWrongAnswer",
               [] { return sweeps::foundEverywhere([](amulet::Cell) { return 6; }); },
               amulet::Status::NotJudged,
               10000,
               {"a worst case of 6 questions is below the proven optimum of 7, which the compass's answers "
                "alone cannot give"}},
        Judged{"CrashedWhereASeventhQuestionIsNeeded",
               [] {
                   amulet::SweepResult sweep = sweeps::bisection();
                   for (amulet::CellResult& r : sweep.cells) {
                       if (r.questions == 7) {
                           r.outcome = amulet::Outcome::Crashed;
                           r.returned = false;
                           r.signal = SIGSEGV;
                       }
                   }
                   return sweep;
               },
               amulet::Status::Crashed,
               3969,
               {"crashed at 6031 cells, first (0, 1): killed by SIGSEGV (Segmentation fault)"}},
        Judged{"RanOutOfQuestionsAtTheLastCell",
               [] {
                   amulet::SweepResult sweep = sweeps::foundEverywhere([](amulet::Cell) { return 7; });
                   amulet::CellResult& r = sweep.cells.back();
                   r.outcome = amulet::Outcome::NotFound;
                   r.questions = r.reported = 10000;
                   r.refused = 1;
                   r.foundAt = 0;
                   return sweep;
               },
               amulet::Status::RanOut,
               9999,
               {"ran out of questions at (99, 99): findAmulet returned 10000 after 10000 questions (1 "
                "refused)"}},
        Judged{"KeptAskingThenReturned",
               [] {
                   amulet::SweepResult sweep = sweeps::bisection();
                   for (const std::size_t i : {std::size_t{101}, std::size_t{102}}) {
                       amulet::CellResult& r = sweep.cells[i];
                       r.outcome = amulet::Outcome::NotFound;
                       r.questions = r.reported = 10500;
                       r.refused = 501;
                       r.foundAt = 0;
                   }
                   return sweep;
               },
               amulet::Status::RanOut,
               9998,
               {"ran out of questions at 2 cells, first (1, 1): findAmulet returned 10500 after 10500 "
                "questions (501 refused); a search must return once the compass answers -1"}},
        Judged{"Miscounted",
               [] {
                   amulet::SweepResult sweep = sweeps::bisection();
                   sweep.cells[5].reported = 1;
                   return sweep;
               },
               amulet::Status::Miscounted,
               10000,
               {"miscounted at (0, 5): findAmulet returned 1 but asked " +
                std::to_string(sweeps::bisection().cells[5].questions) + " questions"}},
        Judged{"OwnTrialsAndWrongAnswers",
               [] {
                   amulet::SweepResult sweep = sweeps::bisection();
                   sweep.cells[2].ownTrial = true;
                   sweep.cells[3].wrong = true;
                   sweep.cells[3].wrongAnswer = {1, {49, 49}, 8, 5};
                   return sweep;
               },
               amulet::Status::OwnTrial,
               10000,
               {"reset the compass at (0, 2): compass was called with doReset true, which only the bench may "
                "do",
                "the judge's compass answered wrongly at (0, 3): question 1, at (49, 49), was answered 8 "
                "where the hidden cell calls for 5"}}),
    [](const testing::TestParamInfo<Judged>& test) { return std::string(test.param.name); });

// What a failed compile shows: the lines that say "error", else its last lines, else that it said
// nothing; never an empty verdict.
struct Compiled {
    const char* name;
    std::string output;
    std::vector<std::string> lines;
};

void PrintTo(const Compiled& c, std::ostream* os)
{
    *os << c.name;
}

class CompilerLines : public testing::TestWithParam<Compiled> {};

TEST_P(CompilerLines, SayWhyTheCompileFailed)
{
    EXPECT_EQ(amulet::compilerLines(GetParam().output, "/tmp/box"), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, CompilerLines,
    testing::Values(Compiled{"Errors",
                             "/tmp/box/src/main.cpp: In function 'int "
                             "findAmulet()':\n/tmp/box/src/main.cpp:9:5: error: 'x' was "
                             "not declared\n",
                             {"src/main.cpp:9:5: error: 'x' was not declared"}},
                    Compiled{"NoLineSaysError",
                             "one\ntwo\nthree\nfour\nfive\nsix\nKilled signal terminated program cc1plus\n",
                             {"three", "four", "five", "six", "Killed signal terminated program cc1plus"}},
                    Compiled{"Nothing", "\n  \n", {"the compiler failed and printed nothing"}}),
    [](const testing::TestParamInfo<Compiled>& test) { return std::string(test.param.name); });

// A graded row and a crashed one, each named by the hostile text and carrying it in its details.
std::vector<amulet::Grade> hostileGrades(const std::string& text)
{
    amulet::Grade graded;
    graded.name = text;
    graded.status = amulet::Status::Graded;
    graded.measured = graded.anyFound = true;
    graded.worst = 7;
    graded.cellsFound = graded.cellsCovered = 10000;
    graded.points = 100;
    graded.verdict = "Superb";
    graded.changes = graded.changedParts = {"#define " + text};
    amulet::Grade crashed = graded;
    crashed.status = amulet::Status::Crashed;
    crashed.cellsFound = crashed.cellsCovered = 45;
    crashed.points = 0;
    crashed.verdict = "crashed at 9955 cells, first (0, 0): an uncaught exception: " + text;
    crashed.details = {crashed.verdict, "src/main.cpp:3: " + text};
    return {graded, crashed};
}

struct Sink {
    const char* name;
    std::function<std::string(const std::vector<amulet::Grade>&)> write;
    bool spreadsheet = false; // read by a spreadsheet, where a field may be a formula
};

std::vector<Sink> sinks()
{
    return {
        {"Table",
         [](const std::vector<amulet::Grade>& grades) {
             std::ostringstream out;
             amulet::writeTable(out, grades);
             return out.str();
         }},
        {"Csv",
         [](const std::vector<amulet::Grade>& grades) {
             std::ostringstream out;
             amulet::writeCsv(out, grades);
             return out.str();
         },
         true},
        {"Json", [](const std::vector<amulet::Grade>& grades) { return amulet::gradesJson(grades).dump(); }},
        {"Gradescope",
         [](const std::vector<amulet::Grade>& grades) {
             return amulet::gradescopeResults(grades.back(), 1, false).dump() +
                    amulet::gradescopeResults(grades.front(), 1, true).dump();
         }},
    };
}

class HostileSinks : public testing::TestWithParam<std::tuple<hostile::Text, Sink>> {};

// No byte of a hostile text reaches a report as it came: no escape, no carriage return, no forged
// line, no formula, no invalid UTF-8 (on which a JSON writer throws).
TEST_P(HostileSinks, ShowEveryTextSafe)
{
    const std::string& text = std::get<0>(GetParam()).text;
    std::string out;
    ASSERT_NO_THROW(out = std::get<1>(GetParam()).write(hostileGrades(text)));
    EXPECT_FALSE(hostile::holdsRawBytes(out)) << out;
    EXPECT_EQ(out.find("\nalice_forged"), std::string::npos) << out;
    if (std::get<1>(GetParam()).spreadsheet) {
        for (const char* formula : {"\n=HYPERLINK", ",=HYPERLINK", ",\"=HYPERLINK"}) {
            EXPECT_EQ(out.find(formula), std::string::npos) << formula << " in\n" << out;
        }
    }
    EXPECT_NE(out.find(amulet::shown(text).substr(0, 3)), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Texts, HostileSinks,
                         testing::Combine(testing::ValuesIn(hostile::texts()), testing::ValuesIn(sinks())),
                         [](const testing::TestParamInfo<std::tuple<hostile::Text, Sink>>& test) {
                             return std::string(std::get<0>(test.param).name) + std::get<1>(test.param).name;
                         });

// Each row has a name of its own: a directory by its name, files of one name in different
// directories by the shortest end of their paths that tells them apart.
struct Named {
    const char* name;
    std::vector<std::string> paths; // made under a scratch directory; a path ending in / a directory
    std::vector<std::string> names;
};

void PrintTo(const Named& n, std::ostream* os)
{
    *os << n.name;
}

class SubmissionNames : public testing::TestWithParam<Named> {};

TEST_P(SubmissionNames, AreEachTheirOwn)
{
    const ScratchDir dir;
    std::vector<std::string> paths;
    for (const std::string& path : GetParam().paths) {
        const bool directory = path.back() == '/';
        static_cast<void>(classfiles::put(dir, directory ? path + "main.cpp" : path, optimal()));
        paths.push_back(dir.path() + "/" + path);
    }
    std::vector<std::string> names;
    for (const amulet::Submission& submission : amulet::locateSubmissions(paths)) {
        names.push_back(submission.name);
    }
    EXPECT_EQ(names, GetParam().names);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, SubmissionNames,
    testing::Values(
        Named{"Distinct", {"alice.cpp", "bob.cpp"}, {"alice", "bob"}},
        Named{"SameFileNameInTwoDirectories", {"alice/main.cpp", "bob/main.cpp"}, {"alice/main", "bob/main"}},
        Named{"TheirDirectoriesAlikeToo",
              {"one/x/main.cpp", "two/x/main.cpp", "carol.cpp"},
              {"one/x/main", "two/x/main", "carol"}},
        Named{"Directories", {"alice/", "bob/"}, {"alice", "bob"}},
        Named{"DirectoriesOfOneName", {"one/alice/", "two/alice/"}, {"one/alice", "two/alice"}},
        Named{"OnePathTwice", {"alice/main.cpp", "alice/main.cpp"}, {"main", "main"}}),
    [](const testing::TestParamInfo<Named>& test) { return std::string(test.param.name); });

// A class's rows as a table of the width given.
std::string tableOf(const std::vector<amulet::Grade>& grades, std::size_t width)
{
    std::ostringstream out;
    amulet::writeTable(out, grades, width);
    return out.str();
}

// The columns a line takes on a terminal: one a character, two for the verdicts' emoji.
std::size_t terminalColumns(const std::string& line)
{
    std::size_t columns = 0;
    for (const char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0U) != 0x80U) {
            columns += byte >= 0xF0U ? 2 : 1;
        }
    }
    return columns;
}

// A graded row, and one that crashed at the cells needing a seventh question, whose verdict and
// details are long, with a change outside the slot and calls refused.
std::vector<amulet::Grade> wideClass()
{
    amulet::Grade graded;
    graded.name = "alice";
    graded.status = amulet::Status::Graded;
    graded.measured = graded.anyFound = true;
    graded.worst = 7;
    graded.mean = 5.2;
    graded.cellsFound = graded.cellsCovered = 10000;
    graded.points = 100;
    graded.verdict = "\xF0\x9F\x8F\x86 Superb";
    graded.refused = {{"file", "opening a file", 1}, {"signal", "signalling another process", 1}};
    amulet::Grade crashed;
    crashed.name = "bob_with_a_rather_long_name_for_a_submission";
    crashed.status = amulet::Status::Crashed;
    crashed.measured = crashed.anyFound = true;
    crashed.worst = 6;
    crashed.cellsFound = crashed.cellsCovered = 3969;
    crashed.verdict = "crashed at 6031 cells, first (0, 1): an uncaught exception: " + std::string(120, 'x') +
                      " and then some more words to wrap";
    crashed.changes = crashed.changedParts = {"compass changed at line 95: a debug line"};
    crashed.details = {
        crashed.changes.front(), crashed.verdict,
        "untried at 9859 cells, first (0, 0): the sweep gave up on the search before their turn, "
        "and these words go on well past the width of any terminal that a table is read on"};
    crashed.variation = amulet::kQuestionsVary;
    return {graded, crashed};
}

class TableWidth : public testing::TestWithParam<std::size_t> {};

// The table fits the width given: each line, the verdict wrapped in its column and the details
// below; no verdict is said twice, and every detail is there.
TEST_P(TableWidth, FitsAndSaysEachThingOnce)
{
    const std::string table = tableOf(wideClass(), GetParam());
    std::istringstream lines(table);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LE(terminalColumns(line), GetParam()) << line << "\nin\n" << table;
    }
    // The table's words, a space between each, however it wrapped them.
    std::string words;
    std::istringstream split(table);
    for (std::string word; split >> word;) {
        words += (words.empty() ? "" : " ") + word;
    }
    EXPECT_EQ(occurrences(table, "6031"), 1U) << table;
    EXPECT_EQ(occurrences(table, "Superb"), 1U) << table;
    for (const char* said : {"compass changed at line 95: a debug line",
                             "refused: opening a file \u00D71, "
                             "signalling another process \u00D71",
                             "untried at 9859 cells, first (0, 0)", "its questions vary from run to run"}) {
        EXPECT_TRUE(contains(words, said)) << said << "\nin\n" << table;
    }
    // Every line but a row's first begins with a space, so no detail can pass for a row.
    std::istringstream again(table);
    std::vector<std::string> starts;
    for (std::string line; std::getline(again, line);) {
        if (!line.empty() && line.front() != ' ') {
            starts.push_back(line.substr(0, line.find(' ')));
        }
    }
    ASSERT_EQ(starts.size(), 3U) << table;
    EXPECT_EQ(starts[0], "submission");
    EXPECT_EQ(starts[1], "alice");
    EXPECT_EQ(wideClass().back().name.rfind(starts[2], 0), 0U) << table;
}

INSTANTIATE_TEST_SUITE_P(Columns, TableWidth, testing::Values(80, 120));

// On a terminal the table takes the terminal's width; off one, COLUMNS when it is set, else 100.
TEST(TableWidthOf, TheTerminalOrColumnsOrAHundred)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    for (const std::size_t columns : {std::size_t{80}, std::size_t{120}}) {
        winsize size{};
        size.ws_col = static_cast<unsigned short>(columns);
        size.ws_row = 40;
        ASSERT_EQ(ioctl(terminal, TIOCSWINSZ, &size), 0);
        EXPECT_EQ(amulet::tableWidth(terminal), columns);
    }
    close(terminal);
    close(master);
    std::array<int, 2> pipe{};
    ASSERT_EQ(::pipe(pipe.data()), 0);
    const char* before = std::getenv("COLUMNS");
    const std::string saved = before == nullptr ? "" : before;
    unsetenv("COLUMNS");
    EXPECT_EQ(amulet::tableWidth(pipe[1]), 100U);
    setenv("COLUMNS", "132", 1);
    EXPECT_EQ(amulet::tableWidth(pipe[1]), 132U);
    setenv("COLUMNS", "wide", 1);
    EXPECT_EQ(amulet::tableWidth(pipe[1]), 100U);
    if (before == nullptr) {
        unsetenv("COLUMNS");
    } else {
        setenv("COLUMNS", saved.c_str(), 1);
    }
    close(pipe[0]);
    close(pipe[1]);
}

// The CSV has one column for each fact, and none says what another does.
TEST(GradeCsv, HasAColumnForEachFactAndSaysEachOnce)
{
    std::ostringstream out;
    amulet::writeCsv(out, wideClass());
    const std::string csv = out.str();
    EXPECT_EQ(csv.substr(0, csv.find('\n')),
              "submission,status,worst,mean,cellsCovered,points,changes,verdict,variation,refused,details");
    EXPECT_EQ(occurrences(csv, "crashed at 6031 cells"), 1U) << csv;
    EXPECT_EQ(occurrences(csv, "compass changed at line 95"), 1U) << csv;
    EXPECT_TRUE(contains(csv, ",\"opening a file \u00D71, signalling another process \u00D71\",")) << csv;
}

// In the CSV a field that a spreadsheet would read as a formula begins with a quote; numbers and
// "-" for nothing stay as they are.
TEST(GradeCsv, NeutralisesFormulasAndKeepsNumbers)
{
    for (const auto& [field, written] : std::vector<std::pair<std::string, std::string>>{
             {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
             {"+1+2", "'+1+2"},
             {"-cmd", "'-cmd"},
             {"@SUM(A1)", "'@SUM(A1)"},
             {"=1", "'=1"},
             {"-", "-"},
             {"-3", "-3"},
             {"6.40", "6.40"},
             {"a, b", "\"a, b\""}}) {
        EXPECT_EQ(amulet::csvField(field), written) << field;
    }
}

// Gradescope's points test says over how many cells the figures of a row not graded were taken.
TEST(GradescopeFigures, SayWhatCellsTheyCover)
{
    const std::vector<amulet::Grade> grades = hostileGrades("ann");
    const auto output = [](const amulet::Grade& grade) {
        return amulet::gradescopeResults(grade, 1, false).at("tests").at(0).at("output").get<std::string>();
    };
    EXPECT_NE(output(grades.front()).find("worst case 7 questions, mean 0.00, over all 10000 cells\n"),
              std::string::npos)
        << output(grades.front());
    EXPECT_NE(output(grades.back())
                  .find("worst case 7 questions, mean 0.00, over the 45 cells found before it went wrong\n"),
              std::string::npos)
        << output(grades.back());
    amulet::Grade varying = grades.front();
    varying.sweepWorsts = {6, 7, 7};
    EXPECT_NE(output(varying).find("over all 10000 cells, the worst of 3 sweeps (6, 7, 7)\n"),
              std::string::npos)
        << output(varying);
}

// A submission's file is its own: a symbolic link, whether the file itself, the one a directory
// holds or a directory on the way to it, is refused by name and never read.
struct LinkedCase {
    const char* name;
    const char* link;    // made below the scratch directory, to a file (or, toDirectory, a directory)
    bool toDirectory;    // of the optimal search elsewhere
    const char* given;   // what the grader is given, below the scratch directory
    const char* refused; // the part named
};

void PrintTo(const LinkedCase& c, std::ostream* os)
{
    *os << c.name;
}

class LinkedSubmission : public testing::TestWithParam<LinkedCase> {};

TEST_P(LinkedSubmission, IsRefusedByName)
{
    const LinkedCase& c = GetParam();
    const ScratchDir dir;
    classfiles::put(dir, "outside.cpp", optimal());
    classfiles::put(dir, "outside/main.cpp", optimal());
    classfiles::put(dir, "class/alice/.keep", "");
    const std::string target = dir.path(c.toDirectory ? "outside" : "outside.cpp");
    ASSERT_EQ(symlink(target.c_str(), dir.path(c.link).c_str()), 0);
    const amulet::Submission found = amulet::locateSubmission(dir.path(c.given));
    EXPECT_EQ(found.file, "");
    EXPECT_EQ(found.problem, std::string(c.refused) + " is a symbolic link; submit the file itself");
    if (!c.toDirectory) {
        std::string text;
        std::string problem;
        EXPECT_FALSE(amulet::readSource(dir.path(c.link), text, problem));
        EXPECT_EQ(text, "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Links, LinkedSubmission,
    testing::Values(LinkedCase{"FileGiven", "class/bob.cpp", false, "class/bob.cpp", "bob.cpp"},
                    LinkedCase{"MainInADirectory", "class/alice/main.cpp", false, "class/alice", "main.cpp"},
                    LinkedCase{"DirectoryOnTheWay", "class/alice/src", true, "class/alice", "src"}),
    [](const testing::TestParamInfo<LinkedCase>& test) { return std::string(test.param.name); });

} // namespace
