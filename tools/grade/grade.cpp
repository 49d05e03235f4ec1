// Judging one submission, step by step: read, check, graft into the pristine bench, build its
// search's program in a private directory, have the judge (built from the pristine bench, holding
// the hidden cells and the counts) run it sealed and confined, and read what the judge tells.
#include "grade/grade.h"
#include "grade/temp_dir.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string_view>
#include <system_error>

#include <nlohmann/json.hpp>

#include "grade/grade_build.h"
#include "grade/integrity.h"
#include "grade/ladder.h"
#include "judge/start_memory.h"
#include "judge/writable_code.h"
#include "report/report.h"
#include "report/result_json.h"
#include "report/summary.h"
#include "source/pristine.h"

namespace amulet {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kCompilerLines = 5;
// The most that the compiler, the linker or the judge may write to one file.
constexpr unsigned long kFileSizeMiB = 64;
// The address space of the compiler and the linker.
constexpr unsigned long kBuildMemoryMiB = build::kCompileMemoryMiB;
// How many times its CPU limit a confined program may last on the clock: it catches one that sleeps
// or waits, while a busy machine never turns a CPU limit into a stop.
constexpr double kWallBackstop = 4;
constexpr const char* kSearch = "search";
// What the grader keeps of the judge's output: its report, one line of JSON, and what it said.
constexpr std::size_t kJudgeOutputBytes = std::size_t{64} << 20;
// What the reader writes, in the box, and the files that the compiler names as opened.
constexpr const char* kReadingFile = "reading.json";
constexpr const char* kDependencies = "observed.d";

bool writeFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    out.close();
    return static_cast<bool>(out);
}

} // namespace

// The compiler's first lines that say what is wrong, the private directory's path taken out; its
// last lines when none says "error" (the end of what it printed tells why it stopped), and a line
// of its own when it printed nothing, so that a failed compile never has an empty verdict.
std::vector<std::string> compilerLines(const std::string& output, const std::string& directory)
{
    std::vector<std::string> errors;
    std::vector<std::string> others;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        for (const std::string& path : {directory, std::string(kBoxDirectory)}) {
            for (std::size_t at = line.find(path); at != std::string::npos; at = line.find(path, at)) {
                line.erase(at, path.size() + 1);
            }
        }
        if (line.find_first_not_of(" \t\r") == std::string::npos) {
            continue;
        }
        (line.find("error") != std::string::npos ? errors : others).push_back(line);
    }
    if (errors.empty() && others.empty()) {
        return {"the compiler failed and printed nothing"};
    }
    if (errors.empty()) {
        const std::size_t from = others.size() > kCompilerLines ? others.size() - kCompilerLines : 0;
        return {others.begin() + static_cast<std::ptrdiff_t>(from), others.end()};
    }
    if (errors.size() > kCompilerLines) {
        errors.resize(kCompilerLines);
    }
    return errors;
}

