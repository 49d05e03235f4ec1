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

// How the sandbox shows the program's directory: read-only for what is judged, writable for the
// compiler, which writes an object there.
enum class Box { ReadOnly, Writable };

// The command line that runs program with args inside the sandbox, directory bound at
// kBoxDirectory. Program is a path relative to directory, a system program (under /usr), or
// another absolute path, of a program from outside, shown read-only at kToolPath.
std::vector<std::string> confinedCommand(const Sandbox& sandbox, const std::string& directory,
                                         const std::string& program, const std::vector<std::string>& args,
                                         Box box = Box::ReadOnly);

// Runs program with args confined; options.directory is ignored in favour of directory.
Finished runConfined(const Sandbox& sandbox, const std::string& directory, const std::string& program,
                     const std::vector<std::string>& args, RunOptions options, Box box = Box::ReadOnly);

} // namespace amulet
