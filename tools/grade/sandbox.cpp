// The grader's sandbox: bubblewrap's command line, built from what this machine's root holds, or
// the Landlock rules that leave a program the same places without it.
#include "grade/sandbox.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace amulet {

namespace {

namespace fs = std::filesystem;

// The user and group that the box runs as.
constexpr const char* kNobody = "65534";
// The room in the box's /tmp, which is all it may write.
constexpr const char* kTmpBytes = "16777216";

// The system's directories that a program needs to start (and the compiler, its headers).
constexpr std::array<const char*, 6> kSystemLinks = {"/lib", "/lib64", "/lib32", "/libx32", "/bin", "/sbin"};
// The only file of /etc that a program needs: the dynamic loader's cache.
constexpr const char* kLoaderCache = "/etc/ld.so.cache";

// The system's directories that a program needs to start: bound read-only, or, where the root
// holds them as links into /usr (a merged /usr), the same links.
void addSystemDirectories(std::vector<std::string>& command)
{
    command.insert(command.end(), {"--ro-bind", "/usr", "/usr"});
    for (const char* dir : kSystemLinks) {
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
    command.insert(command.end(), {"--ro-bind-try", kLoaderCache, kLoaderCache});
}

// bubblewrap's options for a sandbox in which directory (if any) is bound read-only at
// kBoxDirectory and is where the program starts, and a tool from outside (if any) at kToolPath.
std::vector<std::string> bubblewrapOptions(const std::string& directory, Box box = Box::ReadOnly,
                                           const std::string& tool = "", const std::string& kit = "")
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
        command.insert(command.end(),
                       {box == Box::Writable ? "--bind" : "--ro-bind", directory, kBoxDirectory});
    }
    if (!directory.empty() && box == Box::Writable) {
        // A compiler's temporary files (the object that it links) go there too, under its limits.
        command.insert(command.end(), {"--setenv", "TMPDIR", kBoxDirectory});
    }
    if (!tool.empty()) {
        command.insert(command.end(), {"--ro-bind", tool, kToolPath});
    }
    if (!kit.empty()) {
        command.insert(command.end(), {"--ro-bind", kit, kKitDirectory});
    }
    command.insert(command.end(), {"--remount-ro", "/", "--chdir", directory.empty() ? "/" : kBoxDirectory});
    return command;
}

// Without bubblewrap, the places the program may reach: the system's directories to read and run,
// the kit likewise, the devices that bubblewrap's /dev holds but the terminal, and its own
// directory (the judge: to read and run; the compiler: to read and write); the judge also /proc,
// to watch its search.
Confinement unprivileged(const Sandbox& sandbox, const std::string& directory, Box box)
{
    Confinement confinement;
    confinement.toNobody = geteuid() == 0;
    confinement.rules = {{"/usr", kRead | kExecute},    {kLoaderCache, kRead},
                         {"/dev/null", kRead | kWrite}, {"/dev/zero", kRead},
                         {"/dev/full", kRead | kWrite}, {"/dev/random", kRead},
                         {"/dev/urandom", kRead}};
    for (const char* dir : kSystemLinks) {
        confinement.rules.push_back({dir, kRead | kExecute});
    }
    if (!sandbox.kit.empty()) {
        confinement.rules.push_back({sandbox.kit, kRead | kExecute});
    }
    if (box == Box::Writable) {
        confinement.rules.push_back({directory, kRead | kWrite});
    } else {
        confinement.rules.insert(confinement.rules.end(), {{directory, kRead | kExecute}, {"/proc", kRead}});
    }
    return confinement;
}

// How bubblewrap itself is started: as nobody, with no supplementary group and no capability,
// when the grader is root, so that the box's user is nobody on the host too; as the grader's own
// user otherwise. Landlock is bubblewrap's to do without: its box shows what it binds alone.
Confinement bubblewrapAsNobody()
{
    Confinement confinement;
    confinement.toNobody = geteuid() == 0;
    confinement.landlock = false;
    return confinement;
}

} // namespace

