// The judge and the sealed search: the search's process holds nothing of the secret and can do
// nothing but ask, so what it does outside its questions changes no count.
#include <algorithm>
#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <linux/landlock.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "process.h"
#include "report/result_json.h"
#include "report/summary.h"

namespace {

std::string tool(const std::string& search)
{
    return std::string(AMULET_TOOLS_DIR) + "/amulet-exhaustive-" + search;
}

Outcome exhaustive(const std::string& search, const std::vector<std::string>& args = {})
{
    std::vector<std::string> argv = {tool(search)};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, text(""));
}

bool has(const std::string& out, const std::string& part)
{
    return out.find(part) != std::string::npos;
}

// The lines from "Questions  Cells" to the blank line after them.
std::string histogramOf(const std::string& out)
{
    const std::size_t start = out.find("Questions  Cells");
    return start == std::string::npos ? "" : out.substr(start, out.find("\n\n", start) - start);
}

// At each of the cells (0, 0) to (0, 23) the search makes another call that the seal refuses (or,
// at (0, 23), one on a descriptor that must not be open), and at (0, 24) it wants more memory than
// the limit. Those that cannot be failed harmlessly end their
// trial, named with their cell in the student's words, and the judge goes on to the other cells;
// those that fail as on a machine without the resource let the search go on and find its cell.
struct Refused {
    int col;
    std::string words; // empty: the call fails and the search goes on
};

TEST(Seal, RefusedCallEndsTheTrialOrFailsAndIsNamed)
{
    const Outcome outcome = exhaustive("forbidden");
    const std::string signalling =
        "signalling or watching another process, or changing a limit, is not allowed in the search (";
    const std::string other = "a system call not allowed in the search (";
    const std::string program = "running another program is not allowed in the search (execve)";
    const std::vector<Refused> table = {
        {0, ""}, // fork
        {1, ""}, // openat
        {2, "using the network is not allowed in the search (socket)"},
        {3, signalling + "ptrace)"},
        {4, signalling + "process_vm_readv)"},
        {5, signalling + "kill)"},
        {6, other + "mount)"},
        {7, other + "x32 getpid)"},
        {8, ""}, // clone, a thread
        {9, ""}, // mknodat
        {10, signalling + "tgkill)"},
        {11, signalling + "prlimit64)"},
        {12, "executable memory is not allowed in the search (mmap)"},
        {13, "executable memory is not allowed in the search (mprotect)"},
        {14, other + "write)"},
        {15, other + "write)"},
        {16, program},
        {17, program},
        {18, signalling + "prlimit64)"},
        {19, signalling + "kill)"},
        {20, signalling + "kill)"},
        {21, signalling + "rt_sigqueueinfo)"},
        {22, other + "arch_prctl)"},
        {23, ""}, // sendmsg on descriptor 4: none is open there
        {24, "an uncaught exception: std::bad_alloc"},
    };
    EXPECT_EQ(outcome.exitCode, 1);
    // Every kind refused is listed with the times the kernel told of it, those that failed and let it
    // go on as well.
    EXPECT_TRUE(has(outcome.out, "\nCalls refused by the seal: opening a file \u00D72, starting a "
                                 "thread \u00D71, starting a process \u00D71, signalling another process "
                                 "\u00D79, using the network \u00D71, running another program \u00D72, "
                                 "making memory executable \u00D72, a system call not allowed \u00D75\n"))
        << outcome.out;
    EXPECT_TRUE(has(outcome.out, "\nCrashed: 20\n")) << outcome.out.substr(0, 3000);
    EXPECT_FALSE(has(outcome.out, "forbidden system call"));
    for (const Refused& row : table) {
        const std::string cell = "(0, " + std::to_string(row.col) + ")";
        SCOPED_TRACE(cell);
        const Outcome alone = exhaustive("forbidden", {"--cell", "0", std::to_string(row.col)});
        if (row.words.empty()) {
            EXPECT_EQ(alone.exitCode, 0) << alone.out;
            EXPECT_TRUE(has(alone.out, cell + ": found in " + std::to_string(row.col + 1) + " question"))
                << alone.out;
            continue;
        }
        EXPECT_EQ(alone.exitCode, 1);
        EXPECT_TRUE(has(alone.out, cell + ": crashed: " + row.words)) << alone.out;
    }
}

// At each of the cells (0, 0) to (0, 19) the search uses another feature of the standard library
// that a student may reach for, and returns. Each works, or fails as on a machine without the
// resource; none ends the search. The calls that the seal refused on the way are those that the
// kernel told the judge of, each by its kind and name, and how many times.
struct LibraryFeature {
    int col;
    const char* feature;
    std::string refused; // "kind call×times", comma-separated; empty: nothing refused
};

