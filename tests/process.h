// Runs a program as a user would: standard input fed by the test, its output kept.
//
// What a test starts dies with it: the program runs in a process group of its own, which
// is killed when the program ends, when it outlives its time, and (through the parent-death
// signal) when the test program itself dies. Its output is kept in memory, within a cap,
// so that run() writes no file of its own.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

struct Outcome {
    int exitCode = -1; // -1 when the program did not exit normally
    int signal = 0;    // the signal that ended it, or 0
    std::string out;
    std::string err;
    long peakKiB = 0;          // the program's peak resident memory
    double cpuSeconds = 0;     // the processor time of the program and of the children it waited for
    bool timedOut = false;     // the program outlived its time and was killed
    bool outTruncated = false; // out holds only the first kOutputCap bytes of standard output
    bool errTruncated = false; // err holds only the first kOutputCap bytes of standard error
};

// How much of each of standard output and standard error a run keeps; the rest is read and dropped.
constexpr std::size_t kOutputCap = std::size_t{64} << 20;
// How long a run may last before its process group is killed; generous, for sanitized builds and
// for a machine of two cores running several tests at once, where every question of a sweep waits
// for its turn on a processor.
constexpr std::chrono::seconds kRunTimeout{300};

// Writes the program's standard input through the pipe's file descriptor.
using Feeder = std::function<void(int fd)>;
// Feeds the text, ignoring a reader that stopped early.
Feeder text(std::string input);

struct RunOptions {
    std::string outPath;                             // standard output to this file, not kept; "" keeps it
    std::size_t hangUpAfter = 0;                     // read this many bytes of standard output, then close
    std::chrono::milliseconds timeout = kRunTimeout; // then the process group is killed
};

// Runs argv[0] (looked up on PATH) with its standard input fed by feed, or closed when
// feed is empty, and its standard output written to outPath, or kept in the outcome when
// outPath is empty. With hangUpAfter, standard output is instead a pipe from which the
// test reads that many bytes and then closes, as `| head -c N` would.
Outcome run(const std::vector<std::string>& argv, const Feeder& feed, const std::string& outPath = "",
            std::size_t hangUpAfter = 0);
// The same, with every option at hand.
Outcome run(const std::vector<std::string>& argv, const Feeder& feed, const RunOptions& options);

// Runs the built bench with the given standard input.
Outcome runBench(const std::string& input);

// Writes all of data to fd; false when the reader has gone.
bool writeAll(int fd, const char* data, std::size_t size);

// A directory of its own for the files of one test, made under TMPDIR (or /tmp) and
// removed with everything in it when this goes out of scope, a failed test's too.
// How many times part occurs in text, none overlapping.
std::size_t occurrences(const std::string& text, const std::string& part);

// The whole contents of a file; empty when it cannot be read.
std::string contentsOf(const std::string& path);

class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    ScratchDir(ScratchDir&&) = delete;
    ScratchDir& operator=(ScratchDir&&) = delete;
    [[nodiscard]] const std::string& path() const { return path_; }
    // The path of name in the directory.
    [[nodiscard]] std::string path(const std::string& name) const { return path_ + "/" + name; }
    // Writes text to name in the directory; its path.
    [[nodiscard]] std::string file(const std::string& name, const std::string& text) const;
    // The names of what the directory holds, in no particular order.
    [[nodiscard]] std::vector<std::string> entries() const;

private:
    std::string path_;
};
