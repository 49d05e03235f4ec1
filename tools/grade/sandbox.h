// Runs a submission's compiler, linker and judge confined: inside bubblewrap where it works (no
// network, its own process and user namespaces as nobody with no capability, a read-only view of
// the system's directories, of the grader's kit and of its own directory and nothing else, a small
// /tmp); where it cannot, as nobody with no capability (when the grader is root), no_new_privs and
// Landlock rules that leave it the same directories; and always under CPU, memory and file-size
// limits with no core dumps.
#pragma once

#include <string>
#include <vector>

#include "grade/run.h"

namespace amulet {

// Where the sandbox shows the program's directory, read-only, and starts it.
constexpr const char* kBoxDirectory = "/box";
// Where it shows a program from outside the directory, read-only.
constexpr const char* kToolPath = "/tool";
// Where bubblewrap shows the grader's kit (the judge, the search's runtime), read-only.
constexpr const char* kKitDirectory = "/kit";

struct Sandbox {
    bool bubblewrap = false;   // confined by bubblewrap
    bool unprivileged = false; // without it: nobody (when root), no_new_privs, Landlock; else limits alone
    std::string why;           // why bubblewrap cannot run here; empty when not tried (--sandbox none)
    std::string kit;           // the grader's directory of files that every box sees read-only
};

// Which confinement to use: bubblewrap where it works, or one of the two by force.
enum class SandboxChoice { Auto, Bubblewrap, None };

// Finds out whether bubblewrap is installed and can build a sandbox on this machine; where it
// cannot, the confinement without it.
Sandbox probeSandbox();

// The confinement chosen; for Bubblewrap where it cannot run, one whose why says so and that is
// neither kind (the grader refuses to work with it).
Sandbox chooseSandbox(SandboxChoice choice);

// The line that the grader says once: "confined by bubblewrap", or "bubblewrap cannot run here
// (...); confined by an unprivileged user, Landlock and limits".
std::string confinementText(const Sandbox& sandbox);

// Copies files into WORK/kit, which every box sees read-only, and lets nobody through WORK to its
// boxes; "" or why it could not.
std::string stockKit(Sandbox& sandbox, const std::string& workDirectory,
                     const std::vector<std::string>& files);

// The path by which a confined program sees file, once stockKit has copied it into the kit.
std::string kitPath(const Sandbox& sandbox, const std::string& file);

// How the sandbox shows the program's directory: read-only for what is judged, writable for the
// compiler, which writes an object there.
enum class Box { ReadOnly, Writable };

// The command line that runs program with args inside the sandbox, directory bound at
// kBoxDirectory. Program is a path relative to directory, a system program (under /usr), or
// another absolute path, of a program from outside, shown read-only at kToolPath.
std::vector<std::string> confinedCommand(const Sandbox& sandbox, const std::string& directory,
                                         const std::string& program, const std::vector<std::string>& args,
                                         Box box = Box::ReadOnly);

// Runs program with args confined; options.directory is ignored in favour of directory. Without
// bubblewrap the directory is handed to nobody, the box's only writable place when Box::Writable.
Finished runConfined(const Sandbox& sandbox, const std::string& directory, const std::string& program,
                     const std::vector<std::string>& args, RunOptions options, Box box = Box::ReadOnly);

} // namespace amulet