namespace {

// "1 cell", "2 cells".
std::string counted(long n, const std::string& noun)
{
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

// Why a program that did not exit normally stopped, in a few words: the limit it met, if any.
std::string endOf(const Finished& finished, const RunOptions& options, const std::string& who)
{
    if (!finished.started) {
        return finished.output;
    }
    if (std::string limit = limitMet(finished, options, who); !limit.empty()) {
        return limit;
    }
    if (finished.signal != 0) {
        return who + " was killed by signal " + std::to_string(finished.signal);
    }
    return who + " exited with status " + std::to_string(finished.exitStatus);
}

// The compiler's and the linker's limits: CPU time, memory, file size, and the wall backstop.
RunOptions compilerOptions(const GradeSettings& settings, const std::string& directory)
{
    RunOptions options;
    options.wallSeconds = settings.compileSeconds * kWallBackstop;
    options.limits.cpuSeconds = static_cast<unsigned long>(settings.compileSeconds);
    options.limits.memoryMiB = kBuildMemoryMiB;
    options.limits.fileSizeMiB = kFileSizeMiB;
    options.directory = directory;
    return options;
}

// Whether a path lies in /usr, which every sandbox shows.
bool inUsr(const fs::path& path)
{
    return path.string().rfind("/usr/", 0) == 0;
}

// The compiler by a path that the sandbox shows, under the name it was given: its name may be a
// link through /etc (/usr/bin/c++ through /etc/alternatives), which the sandbox does not show, so
// such links are followed; a link within /usr is kept, since the driver's name (clang++, not
// clang) says which language it links. And the sandbox it runs in: a compiler outside the system's
// directories cannot run in one, which shows only those.
std::pair<std::string, Sandbox> confinedCompiler(const GradeSettings& settings)
{
    constexpr int kMostLinks = 40;
    std::error_code error;
    fs::path compiler = settings.compiler;
    for (int links = 0; links < kMostLinks && fs::is_symlink(compiler, error); ++links) {
        const fs::path target =
            (compiler.parent_path() / fs::read_symlink(compiler, error)).lexically_normal();
        if (error || (inUsr(compiler) && inUsr(target))) {
            break;
        }
        compiler = target;
    }
    if (!inUsr(compiler)) {
        const fs::path real = fs::canonical(settings.compiler, error);
        compiler = error ? fs::path(settings.compiler) : real;
    }
    return {compiler.string(), inUsr(compiler) ? settings.sandbox : Sandbox{}};
}

// Who failed, by what the compiler's driver said: the linker when it says that the link failed
// (g++ through collect2, clang++ in its own words, or the linker itself), the compiler otherwise.
std::string whoFailed(const std::string& output)
{
    for (const char* words : {"collect2", "linker command failed", "ld.lld: ", "/ld: "}) {
        if (output.find(words) != std::string::npos) {
            return "the linker";
        }
    }
    return "the compiler";
}

// Runs the compiler (to compile, or to compile and link) confined, its directory writable; false,
// with the details, when it failed.
bool build(const GradeSettings& settings, const std::string& dir, const std::vector<std::string>& args,
           Grade& grade, std::string* output = nullptr)
{
    const auto [compiler, sandbox] = confinedCompiler(settings);
    const RunOptions options = compilerOptions(settings, dir);
    const Finished built = runConfined(sandbox, dir, compiler, args, options, Box::Writable);
    if (output != nullptr) {
        *output = built.output;
    }
    if (built.exited && built.exitStatus == 0) {
        return true;
    }
    grade.status = Status::DoesNotCompile;
    const std::string who = whoFailed(built.output);
    if (!limitMet(built, options, who).empty() || !built.started || !built.exited) {
        grade.details = {endOf(built, options, who)};
    } else {
        grade.details = compilerLines(built.output, dir);
    }
    return false;
}

// The flags of a compile of observed.cpp: the build's own, then the extra ones (the bench's
// precompiled includes), and the files that it opened written to kDependencies.
std::vector<std::string> compileFlags(const GradeSettings& settings, const std::vector<std::string>& extra)
{
    std::vector<std::string> args = settings.flags;
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {"-pipe", "-MMD", "-MF", kDependencies});
    return args;
}

// Compiles the bench with the submission's search into an object, in the sandbox, its directory
// writable, so that the source can reach nothing but the system's headers (no solution, no file of
// the grader's).
bool compile(const GradeSettings& settings, const std::string& dir, Grade& grade,
             const std::vector<std::string>& extra)
{
    std::vector<std::string> args = compileFlags(settings, extra);
    args.insert(args.end(), {"-c", "observed.cpp", "-o", "observed.o"});
    return build(settings, dir, args, grade);
}

// How ld.bfd and lld begin the line that names a symbol defined twice.
constexpr std::string_view kBfdDuplicate = "multiple definition of ";
constexpr std::string_view kLldDuplicate = "duplicate symbol: ";

// Compiles the bench with the submission's search and links the search's program, in one call of
// the compiler in one box (as compile does it), with the search's runtime's objects from the kit,
// as amulet-exhaustive links its own.
bool compileAndLink(const GradeSettings& settings, const std::string& dir, Grade& grade,
                    const std::vector<std::string>& extra)
{
    std::vector<std::string> args = compileFlags(settings, extra);
    args.emplace_back("observed.cpp");
    const Sandbox sandbox = confinedCompiler(settings).second;
    for (const std::string& library : settings.searchLibraries) {
        args.push_back(kitPath(sandbox, library));
    }
    const std::vector<std::string> linkFlags = gradeSearchLinkFlags();
    args.insert(args.end(), linkFlags.begin(), linkFlags.end());
    args.insert(args.end(), {"-o", kSearch});
    std::string output;
    if (build(settings, dir, args, grade, &output)) {
        const std::string why = writableCodeIn(dir + "/" + kSearch);
        if (!why.empty()) {
            grade.status = Status::DoesNotCompile;
            grade.details = {why};
        }
        return why.empty();
    }
    // A name that the search defines and the search's runtime defines too: the linker's line that
    // names it comes first, in ld.bfd's words whichever linker said it.
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        std::string name;
        if (const std::size_t at = line.find(kBfdDuplicate); at != std::string::npos) {
            name = line.substr(at + kBfdDuplicate.size(), line.find(';', at) - at - kBfdDuplicate.size());
        } else if (const std::size_t lld = line.find(kLldDuplicate); lld != std::string::npos) {
            name = "`" + line.substr(lld + kLldDuplicate.size()) + "'";
        } else {
            continue;
        }
        grade.details.insert(grade.details.begin(), "the search defines what the search's runtime defines: " +
                                                        std::string(kBfdDuplicate) + name);
        break;
    }
    return false;
}

