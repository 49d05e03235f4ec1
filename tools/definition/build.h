// How a search is built and what it may spend: the one definition that amulet-exhaustive, the
// handout's check, amulet-grade and the Gradescope autograder share, so that a search gets one
// grade whoever asks. CMake reads the flags of the search's compile from the line marked
// "search flags" (cmake/build_definition.cmake): keep them there, each a string literal.
#pragma once

#include <array>

namespace amulet::build {

// The search's compile: the language standard and the optimisation, and NDEBUG undefined (after
// whatever a build type defined), so that an assert in a search holds, or fails, alike everywhere.
inline constexpr std::array<const char*, 3> kSearchFlags = {"-std=c++17", "-O2", "-UNDEBUG"}; // search flags

// The address space of the search's process, in MiB.
inline constexpr long kSearchMemoryMiB = 512;

// The processor time of one trial, in seconds: an honest trial asks at most 9,999 questions,
// which cost milliseconds.
inline constexpr double kTrialSeconds = 0.25;

// How long a trial whose limit is `cpuSeconds` of processor time may last on the wall clock: five
// times that, and never less than 5 s. A backstop for a search that gets too little of a
// processor, long enough that a busy machine, which may leave a process without one for a second
// or more, never stops an honest trial.
constexpr double trialWallSeconds(double cpuSeconds)
{
    constexpr double kTimesTheLimit = 5;
    constexpr double kShortestSeconds = 5;
    return cpuSeconds * kTimesTheLimit > kShortestSeconds ? cpuSeconds * kTimesTheLimit : kShortestSeconds;
}

// How long, on the wall clock, the search may wait of its own accord (sleep, block, stop itself)
// at one trial, and over a whole sweep before the cells left are untried: an honest search never
// waits.
inline constexpr double kTrialWaitSeconds = 0.5;
inline constexpr double kSweepWaitSeconds = 2;

// The processor time that the sweep's stopped trials may spend between them before it gives up.
inline constexpr double kGiveUpSeconds = 30;

// The whole sweeps by which a search whose questions vary from run to run is judged: its worst
// case must hold on every run, so it is the worst of them. A search that asks alike is swept once.
inline constexpr int kSweepsIfVarying = 3;

// The processor time of a submission's judge, and of one compile or one link, in amulet-grade.
inline constexpr double kJudgeSeconds = 600;
inline constexpr double kCompileSeconds = 60;
// The memory of one compile or one link, in MiB.
inline constexpr unsigned long kCompileMemoryMiB = 1024;

} // namespace amulet::build
