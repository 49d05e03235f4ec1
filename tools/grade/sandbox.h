// Runs a submission's evaluator confined: inside bubblewrap where it works (no network, its own
// process namespace, a read-only view of the system's directories and nothing else, one private
// writable directory), and always under CPU, memory and file-size limits with no core dumps.
#pragma once

#include <string>
#include <vector>

#include "grade/run.h"

namespace amulet {

// Where the sandbox shows the program's directory, read-write, and starts it.
constexpr const char* kBoxDirectory = "/box";

struct Sandbox {
    bool bubblewrap = false; // false: confined by the limits alone
    std::string why;         // when bubblewrap is not used, the reason
};

// Finds out whether bubblewrap is installed and can build a sandbox on this machine.
Sandbox probeSandbox();

// The command line that runs program (a path relative to directory) with args inside the
// sandbox, directory bound read-write at kBoxDirectory.
std::vector<std::string> confinedCommand(const Sandbox& sandbox, const std::string& directory,
                                         const std::string& program, const std::vector<std::string>& args);

// Runs program with args confined; options.directory is ignored in favour of directory.
Finished runConfined(const Sandbox& sandbox, const std::string& directory, const std::string& program,
                     const std::vector<std::string>& args, RunOptions options);

} // namespace amulet
