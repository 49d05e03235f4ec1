// What becomes of a system call that the seal refuses. The kernel holds every call outside the
// seal's list and tells the judge, which holds the listener: the judge fails the call as it would
// fail on a machine without that resource (a file does not open, a thread does not start, a sleep
// returns at once), or ends the trial when failing it is not enough (signalling another process,
// mounting, running a program). The kind of thing refused is what the report names, in the
// student's words; nothing the search's process says can add to it.
#pragma once

#include <array>
#include <cerrno>
#include <cstdint>
#include <linux/sched.h>
#include <sys/syscall.h>

namespace amulet {

enum class RefusalKind : std::int32_t {
    None = 0,    // a call refused quietly: nothing to tell (a look at a standard stream)
    File = 1,    // opening, looking at or changing a file
    Thread = 2,  // starting a thread
    Process = 3, // starting a process
    Sleep = 4,   // sleeping
    Signal = 5,  // signalling or tracing another process, or changing its limits
    Network = 6, // the network
    Program = 7, // running another program
    Memory = 8,  // executable memory
    Other = 9,   // anything else that the search may not do
};
constexpr std::int32_t kLastRefusalKind = 9;

// What the runtime does with a refused call: fail it with `result` (0, or minus an errno), or,
// when `ends` is set, end the trial.
struct Refusal {
    RefusalKind kind = RefusalKind::Other;
    bool ends = true;
    long result = 0;
};

// The name of a kind, as the JSON writes it.
constexpr const char* refusalKindName(RefusalKind kind)
{
    switch (kind) {
    case RefusalKind::None:
        return "none";
    case RefusalKind::File:
        return "file";
    case RefusalKind::Thread:
        return "thread";
    case RefusalKind::Process:
        return "process";
    case RefusalKind::Sleep:
        return "sleep";
    case RefusalKind::Signal:
        return "signal";
    case RefusalKind::Network:
        return "network";
    case RefusalKind::Program:
        return "program";
    case RefusalKind::Memory:
        return "memory";
    case RefusalKind::Other:
        break;
    }
    return "other";
}

// The x32 calls' bit in a call's number, as the kernel reports it.
constexpr long kX32CallBit = 0x40000000;

// How a call of this number and these arguments, as the kernel reports them, is refused: decided on
// the number and on arguments that are plain values (flags, descriptors), never on memory that a
// pointer argument names, which the search could change. `nativeArch` is false for a call of
// another architecture (32-bit x86), which ends the trial like any call the seal does not know.
constexpr Refusal refusalOf(bool nativeArch, long call, const std::array<std::uint64_t, 6>& args)
{
    // A file does not open (EACCES); a look at one finds none (ENOENT), so that std::filesystem's
    // queries answer "no such file" rather than throw.
    constexpr Refusal kFile{RefusalKind::File, false, -EACCES};
    constexpr Refusal kNoFile{RefusalKind::File, false, -ENOENT};
    constexpr Refusal kQuiet{RefusalKind::None, false, -ENOENT};
    constexpr std::uint64_t kEmptyPath = 0x1000; // AT_EMPTY_PATH
    if (!nativeArch || (call & kX32CallBit) != 0) {
        return {};
    }
    switch (call) {
    case SYS_open:
    case SYS_openat:
    case SYS_openat2:
    case SYS_creat:
    case SYS_mkdir:
    case SYS_mkdirat:
    case SYS_unlink:
    case SYS_unlinkat:
    case SYS_rename:
    case SYS_renameat:
    case SYS_renameat2:
    case SYS_truncate:
    case SYS_chdir:
    case SYS_chmod:
    case SYS_fchmodat:
    case SYS_mknod:
    case SYS_mknodat:
    case SYS_link:
    case SYS_linkat:
    case SYS_symlink:
    case SYS_symlinkat:
    case SYS_rmdir:
    case SYS_inotify_init1:
        return kFile;
    case SYS_access:
    case SYS_faccessat:
    case SYS_faccessat2:
    case SYS_stat:
    case SYS_lstat:
    case SYS_readlinkat:
    case SYS_statfs:
        return kNoFile;
    case SYS_readlink: // the static runtime's look for its own path, at every start
        return {RefusalKind::None, false, -ENOENT};
    // A look at a descriptor (AT_EMPTY_PATH) or at a file by its path: the flag tells which may be
    // meant, and only the path tells for sure, so a look with the flag is not claimed as a file's.
    case SYS_newfstatat:
        return (args[3] & kEmptyPath) != 0 ? kQuiet : kNoFile;
    case SYS_statx:
        return (args[2] & kEmptyPath) != 0 ? kQuiet : kNoFile;
    case SYS_fstat:
    case SYS_fstatfs:
    case SYS_lseek:
    case SYS_fcntl:
    case SYS_close:
    case SYS_dup:
    case SYS_dup2:
    case SYS_dup3:
        return {RefusalKind::None, false, -EBADF};
    case SYS_ioctl:
        return {RefusalKind::None, false, -ENOTTY};
    case SYS_nanosleep:
    case SYS_clock_nanosleep:
    case SYS_pause:
    case SYS_poll:
    case SYS_ppoll:
    case SYS_select:
    case SYS_pselect6:
    case SYS_epoll_wait:
    case SYS_epoll_pwait:
        return {RefusalKind::Sleep, false, 0}; // at once, as though the time had passed
    case SYS_rt_sigtimedwait:
        return {RefusalKind::Sleep, false, -EAGAIN}; // no signal came in the time
    case SYS_sched_getaffinity:                      // of another process
    case SYS_sched_setaffinity:
    case SYS_sched_setscheduler:
    case SYS_setpriority:
    case SYS_getpriority:
        return {RefusalKind::None, false, -EPERM};
    // Its flags are in memory: the C library, told that there is no such call, makes a thread or a
    // process with clone, whose flags the kernel shows.
    case SYS_clone3:
        return {RefusalKind::None, false, -ENOSYS};
    case SYS_clone:
        return {(args[0] & CLONE_THREAD) != 0 ? RefusalKind::Thread : RefusalKind::Process, false, -EAGAIN};
    case SYS_fork:
    case SYS_vfork:
        return {RefusalKind::Process, false, -EAGAIN};
    case SYS_execve:
    case SYS_execveat:
        return {RefusalKind::Program, true, 0};
    case SYS_socket:
    case SYS_socketpair:
    case SYS_connect:
    case SYS_bind:
    case SYS_sendto:
    case SYS_sendmsg:
    case SYS_recvfrom:
    case SYS_recvmsg:
        return {RefusalKind::Network, true, 0};
    case SYS_kill:
    case SYS_tkill:
    case SYS_tgkill:
    case SYS_rt_sigqueueinfo:
    case SYS_rt_tgsigqueueinfo:
    case SYS_pidfd_open:
    case SYS_pidfd_send_signal:
    case SYS_pidfd_getfd:
    case SYS_ptrace:
    case SYS_process_vm_readv:
    case SYS_process_vm_writev:
    case SYS_prlimit64:
    case SYS_setrlimit:
        return {RefusalKind::Signal, true, 0};
    case SYS_mmap:
    case SYS_mprotect:
    case SYS_pkey_mprotect:
        return {RefusalKind::Memory, true, 0};
    default:
        return {RefusalKind::Other, true, 0};
    }
}

} // namespace amulet
