// A program for the sandbox's tests: tries one thing that a confined search must not manage (or
// must) and says "ok" or why not, or meets a limit. Usage: sandbox_probe connect PORT | write FILE |
// read FILE | exec PROGRAM | environ | status | pid | sleep SECONDS | fill FILE MIB | signal PID |
// spin | allocate MIB | spew MIB
#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

// Under the sanitizers, LeakSanitizer reads /proc at exit, which a compiler's box without
// bubblewrap does not show: the probe, which keeps nothing, turns it off.
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp): the sanitizer's hook
extern "C" int __lsan_is_turned_off()
{
    return 1;
}

namespace {

int failed(const std::string& what)
{
    std::cout << "failed: " << what << ": " << std::strerror(errno) << std::endl;
    return EXIT_FAILURE;
}

int connectTo(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        return failed("socket");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return failed("connect");
    }
    close(fd);
    std::cout << "ok" << std::endl;
    return EXIT_SUCCESS;
}

int fill(const std::string& file, long mib)
{
    static_cast<void>(std::signal(SIGXFSZ, SIG_IGN)); // so that the limit shows as an error, not a signal
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (out == nullptr) {
        return failed("open");
    }
    const std::vector<char> block(1 << 20, 'x');
    for (long i = 0; i < mib; ++i) {
        if (std::fwrite(block.data(), 1, block.size(), out) != block.size() || std::fflush(out) != 0) {
            return failed("write");
        }
    }
    static_cast<void>(std::fclose(out));
    std::cout << "ok" << std::endl;
    return EXIT_SUCCESS;
}

// Writes mib MiB to standard output, far more than a reader may keep.
int spew(long mib)
{
    const std::string block(1 << 20, 'y');
    for (long i = 0; i < mib; ++i) {
        std::cout << block;
    }
    std::cout.flush();
    return std::cout ? EXIT_SUCCESS : EXIT_FAILURE;
}

// Touches mib MiB, one block at a time: std::bad_alloc past the memory limit.
int allocate(long mib)
{
    std::vector<std::vector<char>> blocks;
    for (long i = 0; i < mib; ++i) {
        blocks.emplace_back(std::size_t{1} << 20, 'z');
    }
    std::cout << "ok" << std::endl;
    return EXIT_SUCCESS;
}

// Spins on the processor until the CPU limit ends it.
int spin()
{
    volatile unsigned long turns = 0;
    while (true) {
        turns = turns + 1;
    }
}

} // namespace

int main(int argc, char* argv[])
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "connect") {
        return connectTo(std::stoi(args[1]));
    }
    if (args.size() == 2 && args[0] == "write") {
        std::ofstream out(args[1]);
        out << "from the probe\n";
        out.close();
        return out ? (std::cout << "ok" << std::endl, EXIT_SUCCESS) : failed("write " + args[1]);
    }
    if (args.size() == 2 && args[0] == "truncate") {
        return truncate(args[1].c_str(), 0) == 0 ? (std::cout << "ok" << std::endl, EXIT_SUCCESS)
                                                 : failed("truncate " + args[1]);
    }
    if (args.size() == 2 && args[0] == "symlink") {
        return symlink("/etc/passwd", args[1].c_str()) == 0 ? (std::cout << "ok" << std::endl, EXIT_SUCCESS)
                                                            : failed("symlink " + args[1]);
    }
    if (args.size() == 2 && args[0] == "exec") {
        const std::array<const char*, 3> again = {args[1].c_str(), "pid", nullptr};
        execv(args[1].c_str(), const_cast<char* const*>(again.data())); // NOLINT: execv's type
        return failed("exec " + args[1]);
    }
    if (args.size() == 2 && args[0] == "read") {
        std::ifstream in(args[1]);
        std::string line;
        return std::getline(in, line) ? (std::cout << "ok" << std::endl, EXIT_SUCCESS)
                                      : failed("read " + args[1]);
    }
    if (args.size() == 1 && args[0] == "environ") {
        for (const char* file : {"/proc/1/environ", "/proc/self/environ"}) {
            std::ifstream in(file);
            std::cout << in.rdbuf() << '\n';
        }
        return EXIT_SUCCESS;
    }
    if (args.size() == 1 && args[0] == "status") {
        std::ifstream in("/proc/self/status");
        std::cout << in.rdbuf();
        return EXIT_SUCCESS;
    }
    if (args.size() == 1 && args[0] == "pid") {
        std::cout << getpid() << std::endl;
        return EXIT_SUCCESS;
    }
    if (args.size() == 2 && args[0] == "sleep") {
        sleep(static_cast<unsigned>(std::stoi(args[1])));
        return EXIT_SUCCESS;
    }
    if (args.size() == 3 && args[0] == "fill") {
        return fill(args[1], std::stol(args[2]));
    }
    if (args.size() == 2 && args[0] == "signal") {
        return kill(static_cast<pid_t>(std::stol(args[1])), 0) == 0
                   ? (std::cout << "ok" << std::endl, EXIT_SUCCESS)
                   : failed("signal");
    }
    if (args.size() == 1 && args[0] == "spin") {
        return spin();
    }
    if (args.size() == 2 && args[0] == "allocate") {
        return allocate(std::stol(args[1]));
    }
    if (args.size() == 2 && args[0] == "spew") {
        return spew(std::stol(args[1]));
    }
    std::cerr << "usage: sandbox_probe connect PORT | write FILE | read FILE | exec PROGRAM | status | pid | "
                 "sleep S | fill "
                 "FILE MIB | signal PID | spin | allocate MIB | spew MIB\n";
    return 2;
}