std::vector<std::string> confinedCommand(const Sandbox& sandbox, const std::string& directory,
                                         const std::string& program, const std::vector<std::string>& args,
                                         Box box)
{
    std::vector<std::string> command;
    const bool absolute = !program.empty() && program.front() == '/';
    // The system's programs, and the kit's as bubblewrap shows them, need no binding of their own.
    const bool system = program.rfind("/usr/", 0) == 0 ||
                        (sandbox.bubblewrap && program.rfind(std::string(kKitDirectory) + "/", 0) == 0);
    if (sandbox.bubblewrap) {
        command = bubblewrapOptions(directory, box, absolute && !system ? program : "", sandbox.kit);
    }
    if (absolute) {
        command.push_back(sandbox.bubblewrap && !system ? kToolPath : program);
    } else {
        command.push_back((sandbox.bubblewrap ? std::string(kBoxDirectory) : directory) + "/" + program);
    }
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

Finished runConfined(const Sandbox& sandbox, const std::string& directory, const std::string& program,
                     const std::vector<std::string>& args, RunOptions options, Box box)
{
    options.directory = directory;
    options.cleanEnvironment = true;
    const Confinement confinement = unprivileged(sandbox, directory, box);
    const Confinement asNobody = bubblewrapAsNobody();
    if (sandbox.bubblewrap && asNobody.toNobody) {
        // Started by root, bubblewrap would map the box's nobody to root on the host: it starts as
        // nobody instead, and the directory is nobody's.
        options.confinement = &asNobody;
        if (chown(directory.c_str(), kNobodyId, kNobodyId) != 0 || chmod(directory.c_str(), S_IRWXU) != 0) {
            Finished refused;
            refused.output = "cannot hand " + directory + " to nobody: " + std::strerror(errno);
            return refused;
        }
    }
    if (sandbox.unprivileged && !sandbox.bubblewrap) {
        options.confinement = &confinement;
        options.environment = {"HOME=" + directory, "TMPDIR=" + directory};
        if (confinement.toNobody &&
            (chown(directory.c_str(), kNobodyId, kNobodyId) != 0 || chmod(directory.c_str(), S_IRWXU) != 0)) {
            Finished refused;
            refused.output = "cannot hand " + directory + " to nobody: " + std::strerror(errno);
            return refused;
        }
    }
    return runProgram(confinedCommand(sandbox, directory, program, args, box), options);
}

std::string kitPath(const Sandbox& sandbox, const std::string& file)
{
    if (sandbox.kit.empty()) {
        return file;
    }
    const std::string name = fs::path(file).filename().string();
    return (sandbox.bubblewrap ? std::string(kKitDirectory) : sandbox.kit) + "/" + name;
}

std::string stockKit(Sandbox& sandbox, const std::string& workDirectory,
                     const std::vector<std::string>& files)
{
    const fs::path kit = fs::path(workDirectory) / "kit";
    std::error_code error;
    // Started by root, every box (bubblewrap too) runs as nobody, who must pass through each
    // directory above WORK to reach it.
    for (fs::path above = fs::absolute(workDirectory, error).parent_path(); geteuid() == 0 && !error;
         above = above.parent_path()) {
        if ((fs::status(above, error).permissions() & fs::perms::others_exec) == fs::perms::none) {
            return "cannot let nobody through to " + workDirectory + ": " + above.string() +
                   " is closed to other users";
        }
        if (above == above.root_path()) {
            break;
        }
    }
    fs::create_directories(kit, error);
    // Nobody may pass through the grader's directory to a box, but not list it.
    fs::permissions(workDirectory, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec,
                    error);
    if (error) {
        return "cannot make the kit in " + workDirectory + ": " + error.message();
    }
    for (const std::string& file : files) {
        const fs::path copy = kit / fs::path(file).filename();
        fs::copy_file(file, copy, fs::copy_options::overwrite_existing, error);
        fs::permissions(copy,
                        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec,
                        error);
        if (error) {
            return "cannot copy " + file + " into the kit: " + error.message();
        }
    }
    fs::permissions(kit,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec,
                    error);
    sandbox.kit = kit.string();
    return "";
}

Sandbox probeSandbox()
{
    RunOptions options;
    options.wallSeconds = 10;
    std::vector<std::string> command = bubblewrapOptions("");
    command.emplace_back("/usr/bin/true");
    const Confinement asNobody = bubblewrapAsNobody();
    if (asNobody.toNobody) {
        options.confinement = &asNobody;
    }
    const Finished probe = runProgram(command, options);
    Sandbox without;
    without.unprivileged = true;
    if (!probe.started) {
        without.why = "bwrap is not installed";
        return without;
    }
    if (!probe.exited || probe.exitStatus != 0) {
        const std::string first = probe.output.substr(0, probe.output.find('\n'));
        without.why = first.empty() ? "bwrap exited with status " + std::to_string(probe.exitStatus) : first;
        return without;
    }
    Sandbox with;
    with.bubblewrap = true;
    return with;
}

Sandbox chooseSandbox(SandboxChoice choice)
{
    if (choice == SandboxChoice::None) {
        Sandbox without;
        without.unprivileged = true;
        return without;
    }
    Sandbox sandbox = probeSandbox();
    if (choice == SandboxChoice::Bubblewrap && !sandbox.bubblewrap) {
        sandbox.unprivileged = false;
    }
    return sandbox;
}

std::string confinementText(const Sandbox& sandbox)
{
    if (sandbox.bubblewrap) {
        return "confined by bubblewrap";
    }
    if (!sandbox.unprivileged) {
        return "bubblewrap cannot run here (" + sandbox.why + "), and --sandbox bwrap asks for it";
    }
    const bool root = geteuid() == 0;
    const bool landlock = landlockAbi() > 0;
    std::string how = root ? "an unprivileged user" : "";
    how += landlock ? std::string(root ? ", " : "") + "Landlock" : "";
    how += how.empty() ? "limits" : " and limits";
    const std::string why = sandbox.why.empty() ? "bubblewrap not used (--sandbox none)"
                                                : "bubblewrap cannot run here (" + sandbox.why + ")";
    return why + "; confined by " + how + (landlock ? "" : " (this kernel has no Landlock)");
}

} // namespace amulet
