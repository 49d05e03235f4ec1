// Runs a program to its end or to a deadline, its output kept up to a bound: how the grader
// starts the compiler and the confined judge.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace amulet {

// Limits set on the program by setrlimit before it starts; 0 leaves a limit as it is.
struct ResourceLimits {
    unsigned long cpuSeconds = 0;
    unsigned long memoryMiB = 0;   // address space
    unsigned long fileSizeMiB = 0; // the largest file it may write
};

struct RunOptions {
    double wallSeconds = 60;         // killed, with its process group, after this long
    std::string directory;           // where it starts; empty for the grader's own
    ResourceLimits limits;           // core dumps are always off
    std::size_t keepBytes = 1 << 16; // of its standard output and error, together
    bool cleanEnvironment = false;   // start it with PATH alone, none of the grader's variables
};

struct Finished {
    bool started = false; // the program could be executed (false: see output for why)
    bool exited = false;  // it exited, with exitStatus; otherwise a signal ended it
    int exitStatus = 0;
    int signal = 0;
    bool timedOut = false; // the deadline passed and it was killed
    std::string output;    // its standard output and error, interleaved, up to keepBytes
};

// Runs argv (argv[0] a path, or a name looked up on PATH) with no standard input. It dies
// with the thread that started it.
Finished runProgram(const std::vector<std::string>& argv, const RunOptions& options);

} // namespace amulet
