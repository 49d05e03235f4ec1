// Runs a program to its end or to a deadline: fork, limits, exec, and a poll loop that keeps
// a bounded part of the output and kills the process group when the time is up.
#include "grade/run.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace amulet {

namespace {

constexpr unsigned long kMiB = 1024UL * 1024UL;

// Sets one limit, soft and hard alike; a value of 0 leaves it alone. Safe between fork and exec.
void limit(int resource, rlim_t value)
{
    if (value == 0) {
        return;
    }
    const rlimit both{value, value};
    setrlimit(resource, &both);
}

// In the child: the limits, the pipes in place, then the program. Only async-signal-safe calls.
[[noreturn]] void becomeProgram(char* const* argv, const RunOptions& options, int outFd, int errnoFd)
{
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    limit(RLIMIT_CPU, options.limits.cpuSeconds);
    limit(RLIMIT_AS, options.limits.memoryMiB * kMiB);
    limit(RLIMIT_FSIZE, options.limits.fileSizeMiB * kMiB);
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    const int nullFd = open("/dev/null", O_RDONLY);
    if (nullFd >= 0) {
        dup2(nullFd, STDIN_FILENO);
    }
    dup2(outFd, STDOUT_FILENO);
    dup2(outFd, STDERR_FILENO);
    if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) {
        const int error = errno;
        [[maybe_unused]] const ssize_t n = write(errnoFd, &error, sizeof error);
        _exit(127);
    }
    if (options.cleanEnvironment) {
        static std::array<char, 19> path = {"PATH=/usr/bin:/bin"};
        static std::array<char*, 2> environment = {path.data(), nullptr};
        execvpe(argv[0], argv, environment.data());
    } else {
        execvp(argv[0], argv);
    }
    const int error = errno;
    [[maybe_unused]] const ssize_t n = write(errnoFd, &error, sizeof error);
    _exit(127);
}

// Reads what the program writes until it closes its end or the deadline passes.
void drain(int fd, pid_t pid, const RunOptions& options, Finished& finished)
{
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(static_cast<long long>(options.wallSeconds * 1000));
    std::array<char, 4096> buffer{};
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            finished.timedOut = true;
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
            return;
        }
        pollfd watched{fd, POLLIN, 0};
        const int ready = poll(&watched, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (ready < 0 && errno != EINTR) {
            return;
        }
        if (ready <= 0) {
            continue;
        }
        const ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        const std::size_t room = options.keepBytes - std::min(options.keepBytes, finished.output.size());
        finished.output.append(buffer.data(), std::min(room, static_cast<std::size_t>(n)));
    }
}

} // namespace

Finished runProgram(const std::vector<std::string>& argv, const RunOptions& options)
{
    Finished finished;
    if (argv.empty()) {
        finished.output = "nothing to run";
        return finished;
    }
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str())); // NOLINT(cppcoreguidelines-pro-type-const-cast)
    }
    args.push_back(nullptr);
    std::array<int, 2> out{};
    std::array<int, 2> execError{};
    if (pipe2(out.data(), O_CLOEXEC) != 0 || pipe2(execError.data(), O_CLOEXEC) != 0) {
        finished.output = std::string("cannot make a pipe: ") + std::strerror(errno);
        return finished;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        becomeProgram(args.data(), options, out[1], execError[1]);
    }
    close(out[1]);
    close(execError[1]);
    if (pid < 0) {
        finished.output = std::string("cannot fork: ") + std::strerror(errno);
        close(out[0]);
        close(execError[0]);
        return finished;
    }
    drain(out[0], pid, options, finished);
    close(out[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    kill(-pid, SIGKILL); // whatever it left behind in its group
    int error = 0;
    if (read(execError[0], &error, sizeof error) == static_cast<ssize_t>(sizeof error)) {
        finished.output = "cannot run " + argv[0] + ": " + std::strerror(error);
        close(execError[0]);
        return finished;
    }
    close(execError[0]);
    finished.started = true;
    finished.exited = WIFEXITED(status);
    finished.exitStatus = finished.exited ? WEXITSTATUS(status) : 0;
    finished.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return finished;
}

} // namespace amulet
