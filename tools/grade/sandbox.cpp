// The grader's sandbox: bubblewrap's command line, built from what this machine's root holds.
#include "grade/sandbox.h"

#include <filesystem>
#include <system_error>

namespace amulet {

namespace {

namespace fs = std::filesystem;

// The user and group that the box runs as.
constexpr const char* kNobody = "65534";
// The room in the box's /tmp, which is all it may write.
constexpr const char* kTmpBytes = "16777216";

// The system's directories that a program needs to start: bound read-only, or, where the root
// holds them as links into /usr (a merged /usr), the same links.
void addSystemDirectories(std::vector<std::string>& command)
{
    command.insert(command.end(), {"--ro-bind", "/usr", "/usr"});
    for (const char* dir : {"/lib", "/lib64", "/lib32", "/libx32", "/bin", "/sbin"}) {
        std::error_code error;
        const fs::file_status status = fs::symlink_status(dir, error);
        if (error || !fs::exists(status)) {
            continue;
        }
        if (fs::is_symlink(status)) {
            command.insert(command.end(), {"--symlink", fs::read_symlink(dir, error).string(), dir});
        } else {
            command.insert(command.end(), {"--ro-bind", dir, dir});
        }
    }
    // The dynamic loader's cache: the only file of /etc that a program needs.
    command.insert(command.end(), {"--ro-bind-try", "/etc/ld.so.cache", "/etc/ld.so.cache"});
}

// bubblewrap's options for a sandbox in which directory (if any) is bound read-only at
// kBoxDirectory and is where the program starts, and a tool from outside (if any) at kToolPath.
std::vector<std::string> bubblewrapOptions(const std::string& directory, const std::string& tool = "")
{
    // Nobody inside, with no capability, whoever runs the grader (root too), so that nothing in
    // the box can remount, trace or signal what is outside it.
    std::vector<std::string> command = {
        "bwrap",         "--unshare-all", "--unshare-user", "--uid", kNobody,
        "--gid",         kNobody,         "--cap-drop",     "ALL",   "--die-with-parent",
        "--new-session", "--clearenv",    "--setenv",       "PATH",  "/usr/bin",
        "--setenv",      "HOME",          kBoxDirectory};
    addSystemDirectories(command);
    command.insert(command.end(),
                   {"--proc", "/proc", "--dev", "/dev", "--size", kTmpBytes, "--tmpfs", "/tmp"});
    if (!directory.empty()) {
        command.insert(command.end(), {"--ro-bind", directory, kBoxDirectory});
    }
    if (!tool.empty()) {
        command.insert(command.end(), {"--ro-bind", tool, kToolPath});
    }
    command.insert(command.end(), {"--remount-ro", "/", "--chdir", directory.empty() ? "/" : kBoxDirectory});
    return command;
}

} // namespace

std::vector<std::string> confinedCommand(const Sandbox& sandbox, const std::string& directory,
                                         const std::string& program, const std::vector<std::string>& args)
{
    std::vector<std::string> command;
    const bool outside = !program.empty() && program.front() == '/';
    if (sandbox.bubblewrap) {
        command = bubblewrapOptions(directory, outside ? program : "");
    }
    if (outside) {
        command.push_back(sandbox.bubblewrap ? kToolPath : program);
    } else {
        command.push_back((sandbox.bubblewrap ? std::string(kBoxDirectory) : directory) + "/" + program);
    }
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

Finished runConfined(const Sandbox& sandbox, const std::string& directory, const std::string& program,
                     const std::vector<std::string>& args, RunOptions options)
{
    options.directory = directory;
    options.cleanEnvironment = true;
    return runProgram(confinedCommand(sandbox, directory, program, args), options);
}

Sandbox probeSandbox()
{
    RunOptions options;
    options.wallSeconds = 10;
    std::vector<std::string> command = bubblewrapOptions("");
    command.emplace_back("/usr/bin/true");
    const Finished probe = runProgram(command, options);
    if (!probe.started) {
        return {false, "bubblewrap (bwrap) is not installed"};
    }
    if (!probe.exited || probe.exitStatus != 0) {
        const std::string first = probe.output.substr(0, probe.output.find('\n'));
        return {false, "bubblewrap cannot build a sandbox here" + (first.empty() ? "" : ": " + first)};
    }
    return {true, ""};
}

} // namespace amulet
