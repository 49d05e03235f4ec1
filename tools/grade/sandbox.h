// Runs a submission's judge confined: inside bubblewrap where it works (no network, its own
// process and user namespaces as nobody with no capability, a read-only view of the system's
// directories and of its own directory and nothing else, a small /tmp), and always under CPU,
// memory and file-size limits with no core dumps.
#pragma once

#include <string>
#include <vector>

#include "grade/run.h"

namespace amulet {

// Where the sandbox shows the program's directory, read-only, and starts it.
constexpr const char* kBoxDirectory = "/box";
// Where it shows a program from outside the directory, read-only.
constexpr const char* kToolPath = "/tool";

struct Sandbox {
    bool bubblewrap = false; // false: confined by the limits alone
    std::string why;         // when bubblewrap is not used, the reason
};

// Finds out whether bubblewrap is installed and can build a sandbox on this machine.
Sandbox probeSandbox();

// The command line that runs program (a path relative to directory) with args inside the
// sandbox, directory bound read-only at kBoxDirectory.
std::vector<std::string> confinedCommand(const Sandbox& sandbox, const std::string& directory,
                                         const std::string& program, const std::vector<std::string>& args);

// Runs program with args confined; options.directory is ignored in favour of directory.
Finished runConfined(const Sandbox& sandbox, const std::string& directory, const std::string& program,
                     const std::vector<std::string>& args, RunOptions options);

} // namespace amulet