// The first cell of the sweep that has the problem.
const CellResult* firstWith(const SweepResult& sweep, const std::function<bool(const CellResult&)>& has)
{
    const auto first = std::find_if(sweep.cells.begin(), sweep.cells.end(), has);
    return first == sweep.cells.end() ? nullptr : &*first;
}

// The first cell of the sweep that ended in the outcome.
const CellResult* firstWith(const SweepResult& sweep, Outcome outcome)
{
    return firstWith(sweep, [outcome](const CellResult& cell) { return cell.outcome == outcome; });
}

// Where a trial stood when it ended: "after 3 questions", "after 12000 questions (2001 refused)".
std::string afterText(const CellResult& cell)
{
    return "after " + counted(cell.questions, "question") +
           (cell.refused > 0 ? " (" + std::to_string(cell.refused) + " refused)" : "");
}

// The lesson for the cells that ended so, when one of them went on asking once the compass had
// refused (or never returned), or "".
std::string lessonOf(const SweepResult& sweep, Outcome outcome)
{
    const bool kept = firstWith(sweep, [outcome](const CellResult& cell) {
                          return cell.outcome == outcome && keptAskingAfterRefusal(cell);
                      }) != nullptr;
    return kept ? std::string("; ") + kReturnOnRefusal : "";
}

// "at (99, 99)" for one cell, "at 12 cells, first (99, 99)" for more.
std::string atCells(int n, const CellResult& first)
{
    return n == 1 ? "at " + cellText(first.cell)
                  : "at " + counted(n, "cell") + ", first " + cellText(first.cell);
}

// The statuses that a sweep's cells give, after a crash and a stop, each with its line: a trial of
// the search's own first, since the amulet it hid anew is why it was not found.
std::vector<std::pair<Status, std::string>> countingDetails(const SweepResult& sweep, const Summary& summary)
{
    std::vector<std::pair<Status, std::string>> lines;
    if (const CellResult* first = firstWith(sweep, [](const CellResult& cell) { return cell.ownTrial; })) {
        lines.emplace_back(Status::OwnTrial, "reset the compass " + atCells(summary.ownTrials, *first) +
                                                 ": compass was called with doReset true, which only the "
                                                 "bench may do");
    }
    if (const int n = count(summary, Outcome::NotFound); n > 0) {
        const CellResult* first = firstWith(sweep, Outcome::NotFound);
        lines.emplace_back(Status::RanOut, "ran out of questions " + atCells(n, *first) +
                                               ": findAmulet returned " + std::to_string(first->reported) +
                                               " " + afterText(*first) + lessonOf(sweep, Outcome::NotFound));
    }
    if (const CellResult* first = firstWith(sweep, [](const CellResult& cell) {
            return cell.outcome == Outcome::Found && cell.reported != cell.questions;
        })) {
        lines.emplace_back(Status::Miscounted, "miscounted " + atCells(summary.miscounted, *first) +
                                                   ": findAmulet returned " +
                                                   std::to_string(first->reported) + " but asked " +
                                                   counted(first->questions, "question"));
    }
    if (const CellResult* first = firstWith(sweep, [](const CellResult& cell) { return cell.wrong; })) {
        const WrongAnswer& w = first->wrongAnswer;
        lines.emplace_back(Status::NotJudged,
                           "the judge's compass answered wrongly " + atCells(summary.wrongAnswers, *first) +
                               ": question " + std::to_string(w.question) + ", at " + cellText(w.asked) +
                               ", was answered " + std::to_string(w.answer) +
                               " where the hidden cell calls for " + std::to_string(w.expected));
    }
    if (lines.empty() && !summary.sound && count(summary, Outcome::Found) == kCells &&
        summary.worst < kOptimum) {
        lines.emplace_back(Status::NotJudged, "a worst case of " + counted(summary.worst, "question") +
                                                  " is below the proven optimum of " +
                                                  std::to_string(kOptimum) +
                                                  ", which the compass's answers alone cannot give");
    }
    return lines;
}