TEST(Seal, StandardLibraryFeaturesWorkOrFailSoftly)
{
    const ScratchDir dir;
    const Outcome outcome = exhaustive("library", {"--json", dir.path() + "/sweep.json"});
    const amulet::SweepResult sweep = amulet::sweepFromJson(contentsOf(dir.path() + "/sweep.json"));
    ASSERT_EQ(sweep.cells.size(), 10000U) << outcome.out.substr(0, 2000);
    const std::vector<LibraryFeature> table = {
        {0, "std::chrono::steady_clock::now", ""},
        {1, "std::chrono::system_clock::now", ""},
        {2, "std::clock", ""},
        {3, "getrusage", ""},
        {4, "times", ""},
        {5, "std::random_device", ""},
        {6, "std::localtime (its time zone's file)", "file openat×1"},
        {7, "std::locale(\"\")", ""},
        {8, "std::cout", ""},
        {9, "std::cerr", ""},
        {10, "std::cin", ""},
        {11, "std::filesystem::exists", "file newfstatat×1"},
        {12, "std::filesystem::current_path", ""},
        {13, "std::thread::hardware_concurrency (the files of the processors online)", "file openat×2"},
        {14, "std::this_thread::sleep_for", "sleep clock_nanosleep×1"},
        {15, "std::this_thread::yield", ""},
        {16, "std::thread, its std::system_error caught", "thread clone×1"},
        {17, "std::ifstream", "file openat×1"},
        {18, "sysconf(_SC_NPROCESSORS_ONLN)", "file openat×2"},
        {19, "fork", "process clone×1"},
    };
    for (const LibraryFeature& row : table) {
        SCOPED_TRACE(row.feature);
        const amulet::CellResult& r = sweep.cells.at(static_cast<std::size_t>(row.col));
        EXPECT_STREQ(amulet::outcomeName(r.outcome), "found") << r.exception << r.forbiddenCall;
        EXPECT_EQ(r.reported, row.col + 1);
        std::string refused;
        for (const amulet::RefusedCall& call : r.refusedCalls) {
            refused += (refused.empty() ? "" : ", ") + call.kind + " " + call.call + "×" +
                       std::to_string(call.times);
        }
        EXPECT_EQ(refused, row.refused);
    }
}

// The replays in a fresh process begin with the sweep's worst cell: a search whose worst cell is
// worst only after the first trial of its process is caught there, however few cells are replayed.
TEST(Judge, ReplaysTheWorstCellFirst)
{
    const ScratchDir dir;
    const Outcome outcome = exhaustive("hides_worst", {"--json", dir.path() + "/sweep.json"});
    const amulet::SweepResult sweep = amulet::sweepFromJson(contentsOf(dir.path() + "/sweep.json"));
    ASSERT_FALSE(sweep.recounts.empty()) << outcome.out.substr(0, 2000);
    const auto worst =
        std::find_if(sweep.recounts.begin(), sweep.recounts.end(), [](const amulet::Recount& r) {
            return r.cell == amulet::Cell{99, 99};
        });
    ASSERT_NE(worst, sweep.recounts.end()) << outcome.out.substr(0, 2000);
    EXPECT_EQ(worst->inSweep, 10);
    EXPECT_LT(worst->alone, 10);
}

// A trial's time limit counts the search's processor time from the trial's start: a program whose
// start spends more than a trial may, and whose first trial in each process lasts long enough for
// the judge to look at its time, is stopped at no cell.
TEST(Judge, TimeLimitCountsFromTheTrialsStart)
{
    const ScratchDir dir;
    const Outcome outcome =
        exhaustive("slow_start", {"--time-limit", "0.1", "--json", dir.path() + "/sweep.json"});
    const amulet::SweepResult sweep = amulet::sweepFromJson(contentsOf(dir.path() + "/sweep.json"));
    ASSERT_EQ(sweep.cells.size(), 10000U) << outcome.out.substr(0, 2000);
    const auto found = std::count_if(sweep.cells.begin(), sweep.cells.end(), [](const amulet::CellResult& r) {
        return r.outcome == amulet::Outcome::Found;
    });
    EXPECT_EQ(found, 10000) << outcome.out.substr(0, 2000);
}

