// The tests' own runner: what a test starts dies with it, its output is bounded, its files are its own.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "process.h"

namespace {

// Waits, within a bound, until check() holds; the bound is no measure, only a guard against a hang.
template <typename Check>
bool eventually(Check check)
{
    constexpr auto kPatience = std::chrono::seconds(20);
    const auto until = std::chrono::steady_clock::now() + kPatience;
    while (!check()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The pids of the live processes whose arguments include the given word.
std::vector<int> processesNamed(const std::string& word)
{
    std::vector<int> pids;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        return pids;
    }
    while (const dirent* entry = readdir(proc)) { // NOLINT(concurrency-mt-unsafe): one reader
        const std::string name = entry->d_name;
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream cmdline("/proc/" + name + "/cmdline", std::ios::binary);
        std::ostringstream all;
        all << cmdline.rdbuf();
        if (all.str().find(word) != std::string::npos) {
            pids.push_back(std::stoi(name));
        }
    }
    closedir(proc);
    return pids;
}

// Kills what a failed test left running: the processes whose arguments hold its mark.
void killMarked(const std::string& mark)
{
    for (const int pid : processesNamed(mark)) {
        static_cast<void>(kill(pid, SIGKILL));
    }
}

// A word that names the processes of one test, and no others.
std::string uniqueMark(const std::string& what)
{
    return "amulet-" + what + "-" + std::to_string(getpid()) + "-" +
           std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
}

struct CapCase {
    std::string name;
    std::string redirect; // to which stream the program writes
    std::size_t bytes;
    bool truncated;
};

void PrintTo(const CapCase& c, std::ostream* os)
{
    *os << c.name;
}

class ProcessOutput : public ::testing::TestWithParam<CapCase> {};

// A program that writes without end cannot fill the test's memory: the cap is kept, the rest told of.
TEST_P(ProcessOutput, KeepsUpToTheCapAndTellsOfTheRest)
{
    const CapCase& c = GetParam();
    const Outcome outcome =
        run({"sh", "-c", "head -c " + std::to_string(c.bytes) + " /dev/zero " + c.redirect}, Feeder{});
    EXPECT_EQ(outcome.exitCode, 0) << "the program runs to its end: what passes the cap is read and dropped";
    const bool toErr = c.redirect == ">&2";
    const std::string& kept = toErr ? outcome.err : outcome.out;
    EXPECT_EQ(kept.size(), std::min(c.bytes, kOutputCap));
    EXPECT_EQ(kept.find_first_not_of('\0'), std::string::npos);
    EXPECT_EQ(toErr ? outcome.errTruncated : outcome.outTruncated, c.truncated);
    EXPECT_FALSE(toErr ? outcome.outTruncated : outcome.errTruncated);
}

INSTANTIATE_TEST_SUITE_P(Streams, ProcessOutput,
                         ::testing::ValuesIn(std::vector<CapCase>{
                             {"OutAtTheCap", "", kOutputCap, false},
                             {"OutPastTheCap", "", kOutputCap + 1, true},
                             {"OutFarPastTheCap", "", 3 * kOutputCap, true},
                             {"ErrPastTheCap", ">&2", kOutputCap + 1, true},
                         }),
                         [](const ::testing::TestParamInfo<CapCase>& test) { return test.param.name; });

TEST(ProcessTime, RunawayProgramIsKilledAndTold)
{
    RunOptions options;
    options.timeout = std::chrono::milliseconds(300);
    const Outcome outcome = run({"sh", "-c", "echo started; while :; do :; done"}, Feeder{}, options);
    EXPECT_TRUE(outcome.timedOut);
    EXPECT_EQ(outcome.signal, SIGKILL);
    EXPECT_EQ(outcome.out, "started\n") << "what it wrote before is kept";
}

TEST(ProcessTime, ProgramThatEndsInTimeIsNotTimedOut)
{
    const Outcome outcome = run({"sh", "-c", "exit 3"}, Feeder{});
    EXPECT_FALSE(outcome.timedOut);
    EXPECT_EQ(outcome.exitCode, 3);
}

// What the program leaves running in its group is killed with it, and holds the test no longer.
TEST(ProcessGroup, WhatTheProgramLeftRunningDiesWithIt)
{
    const std::string mark = uniqueMark("left");
    RunOptions options;
    options.timeout = std::chrono::seconds(30);
    const Outcome outcome =
        run({"sh", "-c", "sh -c 'while :; do sleep 1; done' " + mark + " & echo left"}, Feeder{}, options);
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.out, "left\n");
    EXPECT_FALSE(outcome.timedOut) << "the left-over process kept the test waiting";
    EXPECT_TRUE(eventually([&] { return processesNamed(mark).empty(); }))
        << processesNamed(mark).size() << " processes left running";
    killMarked(mark);
}

// A test program killed while it waits for a looping program leaves neither process nor file behind.
TEST(ProcessGroup, KilledTestLeavesNoProcessNorFile)
{
    const ScratchDir tmp;
    const std::string mark = uniqueMark("loop");
    const char* saved = std::getenv("TMPDIR");
    const std::string savedTmp = saved != nullptr ? saved : "";
    ASSERT_EQ(setenv("TMPDIR", tmp.path().c_str(), 1), 0); // the killed test's files would land here
    // Forked right here, so that the killed copy holds no scratch directory of this test's own,
    // which no killed program could remove; what is left in tmp is then what run() left.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "fast");
    // The looping program kills the test that started it, and goes on looping unless it dies too.
    EXPECT_EXIT(run({"sh", "-c", "kill -KILL $PPID; while :; do :; done", mark}, text("")),
                ::testing::KilledBySignal(SIGKILL), "");
    GTEST_FLAG_SET(death_test_style, style);
    if (saved != nullptr) {
        setenv("TMPDIR", savedTmp.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
    EXPECT_TRUE(eventually([&] { return processesNamed(mark).empty(); }))
        << processesNamed(mark).size() << " processes left running";
    killMarked(mark);
    EXPECT_EQ(tmp.entries(), std::vector<std::string>{});
}

TEST(ScratchDirectory, EachIsNewAndIsRemovedWithWhatItHolds)
{
    std::string first;
    {
        const ScratchDir one;
        const ScratchDir two;
        EXPECT_NE(one.path(), two.path());
        first = one.path();
        ASSERT_EQ(mkdir((first + "/nested").c_str(), 0700), 0);
        std::ofstream(first + "/nested/file") << "kept until the end of the scope";
        std::ofstream(first + "/file") << "this too";
        EXPECT_EQ(one.entries().size(), 2U);
        EXPECT_EQ(two.entries(), std::vector<std::string>{});
    }
    struct stat info {};
    EXPECT_NE(stat(first.c_str(), &info), 0) << first << " is still there";
}

} // namespace