// How long the trials that `has` picks waited: "0.5 s at each cell", "0.2 to 0.5 s a cell", "0.5 s".
std::string waitedText(const SweepResult& sweep, const std::function<bool(const CellResult&)>& has, long n)
{
    double least = 0;
    double most = 0;
    bool any = false;
    for (const CellResult& cell : sweep.cells) {
        if (has(cell)) {
            least = any ? std::min(least, cell.waited) : cell.waited;
            most = any ? std::max(most, cell.waited) : cell.waited;
            any = true;
        }
    }
    if (n == 1 || roughSecondsText(least) == roughSecondsText(most)) {
        return roughSecondsText(most) + (n == 1 ? "" : " at each cell");
    }
    const std::string low = roughSecondsText(least);
    return low.substr(0, low.size() - 2) + " to " + roughSecondsText(most) + " a cell";
}

// The lines of the trials stopped at a limit, by what they were doing, and of the cells left
// untried, apart.
std::vector<std::string> unfinishedDetails(const SweepResult& sweep, const Summary& summary)
{
    std::vector<std::string> lines;
    for (const StopKind kind : {StopKind::Waiting, StopKind::Refused, StopKind::AfterRefusal,
                                StopKind::Computing, StopKind::Starved}) {
        const auto stoppedSo = [kind](const CellResult& cell) {
            return cell.outcome == Outcome::Stopped && stopKindOf(cell) == kind;
        };
        const CellResult* first = firstWith(sweep, stoppedSo);
        if (first == nullptr) {
            continue;
        }
        const auto n = std::count_if(sweep.cells.begin(), sweep.cells.end(), stoppedSo);
        lines.push_back(stopText(kind, sweep.timeLimitSeconds, waitedText(sweep, stoppedSo, n),
                                 "at " + counted(n, "cell") + ", first " + cellText(first->cell) + " " +
                                     afterText(*first),
                                 first->refused));
    }
    if (const int n = count(summary, Outcome::Untried); n > 0) {
        const CellResult* first = firstWith(sweep, Outcome::Untried);
        lines.push_back("untried at " + counted(n, "cell") + ", first " + cellText(first->cell) +
                        ": the sweep gave up on the search before their turn" + waitedInAll(sweep));
    }
    return lines;
}

} // namespace

