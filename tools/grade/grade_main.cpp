// amulet-grade: grades a class's submissions of the search exercise.
//
// Each submission (a .cpp file, or a directory holding one) is compared with the pristine bench
// that this grader was built with; its findAmulet is built into that bench as a search's program,
// which the judge (built from the pristine bench) runs sealed and confined against every cell. A
// table goes to standard output; --csv and --json write the same, --gradescope DIR writes
// DIR/results.json for Gradescope's autograder, --similar and --html what the class shares.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sched.h>
#include <string>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

#include <CLI/CLI.hpp>

#include "definition/build.h"
#include "grade/class_page.h"
#include "grade/grade.h"
#include "grade/grade_report.h"
#include "grade/gradescope.h"
#include "grade/rows.h"
#include "grade/similarity.h"
#include "grade/submission.h"
#include "grade/temp_dir.h"
#include "report/report.h"
#include "report/svg.h"
#include "report/untrusted.h"

namespace {

using namespace amulet;

constexpr int kBadUsage = 2;
constexpr int kCannotWork = 3;
// Submissions graded at once by default: half the processors that this process may use (so that
// taskset counts), at least one. Each judge wants two processors while it sweeps, its own and its
// search's, which spin against each other. Measured on classes of optimal searches, idle (wall
// and CPU): 10 on 2 processors 5.6 s and 6.2 s at -j 1, 7.4 s and 14 s at -j 2; 20 on 4
// processors 5.7 s and 12.4 s at -j 2, 5.1 s and 17.8 s at -j 4; 20 on 8 processors 3.1 s and
// 12.3 s at -j 4, 2.6 s and 14.8 s at -j 8.
unsigned defaultJobs()
{
    cpu_set_t usable;
    CPU_ZERO(&usable);
    const int processors = sched_getaffinity(0, sizeof usable, &usable) == 0
                               ? CPU_COUNT(&usable)
                               : static_cast<int>(std::thread::hardware_concurrency());
    return std::max(1U, static_cast<unsigned>(processors) / 2);
}

struct Options {
    std::vector<std::string> submissions;
    unsigned jobs = defaultJobs();
    std::string csv;
    std::string json;
    std::string gradescope;
    std::string similar;
    std::vector<std::string> similarBase; // code in common, which counts toward no pair
    std::string html;
    double cellSeconds = build::kTrialSeconds;
    double runSeconds = build::kJudgeSeconds;
    double compileSeconds = build::kCompileSeconds;
    bool strict = false;
    int sweeps = build::kSweepsIfVarying;
    bool resume = false; // grade only the submissions that have no row yet
    SandboxChoice sandbox = SandboxChoice::Auto;
};

// Where the grading keeps its rows as they are graded: beside the JSON report, else the CSV, else
// the page; "" when it writes none of them.
std::string rowsFileOf(const Options& options)
{
    for (const std::string* report : {&options.json, &options.csv, &options.html}) {
        if (!report->empty()) {
            return rowsPath(*report);
        }
    }
    return "";
}

// The class as it is graded: each submission's row once it has one, and what is written as each
// row comes, the rows file and the CSV.
struct ClassRows {
    std::vector<Submission> submissions; // each by the name that tells it apart from the others
    std::vector<Grade> grades;
    std::vector<std::string> heatMaps;
    // A byte each, not std::vector<bool>'s shared bits: the workers mark their rows at once.
    std::vector<char> graded;
    RowWriter rows;
    std::mutex csvLock;
    std::ofstream csv;
};

// The rows kept from an earlier grading of the same submissions (--resume), each given to the
// first submission of its name that has none.
void takeKeptRows(const Options& options, const std::string& rowsFile, ClassRows& rows,
                  std::vector<KeptRow>& kept)
{
    std::vector<KeptRow> all = readRows(rowsFile);
    std::vector<bool> used(all.size(), false);
    for (std::size_t i = 0; i < options.submissions.size(); ++i) {
        const std::string name = shown(rows.submissions[i].name);
        for (std::size_t k = 0; k < all.size(); ++k) {
            if (!used[k] && all[k].grade.name == name) {
                used[k] = true;
                rows.grades[i] = all[k].grade;
                rows.heatMaps[i] = all[k].heatMap;
                rows.graded[i] = 1;
                kept.push_back(all[k]);
                break;
            }
        }
    }
}

// Begins the rows file and the CSV with the rows kept; false, with a message, when it cannot.
bool beginRows(const Options& options, const std::string& rowsFile, ClassRows& rows)
{
    std::vector<KeptRow> kept;
    if (options.resume) {
        takeKeptRows(options, rowsFile, rows, kept);
    }
    if (!rowsFile.empty() && !rows.rows.open(rowsFile, kept)) {
        std::cerr << "amulet-grade: could not write " << rowsFile << '\n';
        return false;
    }
    if (!options.csv.empty()) {
        rows.csv.open(options.csv, std::ios::trunc);
        writeCsvHeader(rows.csv);
        for (const KeptRow& row : kept) {
            writeCsvRow(rows.csv, row.grade);
        }
        rows.csv.flush();
        if (!rows.csv) {
            std::cerr << "amulet-grade: could not write " << options.csv << '\n';
            return false;
        }
    }
    return true;
}

// Grades every submission that has no row yet on jobs threads, each on its own, and writes each
// row the moment it is graded; for --html with the heat map of each (its sweep is not kept, so
// that a class of any size fits). A submission whose grading was stopped gets no row.
void gradeAll(const Options& options, const GradeSettings& settings, ClassRows& rows)
{
    std::vector<std::size_t> left;
    for (std::size_t i = 0; i < rows.grades.size(); ++i) {
        if (rows.graded[i] == 0) {
            left.push_back(i);
        }
    }
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> done{rows.grades.size() - left.size()};
    std::mutex progress;
    const bool terminal = isatty(STDERR_FILENO) == 1;
    const auto work = [&] {
        for (std::size_t n = next++; n < left.size() && !programsStopped(); n = next++) {
            const std::size_t i = left[n];
            Grade grade = gradeSubmission(rows.submissions[i], settings);
            if (programsStopped()) {
                return; // stopped midway: not graded
            }
            std::string heatMap;
            if (!options.html.empty() && grade.sweep) {
                heatMap = heatMapSvg(*grade.sweep, grade.name);
            }
            grade.sweep.reset();
            if (rows.rows.isOpen()) {
                rows.rows.write(grade, heatMap);
            }
            if (rows.csv.is_open()) {
                const std::lock_guard<std::mutex> lock(rows.csvLock);
                writeCsvRow(rows.csv, grade);
                rows.csv.flush();
            }
            rows.grades[i] = std::move(grade);
            rows.heatMaps[i] = std::move(heatMap);
            rows.graded[i] = 1;
            const std::size_t finished = ++done;
            if (terminal) {
                const std::lock_guard<std::mutex> lock(progress);
                std::cerr << "\r" << finished << "/" << rows.grades.size() << " graded\033[K" << std::flush;
            }
        }
    };
    std::vector<std::thread> workers;
    const std::size_t threads = std::min<std::size_t>(options.jobs, left.size());
    for (std::size_t t = 0; t < threads; ++t) {
        workers.emplace_back(work);
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    if (terminal) {
        std::cerr << "\r\033[K" << std::flush;
    }
}

// Watches for the signals that stop a grading (Ctrl-C, a timeout's SIGTERM, a closed terminal),
// blocked in every thread, and on the first stops every program that runs, so that the grading
// ends with the rows it has.
class StopSignals {
public:
    StopSignals()
    {
        sigemptyset(&set_);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
            sigaddset(&set_, signal);
        }
        pthread_sigmask(SIG_BLOCK, &set_, nullptr);
        watcher_ = std::thread([this] { watch(); });
    }
    ~StopSignals()
    {
        over_.store(true);
        watcher_.join();
        pthread_sigmask(SIG_UNBLOCK, &set_, nullptr);
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // The signal that stopped the grading, 0 if none did.
    [[nodiscard]] int caught() const { return caught_.load(); }

private:
    void watch()
    {
        constexpr long kLookNs = 100000000;
        const timespec look{0, kLookNs};
        while (!over_.load()) {
            const int signal = sigtimedwait(&set_, nullptr, &look);
            if (signal > 0) {
                caught_.store(signal);
                stopAllPrograms();
                return;
            }
        }
    }

    sigset_t set_{};
    std::atomic<bool> over_{false};
    std::atomic<int> caught_{0};
    std::thread watcher_;
};

// Writes text to a file; false, with a message, when it cannot.
template <typename Write>
bool writeFile(const std::string& path, const Write& write)
{
    std::ofstream file(path);
    write(file);
    file.close();
    if (!file) {
        std::cerr << "amulet-grade: could not write " << path << '\n';
    }
    return static_cast<bool>(file);
}

// Writes the reports that the options ask for; false when one could not be written. seconds is how
// long the grading took.
bool writeReports(const Options& options, const GradeSettings& settings, const std::vector<Grade>& grades,
                  const std::vector<std::string>& heatMaps, double seconds)
{
    writeTable(std::cout, grades, tableWidth(STDOUT_FILENO));
    bool written = static_cast<bool>(std::cout.flush());
    if (!written) {
        std::cerr << "amulet-grade: could not write the table to standard output\n";
    }
    if (!options.csv.empty()) {
        written = writeFile(options.csv, [&grades](std::ostream& out) { writeCsv(out, grades); }) && written;
    }
    if (!options.json.empty()) {
        written = writeFile(options.json,
                            [&grades](std::ostream& out) { out << jsonText(gradesJson(grades)) << '\n'; }) &&
                  written;
    }
    if (!options.gradescope.empty() && !grades.empty()) {
        std::error_code error;
        std::filesystem::create_directories(options.gradescope, error);
        if (error) {
            std::cerr << "amulet-grade: could not make " << options.gradescope << ": " << error.message()
                      << '\n';
            return false;
        }
        const std::string path = (std::filesystem::path(options.gradescope) / "results.json").string();
        written = writeFile(path,
                            [&grades, seconds, &options](std::ostream& out) {
                                out << jsonText(gradescopeResults(grades.front(), seconds, options.strict))
                                    << '\n';
                            }) &&
                  written;
    }
    if (!options.similar.empty() || !options.html.empty()) {
        ClassPage page{
            pageFacts(settings, currentDate()), grades, heatMaps, readSubmissions(options.submissions), {}};
        // Similarity compares what the compiler compiles: skipped groups out, digraphs as their tokens.
        std::vector<SimilarityInput> compiled = page.sources;
        for (SimilarityInput& source : compiled) {
            const auto graded = std::find_if(grades.begin(), grades.end(), [&source](const Grade& grade) {
                return grade.name == source.name && !grade.compiled.empty();
            });
            source.text = graded == grades.end() ? source.text : graded->compiled;
        }
        page.similarPairs =
            similarPairs(compiled, settings.pristine, kListedScore, readSubmissions(options.similarBase));
        if (!options.similar.empty()) {
            written = writeFile(options.similar,
                                [&page](std::ostream& out) {
                                    writeSimilarCsv(out, page.sources, page.similarPairs);
                                }) &&
                      written;
        }
        if (!options.html.empty()) {
            written =
                writeFile(options.html, [&page](std::ostream& out) { writeClassPage(out, page); }) && written;
        }
    }
    return written;
}

int gradeClass(const Options& options)
{
    std::error_code noTemporary;
    const std::filesystem::path temporary = std::filesystem::temp_directory_path(noTemporary);
    const TempDir work(temporary, "amulet-grade");
    if (noTemporary || work.path().empty()) {
        std::cerr << "amulet-grade: cannot make a private directory in the system's temporary directory\n";
        return kCannotWork;
    }
    GradeSettings settings = builtSettings();
    settings.workDirectory = work.path();
    settings.cellSeconds = options.cellSeconds;
    settings.runSeconds = options.runSeconds;
    settings.compileSeconds = options.compileSeconds;
    settings.strict = options.strict;
    settings.sweepsIfVarying = options.sweeps;
    settings.sandbox = chooseSandbox(options.sandbox);
    std::cerr << "amulet-grade: " << confinementText(settings.sandbox) << '\n';
    if (!settings.sandbox.bubblewrap && !settings.sandbox.unprivileged) {
        return kCannotWork;
    }
    if (const std::string problem = prepareGrading(settings); !problem.empty()) {
        std::cerr << "amulet-grade: " << problem << '\n';
        return kCannotWork;
    }
    const auto start = std::chrono::steady_clock::now();
    ClassRows rows;
    rows.submissions = locateSubmissions(options.submissions);
    rows.grades.resize(options.submissions.size());
    rows.heatMaps.resize(options.submissions.size());
    rows.graded.assign(options.submissions.size(), 0);
    if (!beginRows(options, rowsFileOf(options), rows)) {
        return kCannotWork;
    }
    int signal = 0;
    {
        const StopSignals signals;
        gradeAll(options, settings, rows);
        signal = signals.caught();
    }
    rows.csv.close();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    // The reports hold the rows graded, in the order given; the rest are named.
    Options graded = options;
    graded.submissions.clear();
    std::vector<Grade> grades;
    std::vector<std::string> heatMaps;
    std::vector<std::string> notGraded;
    for (std::size_t i = 0; i < options.submissions.size(); ++i) {
        if (rows.graded[i] != 0) {
            graded.submissions.push_back(options.submissions[i]);
            grades.push_back(std::move(rows.grades[i]));
            heatMaps.push_back(std::move(rows.heatMaps[i]));
        } else {
            notGraded.push_back(shown(options.submissions[i]));
        }
    }
    if (!writeReports(graded, settings, grades, heatMaps, took.count())) {
        return kCannotWork;
    }
    if (!notGraded.empty()) {
        constexpr std::size_t kNamed = 20;
        std::cerr << "amulet-grade: stopped by " << signalName(signal) << "; " << notGraded.size() << " of "
                  << options.submissions.size() << " submissions not graded:";
        for (std::size_t i = 0; i < notGraded.size() && i < kNamed; ++i) {
            std::cerr << ' ' << notGraded[i];
        }
        std::cerr << (notGraded.size() > kNamed ? " ..." : "")
                  << (rowsFileOf(options).empty() ? "\n"
                                                  : "\nRun it again with --resume to grade only those.\n");
        constexpr int kSignalled = 128;
        return kSignalled + signal;
    }
    const bool allJudged = std::none_of(grades.begin(), grades.end(),
                                        [](const Grade& grade) { return grade.status == Status::NotJudged; });
    return allJudged ? EXIT_SUCCESS : EXIT_FAILURE;
}

// Why the files named by --similar-base cannot serve, a line each; none when they can.
std::vector<std::string> baseProblems(const std::vector<std::string>& paths)
{
    std::vector<std::string> problems;
    for (const std::string& path : paths) {
        std::string text;
        std::string problem;
        if (!readSource(path, text, problem)) {
            if (problem.find(path) == std::string::npos) {
                problem.insert(0, path + ": ");
            }
            problems.push_back(problem);
        }
    }
    if (problems.empty()) {
        problems = commonCodeProblems(readSubmissions(paths));
    }
    return problems;
}

// Parses the command line and grades; the exit status.
int gradeMain(int argc, char** argv)
{
    CLI::App app("Grades submissions of the search exercise against the pristine bench.", "amulet-grade");
    Options options;
    app.add_option("submissions", options.submissions, "A .cpp file, or a directory holding one")
        ->required()
        ->type_name("SUBMISSION");
    app.add_option("-j,--jobs", options.jobs, "Submissions graded at once")
        ->check(CLI::Range(1U, 1024U))
        ->capture_default_str();
    app.add_option("--csv", options.csv, "Also write the table as CSV")->type_name("FILE");
    app.add_option("--json", options.json, "Also write the table as JSON")->type_name("FILE");
    app.add_option("--gradescope", options.gradescope,
                   "Write DIR/results.json for Gradescope (one submission), making DIR if need be")
        ->type_name("DIR");
    app.add_option("--similar", options.similar,
                   "Write the pairs of submissions whose own code is alike as CSV, most alike first")
        ->type_name("FILE");
    app.add_option("--similar-base", options.similarBase,
                   "Code in common (your own solution, earlier years' references) that counts toward no "
                   "pair for --similar and --html")
        ->type_name("FILE");
    app.add_option("--html", options.html,
                   "Also write one page for the instructor: the class, its heat maps and similar pairs")
        ->type_name("FILE");
    app.add_flag("--strict", options.strict,
                 "Give 0 points (status altered) to a submission that changed anything outside findAmulet "
                 "and its additions");
    app.add_option("--time-limit", options.cellSeconds,
                   "Stop the search at a cell once it has used this much processor time")
        ->type_name("SECONDS")
        ->check(CLI::Range(0.01, 60.0))
        ->capture_default_str();
    app.add_option("--sweeps", options.sweeps,
                   "Whole sweeps by which a search whose questions vary from run to run is judged (its worst "
                   "case is the worst of them); a search that asks alike is swept once")
        ->type_name("N")
        ->check(CLI::Range(1, 100))
        ->capture_default_str();
    app.add_option("--sandbox", options.sandbox,
                   "How to confine the build and the judge: bwrap (bubblewrap), none (an unprivileged user, "
                   "Landlock and limits, as where bubblewrap cannot run), or auto (bubblewrap where it can)")
        ->transform(
            CLI::CheckedTransformer(std::map<std::string, SandboxChoice>{{"auto", SandboxChoice::Auto},
                                                                         {"bwrap", SandboxChoice::Bubblewrap},
                                                                         {"none", SandboxChoice::None}}))
        ->default_str("auto");
    app.add_option("--run-limit", options.runSeconds,
                   "Stop a submission's judge after this much CPU time (and 4 times as long on the clock)")
        ->type_name("SECONDS")
        ->check(CLI::Range(1.0, 86400.0))
        ->capture_default_str();
    app.add_flag(
        "--resume", options.resume,
        "Grade only the submissions that have no row yet, as the rows file beside --json (else "
        "--csv, else --html) keeps them from an earlier grading, and write every report from all the "
        "rows");
    try {
        app.parse(argc, argv);
        if (options.resume && rowsFileOf(options).empty()) {
            throw CLI::ValidationError("--resume",
                                       "needs --json, --csv or --html, beside which the rows are kept");
        }
        if (!options.gradescope.empty() && options.submissions.size() != 1) {
            throw CLI::ValidationError("--gradescope", "takes exactly one submission");
        }
        if (const std::vector<std::string> problems = baseProblems(options.similarBase); !problems.empty()) {
            throw CLI::ValidationError("--similar-base", shown(problems.front()));
        }
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help();
        return EXIT_SUCCESS;
    } catch (const CLI::ParseError& e) {
        std::cerr << "amulet-grade: " << e.what() << "\nRun with --help for more information.\n";
        return kBadUsage;
    }
    return gradeClass(options);
}

} // namespace

int main(int argc, char** argv)
{
    try {
        return gradeMain(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "amulet-grade: " << error.what() << '\n';
    } catch (...) {
        std::cerr << "amulet-grade: an unexpected failure\n";
    }
    return kCannotWork;
}
