// What becomes of a system call that the seal refuses. The seal traps every call outside its list;
// the search's runtime then fails the call as it would fail on a machine without that resource (a
// file does not open, a thread does not start, a sleep returns at once), or ends the trial when
// failing it is not enough (signalling another process, mounting, running a program). The kind
// of thing refused is what the report names, in the student's words. Shared by the search's
// runtime, which acts on it, and the judge, which words it.
#pragma once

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

// How a call of this number, with the flags or path given where they decide, is refused.
// `emptyPath` is true when a path argument points to "" (a look at a descriptor, not a file).
constexpr Refusal refusalOf(long call, unsigned long long cloneFlags, bool emptyPath)
{
    constexpr Refusal kFile{RefusalKind::File, false, -EACCES};
    switch (call) {
    case SYS_open:
    case SYS_openat:
    case SYS_openat2:
    case SYS_creat:
    case SYS_access:
    case SYS_faccessat:
    case SYS_faccessat2:
    case SYS_stat:
    case SYS_lstat:
    case SYS_readlink:
    case SYS_readlinkat:
    case SYS_mkdir:
    case SYS_mkdirat:
    case SYS_unlink:
    case SYS_unlinkat:
    case SYS_rename:
    case SYS_renameat:
    case SYS_renameat2:
    case SYS_truncate:
    case SYS_chdir:
    case SYS_getcwd:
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
    case SYS_newfstatat:
    case SYS_statx:
        return emptyPath ? Refusal{RefusalKind::None, false, -EACCES} : kFile;
    case SYS_fstat:
    case SYS_lseek:
    case SYS_fcntl:
    case SYS_close:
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
        return {RefusalKind::Sleep, false, 0}; // at once, as though the time had passed
    case SYS_rt_sigtimedwait:
        return {RefusalKind::Sleep, false, -EAGAIN}; // no signal came in the time
    case SYS_sched_getaffinity:                      // of another process
        return {RefusalKind::None, false, -EPERM};
    case SYS_clone:
    case SYS_clone3:
        return {(cloneFlags & CLONE_THREAD) != 0 ? RefusalKind::Thread : RefusalKind::Process, false,
                -EAGAIN};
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
    case SYS_recvfrom:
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
