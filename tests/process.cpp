// Runs a program for a test: a process group of its own, output kept within a cap, a time limit.
#include "process.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

// A pipe whose ends are closed when it goes out of scope, unless closed before. Both ends
// are closed on exec, so that a program inherits only what it is given as 0, 1 and 2.
class Pipe {
public:
    Pipe()
    {
        if (pipe2(fds_.data(), O_CLOEXEC) != 0) {
            throw std::runtime_error("cannot create a pipe");
        }
    }
    ~Pipe()
    {
        closeRead();
        closeWrite();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    Pipe(Pipe&&) = delete;
    Pipe& operator=(Pipe&&) = delete;
    [[nodiscard]] int read() const { return fds_[0]; }
    [[nodiscard]] int write() const { return fds_[1]; }
    void closeRead() { closeEnd(fds_[0]); }
    void closeWrite() { closeEnd(fds_[1]); }

private:
    static void closeEnd(int& fd)
    {
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
    }
    std::array<int, 2> fds_{};
};

// In the child: dies with the test, leads a process group of its own, wires up the
// descriptors (-1 closes one) and becomes the program; never returns. Only calls that
// are safe between fork and exec; the program inherits descriptors 0, 1 and 2 alone.
[[noreturn]] void becomeProgram(char* const* args, pid_t test, int inFd, int outFd, int errFd)
{
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != test) {
        _exit(127); // the test died before the signal was armed
    }
    static_cast<void>(setpgid(0, 0));
    static_cast<void>(std::signal(SIGPIPE, SIG_DFL));
    for (const auto& [from, to] : {std::pair{inFd, 0}, std::pair{outFd, 1}, std::pair{errFd, 2}}) {
        if (from < 0 ? close(to) != 0 : dup2(from, to) < 0) {
            _exit(127);
        }
    }
    // Nothing else of the test's, such as gtest's pipe to a death test, outlives the exec.
    static_cast<void>(syscall(SYS_close_range, 3U, ~0U, 0U));
    execvp(args[0], args);
    _exit(127);
}

// Appends what fd has to offer to kept, up to the cap; false at end of file.
bool readSome(int fd, std::string& kept, bool& truncated)
{
    constexpr std::size_t kChunk = 65536;
    std::array<char, kChunk> buffer{};
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
        return errno == EINTR || errno == EAGAIN;
    }
    if (n == 0) {
        return false;
    }
    const auto size = static_cast<std::size_t>(n);
    const std::size_t room = kOutputCap - kept.size();
    kept.append(buffer.data(), std::min(size, room));
    truncated = truncated || size > room;
    return true;
}

