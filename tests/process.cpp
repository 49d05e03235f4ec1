#include "process.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace {

// A file under the temporary directory that is removed when this goes out of scope.
class TempFile {
public:
    TempFile() : path_(makePath()) {}
    ~TempFile() { static_cast<void>(std::remove(path_.c_str())); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    [[nodiscard]] const std::string& path() const { return path_; }
    [[nodiscard]] std::string contents() const
    {
        std::ifstream in(path_, std::ios::binary);
        std::ostringstream all;
        all << in.rdbuf();
        return all.str();
    }

private:
    static std::string makePath()
    {
        const char* dir = std::getenv("TMPDIR");
        std::string pattern = std::string(dir != nullptr ? dir : "/tmp") + "/amulet-test-XXXXXX";
        const int fd = mkstemp(pattern.data());
        if (fd < 0) {
            throw std::runtime_error("cannot create a temporary file");
        }
        close(fd);
        return pattern;
    }
    std::string path_;
};

// In the child: wires up the descriptors (-1 closes one) and becomes the program; never returns.
[[noreturn]] void becomeProgram(const std::vector<std::string>& argv, int inFd, int outFd,
                                const std::string& errPath)
{
    static_cast<void>(std::signal(SIGPIPE, SIG_DFL));
    const int errFd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (errFd < 0 || dup2(errFd, 2) < 0) {
        _exit(127);
    }
    for (const auto& [from, to] : {std::pair{inFd, 0}, std::pair{outFd, 1}}) {
        if (from < 0 ? close(to) != 0 : dup2(from, to) < 0) {
            _exit(127);
        }
    }
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str())); // execvp takes char*, and does not write through it
    }
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
}

// A pipe whose ends are closed when it goes out of scope, unless closed before.
class Pipe {
public:
    Pipe()
    {
        if (pipe(fds_.data()) != 0) {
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

// Reads up to size bytes from fd, fewer at end of file.
std::string readUpTo(int fd, std::size_t size)
{
    std::string data(size, '\0');
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, &data[got], size - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    data.resize(got);
    return data;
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
    static_cast<void>(std::signal(SIGPIPE, SIG_IGN)); // a program that stops reading must not end the test
    const TempFile keptOut;
    const TempFile keptErr;
    const int outFd = hangUpAfter > 0 ? -1
                                      : open((outPath.empty() ? keptOut.path() : outPath).c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (hangUpAfter == 0 && outFd < 0) {
        throw std::runtime_error("cannot open the file for standard output");
    }
    Pipe input;
    Pipe output;
    const pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error("cannot fork");
    }
    if (pid == 0) {
        input.closeWrite();
        output.closeRead();
        becomeProgram(argv, feed ? input.read() : -1, hangUpAfter > 0 ? output.write() : outFd,
                      keptErr.path());
    }
    if (outFd >= 0) {
        close(outFd);
    }
    input.closeRead();
    output.closeWrite();
    if (feed) {
        feed(input.write());
    }
    input.closeWrite();

    Outcome outcome;
    if (hangUpAfter > 0) {
        outcome.out = readUpTo(output.read(), hangUpAfter);
        output.closeRead();
    }
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
        outcome.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        outcome.signal = WTERMSIG(status);
    }
    outcome.peakKiB = usage.ru_maxrss;
    if (hangUpAfter == 0 && outPath.empty()) {
        outcome.out = keptOut.contents();
    }
    outcome.err = keptErr.contents();
    return outcome;
}

Outcome runBench(const std::string& input)
{
    return run({AMULET_BIN}, text(input));
}
