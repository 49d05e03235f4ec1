// The allow-lists, built with libseccomp, which checks the architecture so that x32 and 32-bit
// call numbers cannot slip past; a call outside the list traps with SIGSYS.
#include "judge/seal.h"

#include <array>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/seccomp.h>
#include <memory>
#include <seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace amulet {

namespace {

using Filter = std::unique_ptr<void, decltype(&seccomp_release)>;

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

// Allows a call on the conditions given.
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
        added = allowIf(filter, call, {argument(0, SCMP_CMP_EQ, static_cast<scmp_datum_t>(fd))}) && added;
    }
    return added;
}

// The search filter's calls, and with Startup those that a static program makes before main.
Filter build(SealStage stage)
{
    Filter filter(seccomp_init(SCMP_ACT_TRAP), seccomp_release);
    if (!filter) {
        return filter;
    }
    // A call of another architecture (x32, 32-bit) traps like any other forbidden call.
    bool ok = seccomp_attr_set(filter.get(), SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_TRAP) == 0;
    for (const int call :
         {SCMP_SYS(brk), SCMP_SYS(munmap), SCMP_SYS(mremap), SCMP_SYS(madvise), SCMP_SYS(futex),
          SCMP_SYS(clock_gettime), SCMP_SYS(clock_getres), SCMP_SYS(gettimeofday), SCMP_SYS(time),
          SCMP_SYS(getrandom), SCMP_SYS(exit), SCMP_SYS(exit_group), SCMP_SYS(rt_sigreturn),
          SCMP_SYS(rt_sigprocmask), SCMP_SYS(getpid), SCMP_SYS(gettid), SCMP_SYS(sched_yield)}) {
        ok = allow(filter, call) && ok;
    }
    // Memory, but never executable memory: no code arrives after the start.
    ok = allowIf(filter, SCMP_SYS(mmap), {argument(2, SCMP_CMP_MASKED_EQ, PROT_EXEC, 0)}) && ok;
    // Standard output and error, written; the mailbox is memory, mapped before the seal.
    ok = allowOnDescriptors(filter, SCMP_SYS(write), {STDOUT_FILENO, STDERR_FILENO}) && ok;
    ok = allowOnDescriptors(filter, SCMP_SYS(writev), {STDOUT_FILENO, STDERR_FILENO}) && ok;
    if (stage == SealStage::Search) {
        // abort() raises SIGABRT on this very process and nothing else.
        ok = allowIf(filter, SCMP_SYS(tgkill),
                     {argument(0, SCMP_CMP_EQ, static_cast<scmp_datum_t>(getpid())),
                      argument(2, SCMP_CMP_EQ, static_cast<scmp_datum_t>(SIGABRT))}) &&
             ok;
    } else {
        ok = allowIf(filter, SCMP_SYS(tgkill),
                     {argument(2, SCMP_CMP_EQ, static_cast<scmp_datum_t>(SIGABRT))}) &&
             ok;
        for (const int call :
             {SCMP_SYS(execve), SCMP_SYS(arch_prctl), SCMP_SYS(set_tid_address), SCMP_SYS(set_robust_list),
              SCMP_SYS(rseq), SCMP_SYS(prlimit64), SCMP_SYS(readlink), SCMP_SYS(mprotect),
              SCMP_SYS(newfstatat), SCMP_SYS(fstat), SCMP_SYS(rt_sigaction), SCMP_SYS(sigaltstack),
              SCMP_SYS(prctl), SCMP_SYS(seccomp)}) {
            ok = allow(filter, call) && ok;
        }
    }
    if (!ok) {
        filter.reset();
    }
    return filter;
}

} // namespace

std::vector<sock_filter> startupSealProgram()
{
    const Filter filter = build(SealStage::Startup);
    std::array<int, 2> pipe{};
    if (!filter || pipe2(pipe.data(), O_CLOEXEC) != 0) {
        return {};
    }
    // The program is a few hundred bytes: it fits in the pipe before anything reads it.
    const bool exported = seccomp_export_bpf(filter.get(), pipe[1]) == 0;
    close(pipe[1]);
    std::vector<char> bytes;
    std::array<char, 4096> chunk{};
    for (ssize_t n = 0; exported && (n = read(pipe[0], chunk.data(), chunk.size())) > 0;) {
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + n);
    }
    close(pipe[0]);
    std::vector<sock_filter> program(bytes.size() / sizeof(sock_filter));
    std::memcpy(program.data(), bytes.data(), program.size() * sizeof(sock_filter));
    return program;
}

bool sealSearch()
{
    const Filter filter = build(SealStage::Search);
    return filter && seccomp_load(filter.get()) == 0;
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