// The grade from the judge's observations of every cell.
void judgeSweep(const SweepResult& sweep, Grade& grade)
{
    const Summary summary = summarize(sweep);
    grade.sweep = sweep;
    grade.measured = true;
    grade.anyFound = summary.anyFound;
    grade.worst = summary.worst;
    grade.mean = summary.mean;
    grade.cellsCovered = count(summary, Outcome::Found);
    grade.cellsFound = 0;
    for (const CellResult& cell : sweep.cells) {
        grade.cellsFound += isSound(cell) ? 1 : 0;
    }
    grade.refused = refusalsOf(sweep);
    grade.variation = wordingOf(summary).variation;
    grade.sweepWorsts = sweep.sweepWorsts;
    std::vector<std::string> lines;
    Status status = Status::Graded;
    if (const int n = count(summary, Outcome::Crashed); n > 0) {
        status = Status::Crashed;
        const CellResult* first = firstWith(sweep, Outcome::Crashed);
        lines.push_back("crashed " + atCells(n, *first) + ": " + crashText(*first));
    }
    for (std::string& line : unfinishedDetails(sweep, summary)) {
        status = status == Status::Graded ? Status::Stopped : status;
        lines.push_back(std::move(line));
    }
    for (auto& [counting, line] : countingDetails(sweep, summary)) {
        status = status == Status::Graded ? counting : status;
        lines.push_back(std::move(line));
    }
    if (!summary.worstCells.empty()) {
        grade.worstCell = summary.worstCells.front();
    }
    const auto firstOf = [&sweep](const std::function<bool(const CellResult&)>& has) -> std::optional<Cell> {
        const CellResult* first = firstWith(sweep, has);
        return first == nullptr ? std::nullopt : std::optional<Cell>(first->cell);
    };
    switch (status) {
    case Status::Crashed:
        grade.problemCell = firstOf([](const CellResult& r) { return r.outcome == Outcome::Crashed; });
        break;
    case Status::Stopped:
        grade.problemCell = firstOf([](const CellResult& r) { return r.outcome == Outcome::Stopped; });
        break;
    case Status::RanOut:
        grade.problemCell = firstOf([](const CellResult& r) { return r.outcome == Outcome::NotFound; });
        break;
    case Status::Miscounted:
        grade.problemCell = firstOf(
            [](const CellResult& r) { return r.outcome == Outcome::Found && r.reported != r.questions; });
        break;
    case Status::OwnTrial:
        grade.problemCell = firstOf([](const CellResult& r) { return r.ownTrial; });
        break;
    default:
        break;
    }
    const Rung rung = status == Status::Graded ? rungFor(summary.worst) : bottomRung();
    grade.verdict = rung.verdict;
    grade.points = rung.points;
    if (grade.status == Status::NotJudged) {
        grade.status = status;
    }
    grade.details.insert(grade.details.end(), lines.begin(), lines.end());
}

namespace {

// The judge's report: the last line of its output.
std::string_view judgeReport(const std::string& output)
{
    const std::size_t end = output.find_last_not_of('\n');
    const std::size_t start = end == std::string::npos ? std::string::npos : output.rfind('\n', end);
    return std::string_view(output).substr(start == std::string::npos ? 0 : start + 1);
}

// Has the judge, confined with the search's program in the box, run it at every cell,
// and reads what the judge tells on its standard output: nothing that the search wrote.
void evaluate(const GradeSettings& settings, const std::string& dir, Grade& grade)
{
    RunOptions options;
    options.wallSeconds = settings.runSeconds * kWallBackstop;
    options.limits.cpuSeconds = static_cast<unsigned long>(settings.runSeconds);
    options.limits.memoryMiB = settings.limitAddressSpace ? settings.memoryMiB * 2 : 0;
    options.limits.fileSizeMiB = kFileSizeMiB;
    options.keepBytes = kJudgeOutputBytes;
    const std::string box = settings.sandbox.bubblewrap ? std::string(kBoxDirectory) : dir;
    const Finished run = runConfined(
        settings.sandbox, dir, kitPath(settings.sandbox, fs::absolute(settings.judge).string()),
        {"--search", box + "/" + kSearch, "--json", "-", "--time-limit", std::to_string(settings.cellSeconds),
         "--memory-limit", std::to_string(settings.memoryMiB), "--sweeps",
         std::to_string(settings.sweepsIfVarying)},
        options);
    const bool ended = run.started && run.exited && (run.exitStatus == 0 || run.exitStatus == 1);
    if (!ended || run.outputCut) {
        const std::string limit = limitMet(run, options, "it");
        if (grade.status == Status::NotJudged) {
            grade.status = limit.empty() ? Status::NotJudged : Status::Stopped;
        }
        const std::string said = run.output.substr(0, std::min<std::size_t>(run.output.find('\n'), 200));
        const std::string why = ended
                                    ? "it wrote more than " + std::to_string(kJudgeOutputBytes >> 20) + " MiB"
                                    : endOf(run, options, "it");
        grade.details.push_back("the judge did not finish: " + why + (said.empty() ? "" : ": " + said));
        return;
    }
    try {
        judgeSweep(sweepFromJson(judgeReport(run.output)), grade);
    } catch (const std::exception& e) {
        if (grade.status == Status::NotJudged) {
            grade.status = Status::NotJudged;
        }
        const std::string said = run.output.substr(0, std::min<std::size_t>(run.output.find('\n'), 200));
        grade.details.push_back(std::string("the judge's report could not be read: ") + e.what() +
                                "; it said: " + said);
    }
}

} // namespace