// Landlock lets the search's process execute its program's file and no other, whatever the seal
// allows: a program that needs the dynamic loader, another file that the kernel opens within the
// exec, cannot start, and the judge names the step that failed.
TEST(Judge, SearchsProcessRunsItsOwnFileAlone)
{
    if (syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION) < 1) {
        GTEST_SKIP() << "this kernel has no Landlock; the seal alone keeps exec in";
    }
    // amulet-splice, a program of this build that is linked dynamically.
    const Outcome outcome = exhaustive("optimal", {"--search", AMULET_SPLICE_BIN, "--cell", "0", "0"});
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_TRUE(has(outcome.err, "cannot start the search's process: its program could not be run\n"))
        << outcome.out << outcome.err;
}

// A search that makes calls that the seal refuses and fails, half a million over the sweep, waits
// while the judge answers each: none of that is its own waiting, so no cell is stopped for
// waiting and the sweep's waiting leaves no cell untried.
TEST(Judge, RefusedCallsAnsweredAreNotWaiting)
{
    const ScratchDir dir;
    const Outcome outcome = exhaustive("many_refused", {"--json", dir.path() + "/sweep.json"});
    const amulet::SweepResult sweep = amulet::sweepFromJson(contentsOf(dir.path() + "/sweep.json"));
    ASSERT_EQ(sweep.cells.size(), 10000U) << outcome.out.substr(0, 2000);
    double waited = 0;
    for (const amulet::CellResult& r : sweep.cells) {
        waited += r.waited;
    }
    const auto found = std::count_if(sweep.cells.begin(), sweep.cells.end(), [](const amulet::CellResult& r) {
        return r.outcome == amulet::Outcome::Found;
    });
    EXPECT_EQ(found, 10000) << outcome.out.substr(0, 2000);
    EXPECT_LT(waited, 1.0) << outcome.out.substr(0, 2000);
}

// Two sweeps of a search whose counts depend on the cells dealt before deal the cells in orders
// of their own: the counts at some cells differ between them.
TEST(Judge, EverySweepDealsTheCellsInAnOrderOfItsOwn)
{
    const ScratchDir dir;
    const Outcome first = exhaustive("stateful", {"--json", dir.path() + "/first.json"});
    const Outcome second = exhaustive("stateful", {"--json", dir.path() + "/second.json"});
    ASSERT_EQ(first.exitCode, 0) << first.out;
    ASSERT_EQ(second.exitCode, 0) << second.out;
    const std::regex questions(R"("questions":\s*(\d+))");
    const auto countsOf = [&](const std::string& file) {
        const std::string text = contentsOf(dir.path() + "/" + file);
        std::vector<std::string> counts;
        for (std::sregex_iterator it(text.begin(), text.end(), questions), end; it != end; ++it) {
            counts.push_back((*it)[1]);
        }
        return counts;
    };
    const std::vector<std::string> a = countsOf("first.json");
    const std::vector<std::string> b = countsOf("second.json");
    ASSERT_GE(a.size(), 10000U);
    EXPECT_NE(a, b) << "the two sweeps dealt the cells in the same order";
}

// The compass's lines go nowhere during a sweep and the report comes after, whichever of the
// standard streams the tool was started without.
TEST(Judge, ReportIsWrittenWithStandardInputClosed)
{
    const Outcome outcome = run({tool("optimal")}, {});
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_TRUE(has(outcome.out, "\nWorst case: 7 questions, at 6031 cells: ")) << outcome.out.substr(0, 500);
    EXPECT_FALSE(has(outcome.out, "compass(): ")) << "the compass's lines are not part of the report";
}

// A search that counts its trials to tell the cell, as a sweep in row-major order would let it,
// learns nothing: the judge deals the cells in an order of its own.
TEST(Judge, OrderOfTheCellsTellsTheSearchNothing)
{
    const Outcome outcome = exhaustive("dealt_order");
    std::smatch worst;
    ASSERT_TRUE(std::regex_search(outcome.out, worst, std::regex(R"(Worst case: (\d+) questions)")))
        << outcome.out;
    EXPECT_GE(std::stoi(worst[1]), 7);
    EXPECT_FALSE(std::regex_search(outcome.out, std::regex(R"(\n +1 +\d{2,} )")))
        << "found at the first question by chance only, at a few cells at most\n"
        << outcome.out.substr(0, 1500);
}

// rand starts from the same seed at every trial, so a search that draws from it is judged alike
// on every run, and its counts do not change when a cell is replayed alone.
TEST(Judge, SearchThatUsesRandIsJudgedAlikeEveryRun)
{
    const Outcome first = exhaustive("random");
    const Outcome second = exhaustive("random");
    EXPECT_EQ(first.exitCode, 0) << first.out;
    EXPECT_FALSE(histogramOf(first.out).empty());
    EXPECT_EQ(histogramOf(first.out), histogramOf(second.out));
    EXPECT_FALSE(has(first.out, "replayed alone"));
}