// A descriptor that becomes readable when the process exits, or -1 where the kernel has none.
int exitNotice(pid_t pid)
{
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

// True once the child has exited, without reaping it, so that its group id stays its own.
bool hasExited(pid_t pid)
{
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
}

// The streams that the test reads from the running program, and what it keeps of them.
struct Capture {
    int outFd = -1; // -1 when standard output is not read
    int errFd = -1;
    std::size_t hangUpAfter = 0; // bytes of standard output to read before hanging up; 0 reads it all
};

// Reads the program's output until it and its group are gone or its time is up.
void watch(pid_t pid, Capture capture, std::chrono::milliseconds timeout, Outcome& outcome)
{
    constexpr int kExitPollMs = 20; // how often to look for an exit where no exit notice exists
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int notice = exitNotice(pid);
    while (capture.outFd >= 0 || capture.errFd >= 0 || notice >= 0) {
        std::array<pollfd, 3> fds{pollfd{capture.outFd, POLLIN, 0}, pollfd{capture.errFd, POLLIN, 0},
                                  pollfd{notice, POLLIN, 0}};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            outcome.timedOut = true;
            break;
        }
        const int wait = notice >= 0 ? static_cast<int>(left.count()) : kExitPollMs;
        if (poll(fds.data(), fds.size(), std::min(wait, static_cast<int>(left.count()))) < 0 &&
            errno != EINTR) {
            break;
        }
        if (fds[0].revents != 0 && (!readSome(capture.outFd, outcome.out, outcome.outTruncated) ||
                                    (capture.hangUpAfter > 0 && outcome.out.size() >= capture.hangUpAfter))) {
            if (capture.hangUpAfter > 0 && outcome.out.size() > capture.hangUpAfter) {
                outcome.out.resize(capture.hangUpAfter);
            }
            close(capture.outFd);
            capture.outFd = -1;
        }
        if (fds[1].revents != 0 && !readSome(capture.errFd, outcome.err, outcome.errTruncated)) {
            close(capture.errFd);
            capture.errFd = -1;
        }
        if ((notice >= 0 && fds[2].revents != 0) || (notice < 0 && hasExited(pid))) {
            static_cast<void>(killpg(pid, SIGKILL)); // whatever it left running holds no pipe open for long
            if (notice >= 0) {
                close(notice);
            }
            notice = -2; // exited: keep draining the pipes, stop looking for the exit
        }
        if (notice == -2 && capture.outFd < 0 && capture.errFd < 0) {
            break;
        }
    }
    static_cast<void>(killpg(pid, SIGKILL));
    for (int fd : {capture.outFd, capture.errFd, notice}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

// Removes one entry of a tree being walked depth first.
int removeEntry(const char* path, const struct stat* /*unused*/, int /*unused*/, FTW* /*unused*/)
{
    return std::remove(path);
}

} // namespace

bool writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

Feeder text(std::string input)
{
    return [input = std::move(input)](int fd) { writeAll(fd, input.data(), input.size()); };
}

Outcome run(const std::vector<std::string>& argv, const Feeder& feed, const std::string& outPath,
            std::size_t hangUpAfter)
{
    RunOptions options;
    options.outPath = outPath;
    options.hangUpAfter = hangUpAfter;
    return run(argv, feed, options);
}

Outcome run(const std::vector<std::string>& argv, const Feeder& feed, const RunOptions& options)
{
    static_cast<void>(std::signal(SIGPIPE, SIG_IGN)); // a program that stops reading must not end the test
    const bool toFile = options.hangUpAfter == 0 && !options.outPath.empty();
    const int fileFd =
        toFile ? open(options.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600) : -1;
    if (toFile && fileFd < 0) {
        throw std::runtime_error("cannot open the file for standard output");
    }
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str())); // execvp takes char*, and does not write through it
    }
    args.push_back(nullptr);
    Pipe input;
    Pipe output;
    Pipe errors;
    const pid_t test = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error("cannot fork");
    }
    if (pid == 0) {
        becomeProgram(args.data(), test, feed ? input.read() : -1, toFile ? fileFd : output.write(),
                      errors.write());
    }
    static_cast<void>(setpgid(pid, pid)); // as the child does, so that the group exists whoever runs first
    if (fileFd >= 0) {
        close(fileFd);
    }
    input.closeRead();
    output.closeWrite();
    errors.closeWrite();
    // Fed from a thread of its own, so that a program that writes before it reads never blocks the test.
    std::thread feeder([&feed, &input] {
        if (feed) {
            try {
                feed(input.write());
            } catch (...) { // NOLINT(bugprone-empty-catch): a feeder that fails just ends the input
            }
        }
        input.closeWrite();
    });

    Outcome outcome;
    Capture capture;
    capture.errFd = errors.read();
    if (!toFile) {
        capture.outFd = output.read();
        capture.hangUpAfter = options.hangUpAfter;
    }
    watch(pid, capture, options.timeout, outcome);
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    feeder.join();
    if (WIFEXITED(status)) {
        outcome.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        outcome.signal = WTERMSIG(status);
    }
    outcome.peakKiB = usage.ru_maxrss;
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    outcome.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    return outcome;
}

Outcome runBench(const std::string& input)
{
    return run({AMULET_BIN}, text(input));
}

ScratchDir::ScratchDir()
{
    const char* dir = std::getenv("TMPDIR");
    std::string pattern = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/amulet-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a scratch directory under " + pattern);
    }
    path_ = pattern;
}

ScratchDir::~ScratchDir()
{
    constexpr int kOpenDirs = 16;
    static_cast<void>(nftw(path_.c_str(), removeEntry, kOpenDirs, FTW_DEPTH | FTW_PHYS));
}

std::string ScratchDir::file(const std::string& name, const std::string& text) const
{
    std::string at = path(name);
    std::ofstream(at, std::ios::binary) << text;
    return at;
}

std::string contentsOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

std::vector<std::string> ScratchDir::entries() const
{
    std::vector<std::string> names;
    DIR* dir = opendir(path_.c_str());
    if (dir == nullptr) {
        return names;
    }
    while (const dirent* entry = readdir(dir)) { // NOLINT(concurrency-mt-unsafe): one reader per directory
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    closedir(dir);
    return names;
}

std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++n;
    }
    return n;
}
