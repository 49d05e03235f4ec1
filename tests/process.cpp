#include "process.h"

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

namespace {

// A file under the temporary directory that is removed when this goes out of scope.
class TempFile {
public:
    TempFile() : path_(makePath()) {}
    ~TempFile() { std::remove(path_.c_str()); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& path() const { return path_; }
    std::string contents() const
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

// In the child: wires up the descriptors and becomes the program; never returns.
[[noreturn]] void becomeProgram(const std::vector<std::string>& argv, int inFd, const std::string& outPath,
                                const std::string& errPath)
{
    std::signal(SIGPIPE, SIG_DFL);
    const int outFd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int errFd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (outFd < 0 || errFd < 0 || dup2(inFd, 0) < 0 || dup2(outFd, 1) < 0 || dup2(errFd, 2) < 0) {
        _exit(127);
    }
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str())); // NOLINT(cppcoreguidelines-pro-type-const-cast): execvp's signature
    }
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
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

Outcome run(const std::vector<std::string>& argv, const Feeder& feed, const std::string& outPath)
{
    std::signal(SIGPIPE, SIG_IGN); // a program that stops reading must not end the test
    const TempFile keptOut;
    const TempFile keptErr;
    const std::string& out = outPath.empty() ? keptOut.path() : outPath;
    int fds[2];
    if (pipe(fds) != 0) {
        throw std::runtime_error("cannot create a pipe");
    }
    const pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error("cannot fork");
    }
    if (pid == 0) {
        close(fds[1]);
        becomeProgram(argv, fds[0], out, keptErr.path());
    }
    close(fds[0]);
    feed(fds[1]);
    close(fds[1]);

    Outcome outcome;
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
    if (outPath.empty()) {
        outcome.out = keptOut.contents();
    }
    outcome.err = keptErr.contents();
    return outcome;
}

Outcome runBench(const std::string& input)
{
    return run({AMULET_BIN}, text(input));
}
