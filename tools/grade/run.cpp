// Runs a program to its end or to a deadline: fork, limits, the confinement, exec, and a poll loop
// that keeps a bounded part of the output and kills the process group when the time is up.
#include "grade/run.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace amulet {

namespace {

constexpr unsigned long kMiB = 1024UL * 1024UL;
// The longest that a running program goes unchecked for a stop of the grading.
constexpr long long kLongestPollMs = 100;

std::atomic<bool> stopped{false};

// Sets one limit, soft and hard alike (the hard CPU limit a second later, so that SIGXCPU comes
// first and says which limit it was); a value of 0 leaves it alone. Safe between fork and exec.
void limit(int resource, rlim_t value)
{
    if (value == 0) {
        return;
    }
    const rlimit both{value, resource == RLIMIT_CPU ? value + 1 : value};
    setrlimit(resource, &both);
}

// In the child, when it cannot become the program: the errno and what it was doing, for the parent.
[[noreturn]] void failInChild(int errnoFd, int error, const char* step)
{
    [[maybe_unused]] ssize_t n = write(errnoFd, &error, sizeof error);
    n = write(errnoFd, step, std::strlen(step));
    _exit(127);
}

// In the child: the limits, the pipes in place, the confinement, then the program. Only
// async-signal-safe calls: the grader has other threads.
[[noreturn]] void becomeProgram(char* const* argv, char* const* environment, const RunOptions& options,
                                int outFd, int errnoFd)
{
    const pid_t parent = getppid();
    setpgid(0, 0);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr); // the grader blocks the signals that stop it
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
        failInChild(errnoFd, errno, "change to its directory");
    }
    if (options.confinement != nullptr) {
        const char* step = "";
        if (const int error = confineSelf(*options.confinement, &step); error != 0) {
            failInChild(errnoFd, error, step);
        }
        // A change of user clears the parent-death signal: set it again, and see that the grader
        // did not die in between.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) {
            _exit(127);
        }
    }
    if (options.cleanEnvironment) {
        execvpe(argv[0], argv, environment);
    } else {
        execvp(argv[0], argv);
    }
    failInChild(errnoFd, errno, "start");
}

// The environment of a program started with cleanEnvironment: PATH and the options' variables.
std::vector<std::string> environmentOf(const RunOptions& options)
{
    std::vector<std::string> variables = {"PATH=/usr/bin:/bin"};
    variables.insert(variables.end(), options.environment.begin(), options.environment.end());
    return variables;
}

// Pointers to each string, ended by a null one, as exec wants them.
std::vector<char*> pointers(const std::vector<std::string>& strings)
{
    std::vector<char*> list;
    list.reserve(strings.size() + 1);
    for (const std::string& text : strings) {
        list.push_back(const_cast<char*>(text.c_str())); // NOLINT(cppcoreguidelines-pro-type-const-cast)
    }
    list.push_back(nullptr);
    return list;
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
        if (left.count() <= 0 || stopped.load()) {
            finished.timedOut = !stopped.load();
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
            return;
        }
        pollfd watched{fd, POLLIN, 0};
        const int ready =
            poll(&watched, 1, static_cast<int>(std::min<long long>(left.count(), kLongestPollMs)));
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
        finished.outputCut = finished.outputCut || static_cast<std::size_t>(n) > room;
        finished.output.append(buffer.data(), std::min(room, static_cast<std::size_t>(n)));
    }
}

// A time of rusage in seconds.
double seconds(const timeval& time)
{
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

// "1 GiB", "64 MiB".
std::string sizeText(unsigned long mib)
{
    return mib % 1024 == 0 ? std::to_string(mib / 1024) + " GiB" : std::to_string(mib) + " MiB";
}

// Whether the program's output holds the words with which a tool tells of a limit.
bool says(const std::string& output, const char* words)
{
    return output.find(words) != std::string::npos;
}

// The signal that ended it, directly or (under bubblewrap, which exits with 128 + the signal of
// the program it ran) through the exit status.
int endingSignal(const Finished& finished)
{
    constexpr int kSignalled = 128;
    constexpr int kLastSignal = 64;
    if (finished.signal != 0) {
        return finished.signal;
    }
    const bool passedOn = finished.exited && finished.exitStatus > kSignalled &&
                          finished.exitStatus <= kSignalled + kLastSignal;
    return passedOn ? finished.exitStatus - kSignalled : 0;
}

} // namespace

std::string limitMet(const Finished& finished, const RunOptions& options, const std::string& who)
{
    if (!finished.started || (finished.exited && finished.exitStatus == 0)) {
        return "";
    }
    if (finished.timedOut) {
        std::ostringstream wall;
        wall << options.wallSeconds;
        return who + " was stopped after " + wall.str() + " s (wall-clock backstop)";
    }
    const ResourceLimits& limits = options.limits;
    const int signal = endingSignal(finished);
    const std::string& said = finished.output;
    if (limits.cpuSeconds != 0 && (signal == SIGXCPU || says(said, "CPU time limit exceeded") ||
                                   finished.cpuSeconds >= static_cast<double>(limits.cpuSeconds))) {
        return who + " used more than " + std::to_string(limits.cpuSeconds) + " s of CPU time";
    }
    if (limits.fileSizeMiB != 0 &&
        (signal == SIGXFSZ || says(said, "File size limit exceeded") || says(said, "File too large"))) {
        return who + " wrote more than " + sizeText(limits.fileSizeMiB);
    }
    // The compiler's words (cc1plus, as, ld) and the C++ runtime's, when an allocation fails.
    if (limits.memoryMiB != 0 &&
        (says(said, "out of memory allocating") || says(said, "memory exhausted") ||
         says(said, "Cannot allocate memory") || says(said, "throwing an instance of 'std::bad_alloc'"))) {
        return who + " used more than " + sizeText(limits.memoryMiB);
    }
    return "";
}

Finished runProgram(const std::vector<std::string>& argv, const RunOptions& options)
{
    Finished finished;
    if (argv.empty() || stopped.load()) {
        finished.output = argv.empty() ? "nothing to run" : "the grading was stopped";
        return finished;
    }
    const std::vector<char*> args = pointers(argv);
    const std::vector<std::string> variables = environmentOf(options);
    const std::vector<char*> environment = pointers(variables);
    std::array<int, 2> out{};
    std::array<int, 2> execError{};
    if (pipe2(out.data(), O_CLOEXEC) != 0 || pipe2(execError.data(), O_CLOEXEC) != 0) {
        finished.output = std::string("cannot make a pipe: ") + std::strerror(errno);
        return finished;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        becomeProgram(args.data(), environment.data(), options, out[1], execError[1]);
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
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    kill(-pid, SIGKILL); // whatever it left behind in its group
    finished.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    int error = 0;
    if (read(execError[0], &error, sizeof error) == static_cast<ssize_t>(sizeof error)) {
        std::array<char, 128> step{};
        const ssize_t n = read(execError[0], step.data(), step.size() - 1);
        const std::string what(step.data(), static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
        finished.output = "cannot " + (what == "start" ? "run" : what + " for") + " " + argv[0] + ": " +
                          std::strerror(error);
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

void stopAllPrograms()
{
    stopped.store(true);
}

bool programsStopped()
{
    return stopped.load();
}

} // namespace amulet
