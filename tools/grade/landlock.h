// Confining a program where bubblewrap cannot run: between fork and exec the child drops to nobody
// with no capability (when the grader runs as root), sets no_new_privs, and restricts itself with
// Landlock to the paths it is given; everything else of the file system is out of its reach.
#pragma once

#include <string>
#include <vector>

namespace amulet {

// What a rule allows beneath its path.
enum Access : unsigned { kRead = 1U, kWrite = 2U, kExecute = 4U };

struct PathRule {
    std::string path; // a directory (and everything beneath it) or a file; skipped when missing
    unsigned access = kRead;
};

struct Confinement {
    bool toNobody = false;       // switch to user and group nobody (needs root)
    bool landlock = true;        // restrict it with Landlock to the rules below
    std::vector<PathRule> rules; // the only paths it may reach, where the kernel has Landlock
};

// The user and group that a confined program runs as.
constexpr unsigned kNobodyId = 65534;

// The Landlock ABI that this kernel offers; 0 when it has none (or it is turned off).
int landlockAbi();

// In the child, between fork and exec; only system calls, no allocation. Returns 0, or the errno
// of the step that failed, with *step saying which.
int confineSelf(const Confinement& confinement, const char** step);

} // namespace amulet
