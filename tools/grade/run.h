// Runs a program to its end or to a deadline, its output kept up to a bound, under CPU-time,
// memory and file-size limits: how the grader starts the compiler, the linker and the judge.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "grade/landlock.h"

namespace amulet {

// Limits set on the program by setrlimit before it starts; 0 leaves a limit as it is.
struct ResourceLimits {
    unsigned long cpuSeconds = 0;
    unsigned long memoryMiB = 0;   // address space
    unsigned long fileSizeMiB = 0; // the largest file it may write
};

struct RunOptions {
    double wallSeconds = 60;                  // killed, with its process group, after this long
    std::string directory;                    // where it starts; empty for the grader's own
    ResourceLimits limits;                    // core dumps are always off
    std::size_t keepBytes = 1 << 16;          // of its standard output and error, together
    bool cleanEnvironment = false;            // start it with PATH alone, none of the grader's variables
    std::vector<std::string> environment;     // with cleanEnvironment, more variables ("TMPDIR=/box")
    const Confinement* confinement = nullptr; // the user switch and Landlock rules, when set
};

struct Finished {
    bool started = false; // the program could be executed (false: see output for why)
    bool exited = false;  // it exited, with exitStatus; otherwise a signal ended it
    int exitStatus = 0;
    int signal = 0;
    bool timedOut = false;  // the deadline passed and it was killed
    bool outputCut = false; // it wrote more than keepBytes; the rest was read and dropped
    double cpuSeconds = 0;  // the CPU time it and the children it waited for used
    std::string output;     // its standard output and error, interleaved, up to keepBytes
};

// Runs argv (argv[0] a path, or a name looked up on PATH) with no standard input. It dies
// with the thread that started it, or once stopAllPrograms is called.
Finished runProgram(const std::vector<std::string>& argv, const RunOptions& options);

// Kills every program that runProgram runs, within a fraction of a second, and has it start no
// more: the grading is stopped. Safe from any thread.
void stopAllPrograms();
[[nodiscard]] bool programsStopped();

// The limit that ended the program, in plain words, "" when none did: "the compiler used more than
// 1 GiB", "the linker wrote more than 64 MiB", "the judge used more than 600 s of CPU time", "the
// compiler was stopped after 240 s (wall-clock backstop)". Who names the program.
std::string limitMet(const Finished& finished, const RunOptions& options, const std::string& who);

} // namespace amulet