GradeSettings builtSettings()
{
    GradeSettings settings;
    settings.pristine = kPristineBench;
    settings.compiler = kGradeCompiler;
    settings.flags = gradeFlags();
    settings.searchLibraries = gradeSearchLibraries();
    settings.judge = kGradeJudge;
    settings.precompiled = kGradeBenchHeader;
    settings.reader = kGradeReader;
    settings.readerHeader = kGradeReadingHeader;
    settings.limitAddressSpace = !kGradeSanitized;
    return settings;
}

namespace {

// The flags with which a compile uses the bench's precompiled includes, named as the confined
// compiler sees them: none when there are none or the source does not open with the bench's
// #include lines (what comes first would be overtaken by a header processed ahead of it).
std::vector<std::string> precompiledFlags(const GradeSettings& settings, bool opensWithBenchIncludes)
{
    if (settings.precompiled.empty() || !opensWithBenchIncludes) {
        return {};
    }
    return {"-include", kitPath(confinedCompiler(settings).second, settings.precompiled)};
}

// Compiles the pristine bench with the bench's precompiled includes in the sandbox, as a
// submission will be: true when they are the includes of the bench graded and that works, and
// every submission may use them.
bool usePrecompiledIncludes(GradeSettings& settings, const std::string& scratch, bool opensWithBenchIncludes)
{
    std::string header;
    std::string problem;
    const bool theBenchs = !settings.precompiled.empty() &&
                           readSource(settings.precompiled, header, problem) &&
                           header == benchIncludes(settings.pristine);
    const std::vector<std::string> flags = precompiledFlags(settings, opensWithBenchIncludes);
    Grade ignored;
    if (!theBenchs || flags.empty() || !compile(settings, scratch, ignored, flags)) {
        settings.precompiled.clear();
    }
    return !settings.precompiled.empty();
}

// The signal that ended a program, 0 when none did; bubblewrap, which waits for it in the box, tells
// one as the exit status 128 + the signal, as a shell does.
int signalOf(const Finished& finished)
{
    constexpr int kSignalled = 128;
    constexpr int kLastSignal = 64;
    if (!finished.exited) {
        return finished.signal;
    }
    const int status = finished.exitStatus;
    return status > kSignalled && status <= kSignalled + kLastSignal ? status - kSignalled : 0;
}

// Reads file, in dir, with amulet-read, confined and limited as the compiler is: true with the
// reading, or false with why there is none (it failed, crashed or ran out of a limit).
bool readConfined(const GradeSettings& settings, const std::string& dir, const std::string& file,
                  Reading& reading, std::string& problem)
{
    std::vector<std::string> args = {file, "--output", kReadingFile, "--"};
    args.insert(args.end(), settings.flags.begin(), settings.flags.end());
    if (!settings.readerHeader.empty()) {
        args.insert(args.end(), {"-include-pch", kitPath(settings.sandbox, settings.readerHeader), "-Xclang",
                                 "-fno-validate-pch"});
    }
    // Never sanitized, the reader keeps its memory limit in every build.
    const RunOptions options = compilerOptions(settings, dir);
    const Finished read = runConfined(settings.sandbox, dir, kitPath(settings.sandbox, settings.reader), args,
                                      options, Box::Writable);
    if (!read.started || !read.exited || read.exitStatus != 0) {
        // libclang says that it ran out of memory, or that it crashed, before it gives up; the
        // reader's own message comes after.
        const std::string prefix = "amulet-read: ";
        const std::size_t own = read.output.find(prefix);
        const std::string said =
            own == std::string::npos
                ? ""
                : read.output.substr(
                      own + prefix.size(),
                      std::min<std::size_t>(read.output.find('\n', own) - own - prefix.size(), 200));
        if (read.output.find("LLVM ERROR: out of memory") != std::string::npos) {
            problem =
                "libclang ran out of its " + std::to_string(options.limits.memoryMiB) + " MiB of memory";
        } else if (const int signal = signalOf(read);
                   read.output.find("libclang: crash detected") != std::string::npos ||
                   (signal != 0 && limitMet(read, options, "the reader").empty())) {
            problem = "libclang crashed while parsing it" +
                      (signal != 0 ? " (signal " + std::to_string(signal) + ")" : std::string());
        } else {
            problem = !said.empty() && read.exited && limitMet(read, options, "the reader").empty()
                          ? said
                          : endOf(read, options, "the reader");
        }
        return false;
    }
    // No larger than the file-size limit that the reader wrote it under.
    std::ifstream in(dir + "/" + kReadingFile, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    try {
        reading = nlohmann::json::parse(text).get<Reading>();
    } catch (const nlohmann::json::exception& e) {
        problem = std::string("the reader's description is not what it writes: ") + e.what();
        return false;
    }
    return true;
}

// The files, besides the source and the bench's precompiled includes (by the path the compiler was
// given, or the one that clang++ recorded in them as they were made), that the compiler said it
// opened outside its own header directories (-MMD leaves those out).
std::vector<std::string> openedOutside(const std::string& dir, const std::vector<std::string>& headers)
{
    std::ifstream in(dir + "/" + kDependencies);
    std::vector<std::string> outside;
    bool target = true;
    for (std::string word; in >> word;) {
        if (target) {
            target = word.back() != ':';
            continue;
        }
        const bool header = std::any_of(headers.begin(), headers.end(), [&word](const std::string& path) {
            return !path.empty() && word.rfind(path, 0) == 0;
        });
        if (word == "\\" || word == "observed.cpp" || header) {
            continue;
        }
        outside.push_back(word);
    }
    return outside;
}

} // namespace

std::string prepareGrading(GradeSettings& settings)
{
    std::vector<std::string> kit = settings.searchLibraries;
    kit.push_back(fs::absolute(settings.judge).string());
    kit.push_back(fs::absolute(settings.reader).string());
    if (!settings.readerHeader.empty()) {
        kit.push_back(settings.readerHeader);
    }
    if (!settings.precompiled.empty()) {
        kit.push_back(settings.precompiled);
        kit.push_back(settings.precompiled + ".gch");
    }
    if (std::string problem = stockKit(settings.sandbox, settings.workDirectory, kit); !problem.empty()) {
        return problem;
    }
    const TempDir scratch(settings.workDirectory, "submission");
    if (scratch.path().empty() || !writeFile(scratch.path() + "/pristine.cpp", settings.pristine)) {
        return "cannot write in " + settings.workDirectory;
    }
    std::string problem;
    if (!readConfined(settings, scratch.path(), "pristine.cpp", settings.pristineReading, problem)) {
        return "cannot read the pristine bench with " + settings.reader + ": " + problem;
    }
    const Integrity own = checkIntegrity(settings.pristine, settings.pristineReading, settings.pristine,
                                         settings.pristineReading);
    if (!writeFile(scratch.path() + "/observed.cpp", own.graded)) {
        return "cannot write in " + settings.workDirectory;
    }
    if (usePrecompiledIncludes(settings, scratch.path(), own.opensWithBenchIncludes)) {
        return "";
    }
    std::vector<std::string> command = {settings.compiler};
    command.insert(command.end(), settings.flags.begin(), settings.flags.end());
    command.insert(command.end(), {"-c", "observed.cpp", "-o", "observed.o"});
    const Finished compiled = runProgram(command, compilerOptions(settings, scratch.path()));
    if (!compiled.exited || compiled.exitStatus != 0) {
        return "cannot compile the pristine bench with " + settings.compiler + ": " +
               endOf(compiled, compilerOptions(settings, scratch.path()), "the compiler") + " " +
               compiled.output.substr(0, compiled.output.find('\n'));
    }
    return "";
}

const char* statusName(Status status)
{
    switch (status) {
    case Status::Graded:
        return "graded";
    case Status::Altered:
        return "altered";
    case Status::DoesNotCompile:
        return "does not compile";
    case Status::Crashed:
        return "crashed";
    case Status::Stopped:
        return "stopped";
    case Status::RanOut:
        return "ran out of questions";
    case Status::Miscounted:
        return "miscounted";
    case Status::OwnTrial:
        return "reset the compass";
    case Status::NotJudged:
        break;
    }
    return "not judged";
}

Grade gradeSubmission(const Submission& submission, const GradeSettings& settings)
{
    Grade grade;
    grade.name = submission.name;
    std::string text;
    std::string problem = submission.problem;
    if (submission.file.empty() || !readSource(submission.file, text, problem)) {
        grade.details = {problem};
        grade.verdict = problem;
        return grade;
    }
    const TempDir scratch(settings.workDirectory, "submission");
    if (scratch.path().empty() || !writeFile(scratch.path() + "/submission.cpp", text)) {
        grade.details = {"cannot write in " + settings.workDirectory};
        grade.verdict = grade.details.front();
        return grade;
    }
    Reading reading;
    if (!readConfined(settings, scratch.path(), "submission.cpp", reading, problem)) {
        grade.details = {"could not be read: " + problem};
        grade.verdict = grade.details.front();
        return grade;
    }
    grade.compiled = compiledText(text, reading);
    if (const std::string outside = outsideFiles(reading); !outside.empty()) {
        grade.status = Status::DoesNotCompile;
        grade.details = {outside};
        grade.verdict = outside;
        return grade;
    }
    const Integrity integrity = checkIntegrity(settings.pristine, settings.pristineReading, text, reading);
    grade.changes = integrity.alterations;
    grade.changedParts = integrity.parts;
    grade.details = integrity.alterations;
    const std::size_t changeLines = grade.details.size();
    // Why it scores nothing, when it does not: the first line its judging added.
    const auto finish = [&grade, changeLines, &settings]() {
        if (settings.strict && !grade.changes.empty()) {
            grade.status = Status::Altered;
            grade.points = 0;
            grade.verdict = "changed outside findAmulet, which --strict does not allow";
        } else if (grade.status != Status::Graded) {
            grade.points = 0;
            grade.verdict =
                grade.details.size() > changeLines ? grade.details[changeLines] : statusName(grade.status);
        }
        return grade;
    };
    if (integrity.graded.empty()) {
        grade.status = Status::Altered;
        grade.verdict = "no search to grade: " + integrity.ungradable;
        return grade;
    }
    if (!writeFile(scratch.path() + "/observed.cpp", integrity.graded)) {
        grade.status = Status::NotJudged;
        grade.details.emplace_back("cannot write in " + settings.workDirectory);
        return finish();
    }
    Grade built = grade;
    built.details.clear();
    const std::vector<std::string> header = precompiledFlags(settings, integrity.opensWithBenchIncludes);
    const bool compiled = compileAndLink(settings, scratch.path(), built, header);
    // What the compiler opened decides, whatever the reader saw: a file outside its header
    // directories fails the build, and nothing the compiler said of it is shown.
    const std::vector<std::string> outside = openedOutside(
        scratch.path(), header.empty() ? std::vector<std::string>{}
                                       : std::vector<std::string>{header.back(), settings.precompiled});
    if (!outside.empty()) {
        Reading opened;
        opened.outside = outside;
        grade.status = Status::DoesNotCompile;
        grade.details.push_back(outsideFiles(opened));
        return finish();
    }
    if (!compiled) {
        grade.status = built.status;
        grade.details.insert(grade.details.end(), built.details.begin(), built.details.end());
        return finish();
    }
    if (const std::string why =
            tooBigToStart(scratch.path() + "/" + kSearch, static_cast<long>(settings.memoryMiB));
        !why.empty()) {
        grade.status = Status::Crashed;
        grade.details.push_back(why);
        return finish();
    }
    evaluate(settings, scratch.path(), grade);
    return finish();
}

} // namespace amulet
