// The filter, built with libseccomp, which checks the architecture so that x32 and 32-bit call
// numbers cannot slip past. Calls that the static runtime makes before main are allowed only with
// the arguments it gives them; the kernel holds a call outside the list and tells the judge, which
// holds the filter's listener (judge/refusal.h says what it answers).
#include "judge/seal.h"

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <random>
#include <seccomp.h>
#include <stdexcept>
#include <sys/mman.h>
#include <unistd.h>

#include <asm/prctl.h>

namespace amulet {

namespace {

using Filter = std::unique_ptr<void, decltype(&seccomp_release)>;

// Stands for the search's pid in the filter until the child puts its own there: no call of the
// runtime compares an argument with this value.
constexpr std::uint32_t kPidSentinel = 0x7A5EED01U;
// The lowest and highest page at which the program's path may be placed.
constexpr std::uint64_t kLowestPathPage = std::uint64_t{1} << 32;
constexpr std::uint64_t kHighestPathPage = std::uint64_t{0x7F00} << 32;
// The first level of libseccomp's API that tells a listener of the calls that a filter refuses.
constexpr unsigned kNotifyingApi = 5;

// A condition on argument `arg` of a call; for SCMP_CMP_MASKED_EQ, a is the mask and b the value.
scmp_arg_cmp argument(unsigned arg, scmp_compare op, scmp_datum_t a, scmp_datum_t b = 0)
{
    scmp_arg_cmp condition{};
    condition.arg = arg;
    condition.op = op;
    condition.datum_a = a;
    condition.datum_b = b;
    return condition;
}

// Argument `arg` is exactly `value`.
scmp_arg_cmp is(unsigned arg, scmp_datum_t value)
{
    return argument(arg, SCMP_CMP_EQ, value);
}

// Allows a call on the conditions given, all of them.
bool allowIf(const Filter& filter, int call, std::initializer_list<scmp_arg_cmp> conditions)
{
    const std::vector<scmp_arg_cmp> all(conditions);
    return seccomp_rule_add_array(filter.get(), SCMP_ACT_ALLOW, call, static_cast<unsigned>(all.size()),
                                  all.data()) == 0;
}

// Allows a call outright; false when libseccomp does not know it on this architecture.
bool allow(const Filter& filter, int call)
{
    return seccomp_rule_add(filter.get(), SCMP_ACT_ALLOW, call, 0) == 0;
}

// Allows a call on one of the given descriptors, its first argument.
bool allowOnDescriptors(const Filter& filter, int call, std::initializer_list<int> fds)
{
    bool added = true;
    for (const int fd : fds) {
        added = allowIf(filter, call, {is(0, static_cast<scmp_datum_t>(fd))}) && added;
    }
    return added;
}

// What needs no argument checked: memory given back or moved, the mailbox's futex, the clock and
// the process's own use of the processor, the name of its directory, randomness, the end of the process, a
// yield of the processor, what a thread of the runtime sets up, and its own signal handlers and mask.
bool allowHarmless(const Filter& filter)
{
    bool ok = true;
    for (const int call : {SCMP_SYS(brk),
                           SCMP_SYS(munmap),
                           SCMP_SYS(mremap),
                           SCMP_SYS(madvise),
                           SCMP_SYS(futex),
                           SCMP_SYS(clock_gettime),
                           SCMP_SYS(clock_getres),
                           SCMP_SYS(gettimeofday),
                           SCMP_SYS(time),
                           SCMP_SYS(getrandom),
                           SCMP_SYS(exit),
                           SCMP_SYS(exit_group),
                           SCMP_SYS(rt_sigreturn),
                           SCMP_SYS(getpid),
                           SCMP_SYS(gettid),
                           SCMP_SYS(getppid),
                           SCMP_SYS(set_tid_address),
                           SCMP_SYS(set_robust_list),
                           SCMP_SYS(rseq),
                           SCMP_SYS(sigaltstack),
                           SCMP_SYS(sched_yield),
                           SCMP_SYS(rt_sigaction),
                           SCMP_SYS(rt_sigprocmask),
                           SCMP_SYS(getrusage),
                           SCMP_SYS(times),
                           SCMP_SYS(getcwd)}) {
        ok = allow(filter, call) && ok;
    }
    return ok;
}

// Memory, but never executable: no code arrives after the start. The runtime sets its thread
// pointer, and reads its own stack's limit, and no other process's, and changes none.
bool allowStart(const Filter& filter)
{
    bool ok = allowIf(filter, SCMP_SYS(mmap), {argument(2, SCMP_CMP_MASKED_EQ, PROT_EXEC, 0)});
    ok = allowIf(filter, SCMP_SYS(mprotect), {argument(2, SCMP_CMP_MASKED_EQ, PROT_EXEC, 0)}) && ok;
    ok = allowIf(filter, SCMP_SYS(arch_prctl), {is(0, ARCH_SET_FS)}) && ok;
    ok = allowIf(filter, SCMP_SYS(prlimit64), {is(0, 0), is(2, 0)}) && ok;
    ok = allowIf(filter, SCMP_SYS(prlimit64), {is(0, kPidSentinel), is(2, 0)}) && ok;
    // The processors it may run on, as the channel may ask.
    ok = allowIf(filter, SCMP_SYS(sched_getaffinity), {is(0, 0)}) && ok;
    ok = allowIf(filter, SCMP_SYS(sched_getaffinity), {is(0, kPidSentinel)}) && ok;
    return ok;
}

// Signals to this very process, abort's SIGABRT among them, and to no other: there is no thread
// but the first, whose id is the pid.
bool allowSignalsToItself(const Filter& filter)
{
    bool ok = allowIf(filter, SCMP_SYS(tgkill), {is(0, kPidSentinel), is(1, kPidSentinel)});
    ok = allowIf(filter, SCMP_SYS(tkill), {is(0, kPidSentinel)}) && ok;
    ok = allowIf(filter, SCMP_SYS(kill), {is(0, kPidSentinel)}) && ok;
    ok = allowIf(filter, SCMP_SYS(rt_sigqueueinfo), {is(0, kPidSentinel)}) && ok;
    ok = allowIf(filter, SCMP_SYS(rt_tgsigqueueinfo), {is(0, kPidSentinel), is(1, kPidSentinel)}) && ok;
    return ok;
}

// Standard output and error, written; standard input (/dev/null), read; a look at the three. The
// mailbox is memory, mapped before the first trial.
bool allowStandardStreams(const Filter& filter)
{
    bool ok = allowOnDescriptors(filter, SCMP_SYS(write), {STDOUT_FILENO, STDERR_FILENO});
    ok = allowOnDescriptors(filter, SCMP_SYS(writev), {STDOUT_FILENO, STDERR_FILENO}) && ok;
    ok = allowOnDescriptors(filter, SCMP_SYS(read), {STDIN_FILENO}) && ok;
    ok = allowOnDescriptors(filter, SCMP_SYS(fstat), {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) && ok;
    return ok;
}

// The whole filter. The one exec allowed is the child's own, whose path is at `path`: an address
// that only the judge's memory holds, which the search's program never sees.
Filter build(const char* path)
{
    Filter filter(seccomp_init(SCMP_ACT_NOTIFY), seccomp_release);
    if (!filter) {
        return filter;
    }
    // A call of another architecture (x32, 32-bit) is told to the judge like any other refused call.
    bool ok = seccomp_attr_set(filter.get(), SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_NOTIFY) == 0;
    ok = allowHarmless(filter) && ok;
    ok = allowStart(filter) && ok;
    ok = allowSignalsToItself(filter) && ok;
    ok = allowStandardStreams(filter) && ok;
    // The child hands the filter's listener to the judge, between loading the filter and exec.
    ok = allowIf(filter, SCMP_SYS(sendmsg), {is(0, kListenerHandoffFd)}) && ok;
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the filter compares the address
    ok = allowIf(filter, SCMP_SYS(execve), {is(0, reinterpret_cast<scmp_datum_t>(path))}) && ok;
    if (!ok) {
        filter.reset();
    }
    return filter;
}

// The filter's BPF program, as libseccomp writes it to a descriptor.
std::vector<sock_filter> exported(const Filter& filter)
{
    std::array<int, 2> pipe{};
    if (!filter || pipe2(pipe.data(), O_CLOEXEC) != 0) {
        return {};
    }
    // The program is a few kilobytes: it fits in the pipe before anything reads it.
    const bool written = seccomp_export_bpf(filter.get(), pipe[1]) == 0;
    close(pipe[1]);
    std::vector<char> bytes;
    std::array<char, 4096> chunk{};
    for (ssize_t n = 0; written && (n = read(pipe[0], chunk.data(), chunk.size())) > 0;) {
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + n);
    }
    close(pipe[0]);
    std::vector<sock_filter> program(bytes.size() / sizeof(sock_filter));
    std::memcpy(program.data(), bytes.data(), program.size() * sizeof(sock_filter));
    return program;
}

// A page at a random address, so that no other process can tell where it is.
void* randomPage(std::size_t bytes)
{
    std::random_device device;
    std::uniform_int_distribution<std::uint64_t> pages(kLowestPathPage >> 12, kHighestPathPage >> 12);
    for (int attempt = 0; attempt < 8; ++attempt) {
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast,performance-no-int-to-ptr): a hint
        void* const hint = reinterpret_cast<void*>(pages(device) << 12);
        void* const page = mmap(hint, bytes, PROT_READ | PROT_WRITE,
                                MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
        if (page != MAP_FAILED) {
            return page;
        }
    }
    void* const page = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return page == MAP_FAILED ? nullptr : page;
}

// The seccomp mode and the number of filters of a process, from its status file; -1 for what
// cannot be read.
std::pair<int, int> seccompOf(const std::string& status)
{
    std::ifstream file(status);
    std::pair<int, int> found{-1, -1};
    for (std::string line; std::getline(file, line);) {
        const std::size_t colon = line.find(':');
        const std::string name = line.substr(0, colon);
        if (colon != std::string::npos && (name == "Seccomp" || name == "Seccomp_filters")) {
            (name == "Seccomp" ? found.first : found.second) =
                static_cast<int>(std::strtol(line.c_str() + colon + 1, nullptr, 10));
        }
    }
    return found;
}

} // namespace

std::string notSealed(pid_t pid)
{
    constexpr int kFilterMode = 2;
    // Read at each look: the judge's own filters are those it has now.
    const int own = std::max(0, seccompOf("/proc/self/status").second);
    const auto [mode, filters] = seccompOf("/proc/" + std::to_string(pid) + "/status");
    if (mode < 0 || filters < 0) {
        return "its status (/proc/" + std::to_string(pid) + "/status) does not show its seccomp filters";
    }
    if (mode != kFilterMode || filters < own + 1) {
        return "its status shows seccomp mode " + std::to_string(mode) + " with " + std::to_string(filters) +
               " filters, where the judge has " + std::to_string(own);
    }
    return "";
}

Seal::Seal(const std::string& program)
{
    pathBytes_ = (program.size() + 1 + 4095) / 4096 * 4096;
    path_ = static_cast<char*>(randomPage(pathBytes_));
    if (path_ == nullptr) {
        throw std::runtime_error("cannot build the seal for the search's process");
    }
    if (seccomp_api_get() < kNotifyingApi) {
        munmap(path_, pathBytes_);
        throw std::runtime_error(
            "cannot seal the search's process: this machine's seccomp cannot tell the "
            "judge of a refused call (Linux 5.5 or later and libseccomp 2.5 are needed)");
    }
    std::memcpy(path_, program.c_str(), program.size() + 1);
    program_ = exported(build(path_));
    for (std::size_t i = 0; i < program_.size(); ++i) {
        if (BPF_CLASS(program_[i].code) == BPF_JMP && program_[i].k == kPidSentinel) {
            pidSlots_.push_back(i);
        }
    }
    if (program_.empty() || pidSlots_.empty()) {
        munmap(path_, pathBytes_);
        throw std::runtime_error("cannot build the seal for the search's process");
    }
}

Seal::~Seal()
{
    munmap(path_, pathBytes_);
}

std::vector<sock_filter> Seal::forProcess(pid_t pid) const
{
    std::vector<sock_filter> program = program_;
    patch(program.data(), pid);
    return program;
}

void Seal::patch(sock_filter* program, pid_t pid) const
{
    for (const std::size_t slot : pidSlots_) {
        program[slot].k = static_cast<std::uint32_t>(pid);
    }
}

std::string systemCallName(int number)
{
    constexpr int kX32 = 0x40000000;
    const int plain = number & ~kX32;
    const std::unique_ptr<char, decltype(&std::free)> name(
        seccomp_syscall_resolve_num_arch(SCMP_ARCH_NATIVE, plain), std::free);
    return std::string((number & kX32) != 0 ? "x32 " : "") +
           (name ? std::string(name.get()) : "system call " + std::to_string(plain));
}

} // namespace amulet