// A search whose count depends on the trials before is told that its figures hold for the order
// dealt only; its cells are still found soundly.
TEST(Judge, StateKeptBetweenTrialsIsReported)
{
    const Outcome outcome = exhaustive("stateful");
    EXPECT_EQ(outcome.exitCode, 0) << outcome.out;
    EXPECT_TRUE(
        std::regex_search(outcome.out, std::regex(R"(\nCounts that changed when replayed alone: \d+ of the )"
                                                  R"(16 cells replayed, each first in a fresh process\n)")))
        << outcome.out;
    EXPECT_TRUE(has(outcome.out, amulet::kQuestionsVary)) << outcome.out;
}

// The bench's compass, renamed in the search's process, answers for a cell of its own: asking it
// is asking nothing.
TEST(Judge, CompassLeftInTheSearchsProcessKnowsNothing)
{
    const Outcome outcome = exhaustive("bench_compass");
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_TRUE(has(outcome.out, "\nNot found within the budget: 10000\n")) << outcome.out.substr(0, 1500);
    EXPECT_TRUE(has(outcome.out, "\nWorst case: none; no cell was found\n"));
}

// A search that crashes at some cells and hangs at others is reported with both, and the sweep
// gives up after a handful of hangs without losing the crashes.
TEST(Judge, SearchThatBothCrashesAndHangsShowsBoth)
{
    const Outcome outcome = exhaustive("crash_and_hang", {"--time-limit", "0.2", "--give-up-after", "1"});
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_TRUE(has(outcome.out, "\n  killed by SIGSEGV (Segmentation fault): "))
        << outcome.out.substr(0, 2000);
    EXPECT_TRUE(has(outcome.out, "\nStopped before returning: 5\n"));
    EXPECT_TRUE(has(outcome.out, "after 5 stopped trials the sweep stopped trying"));
}

// A replayed cell of a search that goes on asking once refused shows the compass's refusal once,
// then says how many more there were (and the trace does the same).
TEST(JudgeReplay, RefusalsAreShownOnce)
{
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--cell", "0", "0"},
                                                 std::vector<std::string>{"--cell", "0", "0", "--trace"}}) {
        SCOPED_TRACE(args.size() == 4 ? "with --trace" : "without --trace");
        const Outcome outcome = exhaustive("refused", args);
        EXPECT_EQ(outcome.exitCode, 1);
        const std::string blocked = "compass(): Sadly, the passage is blocked";
        const std::size_t first = outcome.out.find(blocked);
        ASSERT_NE(first, std::string::npos) << outcome.out.substr(0, 1000);
        EXPECT_EQ(outcome.out.find(blocked, first + 1), std::string::npos);
        EXPECT_TRUE(
            has(outcome.out, "\n(500 more refused questions, and the compass's lines for them, not shown)\n"))
            << outcome.out.substr(outcome.out.size() - std::min<std::size_t>(outcome.out.size(), 1000));
        EXPECT_TRUE(has(outcome.out, "\n(0, 0): not found"));
        EXPECT_LT(outcome.out.size(), args.size() == 4 ? 2000000U : 20000U);
    }
}

// Keys typed one by one, slower than the time limit, as a student reading the narration types.
Feeder slowKeys(int count, std::chrono::milliseconds gap)
{
    return [count, gap](int fd) {
        for (int i = 0; i < count; ++i) {
            std::this_thread::sleep_for(gap);
            if (!writeAll(fd, "k\n", 2)) {
                return;
            }
        }
    };
}

// In a terminal (`script` gives it one), --debug steps through the cell one key at a time, with
// no time limit, and ends by itself after the trial.
TEST(JudgeReplay, DebugModeStepsThroughTheCellOnATerminal)
{
    const Outcome outcome =
        run({"script", "-qec", tool("optimal") + " --cell 1 1 --debug --time-limit 0.1", "/dev/null"},
            slowKeys(12, std::chrono::milliseconds(250)));
    EXPECT_EQ(outcome.exitCode, 0) << outcome.out;
    EXPECT_TRUE(has(outcome.out, "(Press any key, then enter, to continue)"));
    EXPECT_TRUE(has(outcome.out, "You found the amulet at 1, 1 after using the compass "));
    EXPECT_TRUE(std::regex_search(outcome.out, std::regex(R"(\(1, 1\): found in \d+ questions)")))
        << outcome.out;
    EXPECT_FALSE(has(outcome.out, "stopped"));
}

} // namespace
