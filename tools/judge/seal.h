// The seal on the search's process: one seccomp filter, built here by the judge and loaded by the
// judge's child between clone and exec, so that it governs the search's program from its first
// instruction to its end. It allows what the static runtime needs to start, with its arguments
// checked, and what a search needs to compute, print and ask the compass; the kernel holds every
// other call and tells the judge, which holds the filter's listener and fails the call or ends the
// trial (judge/refusal.h). Filters only add up, so nothing the search does can lift it; the judge
// checks from outside that it is loaded.
#pragma once

#include <cstddef>
#include <linux/filter.h>
#include <string>
#include <sys/types.h>
#include <vector>

namespace amulet {

// The descriptor on which the judge's child, once sealed, hands the filter's listener to the judge
// (the one descriptor on which the seal lets it send): closed as the search's program starts.
constexpr int kListenerHandoffFd = 4;

// The filter as a BPF program, and the places in it that hold the search's own pid, to be patched
// by the child (which knows its pid) just before it loads it.
class Seal {
public:
    // The filter for running `program`, the only program the child may exec; throws when it
    // cannot be built.
    explicit Seal(const std::string& program);
    ~Seal();
    Seal(const Seal&) = delete;
    Seal& operator=(const Seal&) = delete;

    // The filter with `pid` in its places, for a child whose pid that is.
    [[nodiscard]] std::vector<sock_filter> forProcess(pid_t pid) const;
    // Patches a copy of the filter (from forProcess, any pid) for `pid`, in place, with no call
    // to the C library: the child does so in the judge's memory.
    void patch(sock_filter* program, pid_t pid) const;
    // The program's path, at the one address from which the filter allows exec.
    [[nodiscard]] const char* execPath() const { return path_; }

private:
    std::vector<sock_filter> program_;
    std::vector<std::size_t> pidSlots_;
    char* path_ = nullptr; // in a page of its own, at a random address
    std::size_t pathBytes_ = 0;
};

// Empty when process `pid` is seen, from outside, to run under this process's seccomp filters
// and at least one more (the `Seccomp:` and `Seccomp_filters:` lines of /proc/PID/status); what is
// wrong otherwise.
std::string notSealed(pid_t pid);

// The name of a system call of this machine's architecture, or "system call N".
std::string systemCallName(int number);

} // namespace amulet
