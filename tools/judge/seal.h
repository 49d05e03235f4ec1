// The seal on the search's process: a seccomp allow-list of system calls. A call outside it
// raises SIGSYS, which ends the trial. It is applied in two steps: the judge loads the startup
// filter in the child before exec, so that no code of the search ever runs unsealed; the search's
// own runtime then narrows it to the search filter before the first trial. Filters only add up,
// so nothing the search does can lift either.
#pragma once

#include <linux/filter.h>
#include <string>
#include <vector>

namespace amulet {

enum class SealStage {
    Startup, // what a static program needs to start, and the search filter's calls
    Search,  // memory, the channel, standard output and error, futex, the clock, randomness, exit
};

// The startup filter as a BPF program, for a child about to exec to load with
// prctl(PR_SET_NO_NEW_PRIVS) and seccomp(SECCOMP_SET_MODE_FILTER); empty when it cannot be built.
std::vector<sock_filter> startupSealProgram();

// Loads the search filter into this process; false when it cannot.
bool sealSearch();

// The name of a system call of this machine's architecture, or "system call N".
std::string systemCallName(int number);

} // namespace amulet
