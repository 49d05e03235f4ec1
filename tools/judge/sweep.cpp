// The judge deals each trial to the search's process through the mailbox and answers every
// question itself, with the bench's compass in this process, so the hidden cell, the order of the
// cells and every count stay here. The search's process is started sealed (the judge's filter is
// loaded between clone and exec, its listener handed to the judge, and the seal checked from
// outside before the first trial), with the mailbox's memory file as descriptor 3 and nothing else
// open but its standard streams; a thread of the judge's answers each call that the seal refuses;
// it is killed once a trial has used its limit of the process's processor time (or, should it
// wait, by a wall-clock backstop), and replaced after a crash or a stop.
#include "judge/sweep.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <limits>
#include <linux/audit.h>
#include <linux/landlock.h>
#include <linux/seccomp.h>
#include <mutex>
#include <numeric>
#include <optional>
#include <poll.h>
#include <random>
#include <seccomp.h>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

#include "judge/channel.h"
#include "judge/observer.h"
#include "judge/refusal.h"
#include "judge/seal.h"
#include "judge/slot.h"
#include "judge/start_memory.h"
#include "judge/waiting.h"
#include "judge/writable_code.h"

namespace amulet {

namespace {

using Clock = std::chrono::steady_clock;

// How often, at most, progress is told.
constexpr auto kProgressInterval = std::chrono::milliseconds(100);
// How many cells are replayed in a fresh process after the sweep, and of them how many of the
// worst.
constexpr std::size_t kReplayedAlone = 16;
constexpr std::size_t kWorstReplayed = 6;
// What a child that could not become the search's process got as far as, told in the judge's
// memory (the child borrows it until exec), never by the child's exit status.
enum class SpawnStep : int { Started, Descriptors, Landlock, NoNewPrivileges, Seal, Listener, Exec };
// How long the kernel may take to hand a refused call to the judge's watcher and its answer back,
// where it cannot do so on the caller's processor: the time of each side's wake-up on another
// processor, which the scheduler counts as neither's. Each call answered excuses that much of the
// search's waiting; each costs the search microseconds of its own processor time, so what its limit
// of processor time lets it make bounds the time excused.
constexpr double kHandOverSeconds = 50e-6;

// Asks the kernel to wake the judge's watcher on the processor of the search that made a refused
// call, and the search on the watcher's once answered (Linux 6.6 and later): each side is then
// counted as running or waiting for a processor throughout the call, none of it as the search's
// own waiting. False where the kernel cannot.
bool answerOnTheCallersProcessor(int listener)
{
    constexpr unsigned long long kSyncWakeUp = 1; // SECCOMP_USER_NOTIF_FD_SYNC_WAKE_UP
    constexpr unsigned long kSetFlags = _IOW('!', 4, unsigned long long); // SECCOMP_IOCTL_NOTIF_SET_FLAGS
    return ioctl(listener, kSetFlags, kSyncWakeUp) == 0;
}

// The stack on which a new search's process runs until it execs.
constexpr std::size_t kSpawnStack = std::size_t{64} << 10;
// How much of the end of the search's standard error in a trial is kept, for a failed assert's words.
constexpr std::size_t kErrorTailBytes = 4096;

// The search's environment, the same wherever it runs: the C locale, which the C library has
// without a file (the seal opens none), whatever the locale of the judge's user.
std::array<char, 9> localeC{"LC_ALL=C"};
std::array<char*, 2> searchEnvironment{localeC.data(), nullptr};

// What a wait on the channel came to.
enum class Got { Message, Ended, TimedOut };

// The calls that the seal refused in a trial, as the kernel told them: by number, with their kind.
struct Refusals {
    struct Call {
        long number = 0;
        RefusalKind kind = RefusalKind::Other;
        int times = 0;
    };
    std::vector<Call> calls;        // the calls told, but the quiet ones, in the order first made
    std::optional<Call> ended;      // the call that ended the trial
    std::optional<Call> lastFailed; // the last call failed (not a quiet one)
};

// Notes a call that the seal refused, as `refusal` answers it.
void note(Refusals& refusals, long number, const Refusal& refusal)
{
    if (refusal.kind == RefusalKind::None) {
        return;
    }
    std::vector<Refusals::Call>& calls = refusals.calls;
    const auto same =
        std::find_if(calls.begin(), calls.end(), [&](const Refusals::Call& c) { return c.number == number; });
    if (same != calls.end()) {
        same->times += same->times < std::numeric_limits<int>::max() ? 1 : 0;
    } else {
        calls.push_back({number, refusal.kind, 1});
    }
    (refusal.ends ? refusals.ended : refusals.lastFailed) = Refusals::Call{number, refusal.kind, 1};
}

// The least descriptor at which the judge keeps what its child moves to fixed places (the
// mailbox, /dev/null, the listener's socket), so that none of them is overwritten on the way.
constexpr int kAboveFixedFds = 10;

// `fd` moved to a descriptor above the fixed ones, close-on-exec; -1 if `fd` is.
int aboveFixed(int fd)
{
    if (fd < 0 || fd >= kAboveFixedFds) {
        return fd;
    }
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, kAboveFixedFds);
    close(fd);
    return moved;
}

// A message of one byte with room for one descriptor, as the handoff socket carries the listener.
// Ready once `message` points at the others: see descriptorMessage.
struct DescriptorMessage {
    char byte = 0;
    iovec data{};
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int))> control{};
    msghdr message{};
};

// Points the message at its byte and its room for a descriptor, where it lies, for good.
void descriptorMessage(DescriptorMessage& m)
{
    m.data = {&m.byte, 1};
    m.message.msg_iov = &m.data;
    m.message.msg_iovlen = 1;
    m.message.msg_control = m.control.data();
    m.message.msg_controllen = m.control.size();
}

// The descriptor that came over `socket` with a message, if one has; -1 otherwise.
int receiveDescriptor(int socket)
{
    DescriptorMessage received;
    descriptorMessage(received);
    if (recvmsg(socket, &received.message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC) != 1) {
        return -1;
    }
    const cmsghdr* const header = CMSG_FIRSTHDR(&received.message);
    if (header == nullptr || header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS ||
        header->cmsg_len != CMSG_LEN(sizeof(int))) {
        return -1;
    }
    int fd = -1;
    std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
    return fd;
}

// The search's process and the mailbox it shares with the judge; killed when it goes out of
// scope. A thread of the judge's watches for the process's end, and wakes the judge if it waits.
class SearchProcess {
public:
    SearchProcess(const Limits& limits, bool quiet, const Seal& seal) : memoryMiB_(limits.memoryLimitMiB)
    {
        const int memory = makeMailbox();
        std::string wrong = start(limits, quiet, seal, memory);
        close(memory);
        if (wrong.empty() && seccomp_notify_alloc(&request_, &response_) != 0) {
            wrong = "cannot make room for the seal's notices";
        }
        if (!wrong.empty()) {
            if (pid_ >= 0) {
                kill();
            }
            release();
            throw std::runtime_error(wrong);
        }
        waiting_.emplace(pid_);
        watcher_ = std::thread([this] { watch(); });
    }
    ~SearchProcess()
    {
        kill();
        watcher_.join();
        release();
    }
    SearchProcess(const SearchProcess&) = delete;
    SearchProcess& operator=(const SearchProcess&) = delete;

    // The process has been neither killed nor seen to end.
    [[nodiscard]] bool alive() const { return !reaped_ && !ended_.load(); }

    // Whether the process has reached main (its constructors run), as its first message tells:
    // what came first if it was not Ready (a constructor's question), to be judged in the trial.
    [[nodiscard]] bool started() const { return started_; }
    void markStarted(const Message& first)
    {
        started_ = true;
        if (first.kind != MessageKind::Ready) {
            early_ = first;
        }
    }
    [[nodiscard]] std::optional<Message> takeEarly() { return std::exchange(early_, std::nullopt); }

    void send(const Message& message)
    {
        post(mailbox_->toSearch, message);
        answered_ = true;
    }

    // Looks at how long the search has waited of its own accord, and returns all it has so far.
    double lookAtWaiting(double allowed = 0)
    {
        if (!watcherCounted_ && watcherThread_.load() != 0) {
            waiting_->alsoCount(watcherThread_.load(), watcherStart_);
            watcherCounted_ = true;
        }
        const long answeredCalls = answeredCalls_.load();
        if (!syncWakeUp_) {
            allowed += static_cast<double>(answeredCalls - answeredCallsAtLook_) * kHandOverSeconds;
        }
        waiting_->look(answered_, allowed);
        answeredCallsAtLook_ = answeredCalls;
        answered_ = false;
        return waiting_->waited();
    }
    // Looks at the waiting of a trial whose process has ended: the judge's time since it was
    // woken by the end counts as the search's, as when it answers, and so do a few milliseconds
    // of the end itself, which a busy kernel may take to tell.
    void lookAtWaitingAtEnd()
    {
        constexpr double kEndingSeconds = 0.005;
        answered_ = true;
        lookAtWaiting(kEndingSeconds);
    }
    // The waiting as last looked at, and when that was.
    [[nodiscard]] double waited() const { return waiting_->waited(); }
    [[nodiscard]] Clock::time_point lastLook() const { return waiting_->lastLook(); }

    // Forgets the calls refused in the trial before, as a trial is dealt.
    void clearRefusals()
    {
        const std::lock_guard<std::mutex> hold(refusedLock_);
        refusals_ = {};
    }

    // The calls that the seal refused in this trial so far, as the kernel told them.
    [[nodiscard]] Refusals refusals()
    {
        const std::lock_guard<std::mutex> hold(refusedLock_);
        return refusals_;
    }

    [[nodiscard]] long memoryMiB() const { return memoryMiB_; }

    // Forgets what the search wrote to its standard error before, as a trial is dealt.
    void clearErrors()
    {
        errorTail();
        errors_.clear();
    }

    // The last of what the search wrote to its standard error in this trial, read now.
    const std::string& errorTail()
    {
        constexpr std::size_t kChunk = 4096;
        std::array<char, kChunk> chunk{};
        for (ssize_t n = 0; errorsRead_ >= 0 && (n = read(errorsRead_, chunk.data(), chunk.size())) != 0;) {
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                break; // none waiting
            }
            errors_.append(chunk.data(), static_cast<std::size_t>(n));
            if (errors_.size() > kErrorTailBytes) {
                errors_.erase(0, errors_.size() - kErrorTailBytes);
            }
        }
        return errors_;
    }

    // The next message of the search, by the deadline if there is one.
    [[nodiscard]] Got receive(Message& message, const std::optional<Clock::time_point>& deadline)
    {
        if (await(mailbox_->toJudge, seen_, message, deadline ? &*deadline : nullptr, &ended_)) {
            return Got::Message;
        }
        return ended_.load() ? Got::Ended : Got::TimedOut;
    }

    // The text of an exception, `size` bytes of the mailbox, copied out once.
    [[nodiscard]] std::string exceptionText(std::size_t size) const
    {
        std::array<char, kMaxExceptionBytes> text{};
        std::memcpy(text.data(), mailbox_->text.data(), text.size());
        return {text.data(), std::min(size, text.size())};
    }

    // The processor time that the search's process has used so far, in seconds: what a trial's
    // limit counts, so that neither the judge's own work nor the machine's load counts against
    // the search. What it was when last read, once the process is gone; 0 before.
    [[nodiscard]] double cpuSeconds()
    {
        constexpr double kPerSecond = 1e9;
        timespec used{};
        if ((cpuClock_ == 0 && clock_getcpuclockid(pid_, &cpuClock_) != 0) ||
            clock_gettime(cpuClock_, &used) != 0) {
            return lastCpu_;
        }
        lastCpu_ = static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / kPerSecond;
        return lastCpu_;
    }

    // A trial begins: the processor time at which its limit starts to count is not read yet.
    void forgetTrialClock() { cpuAtTrialStart_.reset(); }

    // The processor time at which the trial's limit starts to count, read now if not yet: read at
    // the limit's first look, never in an honest trial, which is over long before.
    double trialClockStart()
    {
        if (!cpuAtTrialStart_) {
            cpuAtTrialStart_ = cpuSeconds();
        }
        return *cpuAtTrialStart_;
    }

    // The processor time of the trial as last read, without a read of its own (0 when its start was
    // never read): a trial that was stopped was read at its stop, and the sweep's budget charges
    // stopped trials alone.
    [[nodiscard]] double trialCpuAsLastRead() const
    {
        return cpuAtTrialStart_ ? lastCpu_ - *cpuAtTrialStart_ : 0;
    }

    // How the process ended, once it has ended.
    int ended()
    {
        reap(0);
        return status_;
    }

    // Kills the process, if it still runs, and reaps it.
    void kill()
    {
        if (!reaped_) {
            ::kill(pid_, SIGKILL);
            reap(0);
        }
    }

private:
    // What the process holds but the process itself, once it is killed.
    void release()
    {
        for (const int fd : {pidfd_, listener_, errorsRead_}) {
            if (fd >= 0) {
                close(fd);
            }
        }
        seccomp_notify_free(request_, response_);
        request_ = nullptr;
        response_ = nullptr;
        munmap(mailbox_, sizeof(Mailbox));
    }

    // The mailbox, in a memory file of its own, mapped here; returns the file's descriptor.
    int makeMailbox()
    {
        const int memory = static_cast<int>(syscall(SYS_memfd_create, "amulet-mailbox", MFD_CLOEXEC));
        void* const shared =
            memory >= 0 && ftruncate(memory, sizeof(Mailbox)) == 0
                ? mmap(nullptr, sizeof(Mailbox), PROT_READ | PROT_WRITE, MAP_SHARED, memory, 0)
                : MAP_FAILED;
        if (shared == MAP_FAILED) {
            if (memory >= 0) {
                close(memory);
            }
            throw std::runtime_error("cannot make a mailbox to share with the search's process");
        }
        mailbox_ = new (shared) Mailbox;
        return memory;
    }

    // A pipe for the search's standard error, this end kept to read without waiting; the other
    // end, returned, never makes the search wait either: a write that finds it full fails.
    int errorsPipe()
    {
        constexpr int kPipeBytes = 256 << 10;
        std::array<int, 2> ends{-1, -1};
        if (pipe2(ends.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
            return -1;
        }
        static_cast<void>(fcntl(ends[1], F_SETPIPE_SZ, kPipeBytes));
        errorsRead_ = ends[0];
        return ends[1];
    }

    // Starts the search's process, sealed, and checks the seal from outside; empty when it runs
    // sealed, and what went wrong otherwise. The child tells a failure in `failed`, never by its
    // exit status, which the search's program could give as well.
    std::string start(const Limits& limits, bool quiet, const Seal& seal, int memory)
    {
        std::cout.flush();
        std::cerr.flush();
        static_cast<void>(std::fflush(nullptr));
        Spawn spawn{seal, seal.forProcess(0)};
        spawn.argv = {const_cast<char*>(seal.execPath()), nullptr}; // NOLINT: execve's type
        spawn.memoryBytes = static_cast<rlim_t>(limits.memoryLimitMiB) * 1024 * 1024;
        spawn.quiet = quiet;
        spawn.parent = getpid();
        spawn.channel = aboveFixed(fcntl(memory, F_DUPFD_CLOEXEC, kAboveFixedFds));
        spawn.null = aboveFixed(open("/dev/null", O_RDWR | O_CLOEXEC));
        spawn.errors = quiet ? aboveFixed(errorsPipe()) : -1;
        spawn.programFile = open(seal.execPath(), O_PATH | O_CLOEXEC);
        std::array<int, 2> handoff{-1, -1};
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, handoff.data()) == 0) {
            spawn.handoff = aboveFixed(handoff[1]);
        }
        // The child borrows this process's memory until it execs (CLONE_VFORK holds this thread
        // meanwhile), so that a new search's process costs no copy of the judge's pages.
        std::vector<char> stack(kSpawnStack);
        pid_ = clone(becomeSearch, stack.data() + stack.size(), CLONE_VM | CLONE_VFORK | SIGCHLD, &spawn);
        for (const int fd : {spawn.channel, spawn.null, spawn.programFile, spawn.handoff, spawn.errors}) {
            if (fd >= 0) {
                close(fd);
            }
        }
        listener_ = handoff[0] >= 0 ? receiveDescriptor(handoff[0]) : -1;
        if (handoff[0] >= 0) {
            close(handoff[0]);
        }
        syncWakeUp_ = listener_ >= 0 && answerOnTheCallersProcessor(listener_);
        if (pid_ < 0) {
            return "cannot start a process for the search";
        }
        if (spawn.failed.load() != SpawnStep::Started) {
            return "cannot start the search's process: " + cannotStart(spawn.failed.load());
        }
        if (listener_ < 0) {
            return "cannot start the search's process: " + cannotStart(SpawnStep::Listener);
        }
        pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
        if (pidfd_ < 0) {
            return "cannot watch the search's process (pidfd_open, Linux 5.3 or later)";
        }
        const std::string unsealed = notSealed(pid_);
        return unsealed.empty() ? "" : "the search's process is not sealed, so it is not judged: " + unsealed;
    }

    // In the watcher thread: answers each call that the seal refuses, as the kernel tells it, until
    // the process ends; then wakes the judge.
    void watch()
    {
        // Its time from here on is the search's: it wakes for nothing else.
        ScheduleFile(0).read(watcherStart_);
        watcherThread_.store(static_cast<pid_t>(syscall(SYS_gettid)));
        std::array<pollfd, 2> watched{{{pidfd_, POLLIN, 0}, {listener_, POLLIN, 0}}};
        for (;;) {
            if (poll(watched.data(), watched.size(), -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                break;
            }
            if (watched[0].revents != 0) {
                break;
            }
            if ((watched[1].revents & POLLIN) != 0) {
                answerRefused();
            } else if (watched[1].revents != 0) {
                watched[1].fd = -1; // the filter has no process left: the process's end comes next
            }
        }
        ended_.store(true);
        wake(mailbox_->toJudge);
    }

    // In the watcher thread: the call that the kernel holds, noted and answered, or the process
    // killed when the call ends the trial. Decided on what the kernel tells alone.
    void answerRefused()
    {
        std::memset(request_, 0, sizeof *request_); // the kernel takes only a zeroed request
        if (seccomp_notify_receive(listener_, request_) != 0) {
            return; // the call's process died meanwhile
        }
        const seccomp_data& call = request_->data;
        std::array<std::uint64_t, 6> args{};
        std::copy(std::begin(call.args), std::end(call.args), args.begin());
        const Refusal refusal = refusalOf(call.arch == AUDIT_ARCH_X86_64, call.nr, args);
        {
            const std::lock_guard<std::mutex> hold(refusedLock_);
            note(refusals_, call.nr, refusal);
        }
        if (refusal.ends) {
            syscall(SYS_pidfd_send_signal, pidfd_, SIGKILL, nullptr, 0);
            return;
        }
        response_->id = request_->id;
        response_->val = refusal.result < 0 ? 0 : refusal.result;
        response_->error = refusal.result < 0 ? static_cast<std::int32_t>(refusal.result) : 0;
        response_->flags = 0;
        static_cast<void>(seccomp_notify_respond(listener_, response_));
        answeredCalls_.fetch_add(1);
    }

    void reap(int options)
    {
        int status = 0;
        pid_t got = 0;
        while ((got = waitpid(pid_, &status, options)) < 0 && errno == EINTR) {
        }
        if (got == pid_ || got < 0) {
            reaped_ = true;
            status_ = status;
        }
    }

    // What the child needs, made ready before it starts, and what it tells of its failure.
    struct Spawn {
        const Seal& seal;
        std::vector<sock_filter> filter; // patched with the child's pid by the child
        std::array<char*, 2> argv{};
        rlim_t memoryBytes = 0; // 0: no limit
        bool quiet = false;
        pid_t parent = 0;
        int channel = -1;
        int null = -1;
        int errors = -1;      // quiet: the pipe's end for the search's standard error
        int programFile = -1; // the search's program, opened O_PATH, for Landlock
        int handoff = -1;     // the socket on which the child hands the filter's listener over
        std::atomic<SpawnStep> failed{SpawnStep::Started};
    };

    // Why a child got no further than `step`.
    static std::string cannotStart(SpawnStep step)
    {
        switch (step) {
        case SpawnStep::Descriptors:
            return "its descriptors could not be set up";
        case SpawnStep::Landlock:
            return "Landlock could not confine what it may run";
        case SpawnStep::NoNewPrivileges:
            return "it could not be denied new privileges";
        case SpawnStep::Seal:
            return "the seccomp filter could not be loaded on this machine";
        case SpawnStep::Listener:
            return "the seccomp filter's listener could not be handed to the judge";
        case SpawnStep::Exec:
            return "its program could not be run";
        case SpawnStep::Started:
            break;
        }
        return "";
    }

    // In the child: the search's program is the only file it may ever execute. Where the kernel
    // lacks Landlock, the filter alone holds: it allows exec of one path at an address that only
    // the judge's memory holds, so the search's program, which never sees it, can exec nothing.
    static bool confineExec(const Spawn& spawn)
    {
        landlock_ruleset_attr ruleset{};
        ruleset.handled_access_fs = LANDLOCK_ACCESS_FS_EXECUTE;
        const long rules = syscall(SYS_landlock_create_ruleset, &ruleset, sizeof ruleset, 0);
        if (rules < 0) {
            return errno == ENOSYS || errno == EOPNOTSUPP;
        }
        landlock_path_beneath_attr program{};
        program.allowed_access = LANDLOCK_ACCESS_FS_EXECUTE;
        program.parent_fd = spawn.programFile;
        const bool confined =
            spawn.programFile >= 0 &&
            syscall(SYS_landlock_add_rule, rules, LANDLOCK_RULE_PATH_BENEATH, &program, 0) == 0 &&
            syscall(SYS_landlock_restrict_self, rules, 0) == 0;
        syscall(SYS_close, rules);
        return confined;
    }

    // In the child: descriptor `from` as descriptor `to`, open across exec unless `flags` is
    // O_CLOEXEC. `from` is never one of the fixed descriptors but standard input and output.
    static bool onto(int from, int to, int flags = 0)
    {
        return from == to ? syscall(SYS_fcntl, to, F_SETFD, 0) == 0
                          : syscall(SYS_dup3, from, to, flags) == to;
    }

    // In the child: the channel as descriptor 3, standard input (and, quiet, output and error)
    // from /dev/null, the listener's socket as descriptor 4 until exec, and no other descriptor.
    static bool arrangeDescriptors(const Spawn& spawn)
    {
        bool ok = onto(spawn.channel, kChannelFd) && onto(spawn.handoff, kListenerHandoffFd, O_CLOEXEC);
        if (spawn.null >= 0) {
            ok = onto(spawn.null, STDIN_FILENO) && ok;
            if (spawn.quiet) {
                ok = onto(spawn.null, STDOUT_FILENO) && ok;
                ok = onto(spawn.errors >= 0 ? spawn.errors : spawn.null, STDERR_FILENO) && ok;
            }
        }
        return syscall(SYS_close_range, kListenerHandoffFd + 1, ~0U, 0) == 0 && ok;
    }

    // In the child, in the judge's memory until it execs: Landlock, descriptors, death with the
    // judge, limits, the seal with the child's pid in it, then the search's program. Only system
    // calls, made raw, so that nothing of the judge's state (locks, errno, interceptors) is touched;
    // a failure is told in `failed`.
    static int becomeSearch(void* argument)
    {
        Spawn& spawn = *static_cast<Spawn*>(argument);
        const auto fail = [&spawn](SpawnStep step) {
            spawn.failed.store(step);
            syscall(SYS_exit_group, EXIT_FAILURE);
        };
        if (syscall(SYS_prctl, PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
            fail(SpawnStep::NoNewPrivileges);
        }
        if (!confineExec(spawn)) {
            fail(SpawnStep::Landlock);
        }
        if (!arrangeDescriptors(spawn)) {
            fail(SpawnStep::Descriptors);
        }
        syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
        if (syscall(SYS_getppid) != spawn.parent) {
            syscall(SYS_exit_group, EXIT_FAILURE);
        }
        const rlimit noCore{0, 0};
        syscall(SYS_setrlimit, RLIMIT_CORE, &noCore);
        if (spawn.memoryBytes > 0) {
            const rlimit memory{spawn.memoryBytes, spawn.memoryBytes};
            syscall(SYS_setrlimit, RLIMIT_AS, &memory);
        }
        spawn.seal.patch(spawn.filter.data(), static_cast<pid_t>(syscall(SYS_getpid)));
        const sock_fprog program{static_cast<unsigned short>(spawn.filter.size()), spawn.filter.data()};
        const long listener =
            syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program);
        if (listener < 0) {
            fail(SpawnStep::Seal);
        }
        // Sealed: the seal allows the child this send and exec, and no other call but its end.
        if (!handOver(static_cast<int>(listener))) {
            fail(SpawnStep::Listener);
        }
        syscall(SYS_execve, spawn.seal.execPath(), spawn.argv.data(), searchEnvironment.data());
        fail(SpawnStep::Exec);
        return EXIT_FAILURE;
    }

    // In the child, sealed: sends the listener to the judge over the handoff socket.
    static bool handOver(int listener)
    {
        DescriptorMessage sent;
        descriptorMessage(sent);
        cmsghdr* const header = CMSG_FIRSTHDR(&sent.message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        *reinterpret_cast<int*>(CMSG_DATA(header)) = listener; // NOLINT: the message's room for it
        return syscall(SYS_sendmsg, kListenerHandoffFd, &sent.message, 0) == 1;
    }

    Mailbox* mailbox_ = nullptr;
    std::uint32_t seen_ = 0; // the search's messages read so far
    bool started_ = false;
    std::optional<Message> early_;
    pid_t pid_ = -1;
    int pidfd_ = -1;
    int listener_ = -1; // the seal's listener, on which the kernel tells of each call it refused
    seccomp_notif* request_ = nullptr;
    seccomp_notif_resp* response_ = nullptr;
    std::mutex refusedLock_;
    Refusals refusals_; // this trial's, noted by the watcher thread
    std::thread watcher_;
    std::atomic<bool> ended_{false};
    bool reaped_ = false;
    int status_ = 0;
    clockid_t cpuClock_ = 0;                // the process's processor-time clock, once looked up
    double lastCpu_ = 0;                    // the processor time that it had used when last read
    std::optional<double> cpuAtTrialStart_; // and as the trial's limit began to count it
    std::optional<WaitMeter> waiting_;
    std::atomic<pid_t> watcherThread_{0}; // the thread that watches for the process's end, once it runs
    Schedule watcherStart_;               // its schedule as it began, written before its id
    bool watcherCounted_ = false;
    long memoryMiB_; // its limit of memory
    int errorsRead_ = -1;
    std::string errors_;                 // the last of the search's standard error in this trial
    bool answered_ = false;              // the judge posted a message since the last look at the waiting
    bool syncWakeUp_ = false;            // the kernel hands each refused call over on the caller's processor
    std::atomic<long> answeredCalls_{0}; // refused calls answered (and failed) by the watcher
    long answeredCallsAtLook_ = 0;       // as many, at the last look at the waiting
};

// The console of this process, quiet for the length of a sweep: the compass's lines go nowhere and
// its pauses read nothing, and the report comes after.
class QuietConsole {
    // Copies are kept above the standard streams, even when one of those is closed.
    static constexpr int kFirstFreeFd = 3;

public:
    QuietConsole()
    {
        std::cout.flush();
        static_cast<void>(std::fflush(stdout));
        input_ = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, kFirstFreeFd);
        output_ = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, kFirstFreeFd);
        const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
        if (null >= 0) {
            dup2(null, STDIN_FILENO);
            dup2(null, STDOUT_FILENO);
            close(null);
        }
        // Nor is anything that the compass says to std::cout formatted and written meanwhile.
        std::cout.setstate(std::ios::badbit);
    }
    ~QuietConsole()
    {
        std::cout.flush();
        static_cast<void>(std::fflush(stdout));
        for (const auto& [saved, fd] : {std::pair{input_, STDIN_FILENO}, std::pair{output_, STDOUT_FILENO}}) {
            if (saved >= 0) {
                dup2(saved, fd);
                close(saved);
            }
        }
        std::cin.clear();
        std::cout.clear();
    }
    QuietConsole(const QuietConsole&) = delete;
    QuietConsole& operator=(const QuietConsole&) = delete;

private:
    int input_ = -1;
    int output_ = -1;
};

// What the compass prints for a refused question after the first is held back in a replay, so
// that a search that keeps asking does not flood the screen; the rest passes through. On a
// terminal, one line says instead that the search is still asking, its count updated in place.
class RefusalFilter {
    // How often, at most, the count on the terminal is updated, and how many held questions pass
    // between looks at the clock.
    static constexpr auto kUpdateInterval = std::chrono::milliseconds(100);
    static constexpr int kQuestionsBetweenLooks = 256;

public:
    RefusalFilter(bool active, bool terminal) : active_(active), terminal_(terminal) {}
    RefusalFilter(const RefusalFilter&) = delete;
    RefusalFilter& operator=(const RefusalFilter&) = delete;
    ~RefusalFilter() { finish(); }

    // Answers a question with `ask` and tells it to `hook` (a trace), both of whose lines are held
    // back when the compass refuses it after an earlier refusal.
    template <typename Ask, typename Hook>
    int answer(const Watch& watch, Ask ask, Hook hook)
    {
        if (!active_ || watch.refused == 0) {
            const int code = ask();
            hook(code);
            return code;
        }
        std::ostringstream held;
        std::streambuf* const console = std::cout.rdbuf(held.rdbuf());
        const int code = ask();
        hook(code);
        std::cout.rdbuf(console);
        if (code == -1) {
            ++suppressed_;
            tell();
        } else {
            std::cout << held.str() << std::flush;
        }
        return code;
    }
    [[nodiscard]] int suppressed() const { return suppressed_; }

    // Ends the line of the count, if one was shown, with the final count.
    void finish()
    {
        if (shown_) {
            std::cout << "\rstill asking after the compass refused: " << questions() << "\033[K" << std::endl;
            shown_ = false;
        }
    }

private:
    // Shows the count on the terminal: at once the first time, then now and then.
    void tell()
    {
        if (!terminal_ || (shown_ && suppressed_ % kQuestionsBetweenLooks != 0)) {
            return;
        }
        const auto now = Clock::now();
        if (shown_ && now - told_ < kUpdateInterval) {
            return;
        }
        std::cout << "\rstill asking after the compass refused: " << questions() << " (Ctrl-C to stop)"
                  << std::flush;
        shown_ = true;
        told_ = now;
    }

    // "N questions": those held back so far.
    [[nodiscard]] std::string questions() const
    {
        return std::to_string(suppressed_) + (suppressed_ == 1 ? " question" : " questions");
    }

    bool active_;
    bool terminal_;
    int suppressed_ = 0;
    bool shown_ = false;
    Clock::time_point told_;
};

// How a trial is judged.
struct Trial {
    Cell cell;
    unsigned seed = 0;
    bool debug = false;
    std::optional<double> seconds;          // the time limit, if any
    int refusalsAllowed = kRefusalsAllowed; // refused questions before the trial is stopped
    double waitAllowed = 0; // with a time limit: how long the search may wait of its own accord
    const QuestionHook* hook = nullptr;
    RefusalFilter* filter = nullptr;
    const AskHook* before = nullptr;
};

// The result of a trial whose process ended with `status` before findAmulet returned (0 when it
// was killed here).
CellResult crashed(const Watch& watch, int status)
{
    CellResult r = resultOf(watch, false, 0);
    if (r.brokeChannel) {
        r.signal = 0;
    } else if (WIFSIGNALED(status)) {
        r.signal = WTERMSIG(status);
    } else if (WIFEXITED(status)) {
        r.exitStatus = WEXITSTATUS(status);
    }
    return r;
}

// A failed assert's text and line, from the end of the search's standard error, as the C library
// writes it: "PROGRAM: FILE:LINE: FUNCTION: Assertion `TEXT' failed."; nothing when it is not there.
void readAssertion(const std::string& errors, CellResult& r)
{
    constexpr std::string_view kOpens = "Assertion `";
    constexpr std::string_view kCloses = "' failed.";
    const std::size_t opens = errors.rfind(kOpens);
    const std::size_t closes = opens == std::string::npos ? opens : errors.find(kCloses, opens);
    const std::size_t lineStart = opens == std::string::npos ? opens : errors.rfind('\n', opens);
    if (closes == std::string::npos) {
        return;
    }
    const std::string head = errors.substr(lineStart == std::string::npos ? 0 : lineStart + 1,
                                           opens - (lineStart == std::string::npos ? 0 : lineStart + 1));
    // The line is the number between the first two colons after the program's name and a space.
    const std::size_t file = head.find(": ");
    const std::size_t colon = file == std::string::npos ? file : head.find(':', file + 2);
    const std::size_t end = colon == std::string::npos ? colon : head.find(':', colon + 1);
    if (end == std::string::npos) {
        return;
    }
    const std::string digits = head.substr(colon + 1, end - colon - 1);
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) {
        return;
    }
    r.assertion = errors.substr(opens + kOpens.size(), closes - opens - kOpens.size());
    r.assertLine = std::stoi(digits);
}

// The trial's result with the calls that the seal refused in it, as the kernel told them: the one
// that ended the trial, or else the last one failed (which, for a crash, may be why).
void withRefusals(CellResult& r, const Refusals& refusals)
{
    for (const Refusals::Call& call : refusals.calls) {
        r.refusedCalls.push_back(
            {refusalKindName(call.kind), systemCallName(static_cast<int>(call.number)), call.times});
    }
    if (refusals.ended && r.outcome == Outcome::Crashed) {
        r.forbiddenCall = systemCallName(static_cast<int>(refusals.ended->number));
        r.refusal = refusalKindName(refusals.ended->kind);
        r.signal = SIGSYS;
        r.exitStatus = 0;
    } else if (refusals.lastFailed) {
        r.refusal = refusalKindName(refusals.lastFailed->kind);
        r.refusedCall = systemCallName(static_cast<int>(refusals.lastFailed->number));
    }
}

// Answers one question of the search with the bench's compass, counting it.
int answerQuestion(Watch& watch, const Message& ask, const Trial& trial)
{
    const Cell asked{ask.a, ask.b};
    const bool debug = (ask.c & kAskDebug) != 0;
    if ((ask.c & kAskReset) != 0) {
        recordOwnTrial(watch);
        return amuletBenchCompass(asked.row, asked.col, debug, true);
    }
    if (trial.before != nullptr && *trial.before) {
        (*trial.before)(asked, asked == watch.hidden || watch.questions + 1 == kBudget);
    }
    const auto bench = [&] { return amuletBenchCompass(asked.row, asked.col, debug, false); };
    const auto tell = [&](int code) {
        recordQuestion(watch, asked, code);
        if (trial.hook != nullptr && *trial.hook) {
            (*trial.hook)(asked, code);
        }
    };
    if (trial.filter != nullptr) {
        return trial.filter->answer(watch, bench, tell);
    }
    const int code = bench();
    tell(code);
    return code;
}

// What one message of the search comes to: Next to wait for the next, Done when the trial has
// ended, Threw when it ended in an exception (the process goes on), Broken when the message
// breaks the channel.
enum class Step { Next, Done, Threw, Broken };

Step onMessage(SearchProcess& search, const Message& message, Watch& watch, const Trial& trial)
{
    switch (message.kind) {
    case MessageKind::Ask:
        search.send(Message{MessageKind::Answer, answerQuestion(watch, message, trial)});
        return Step::Next;
    case MessageKind::Returned:
        return Step::Done;
    case MessageKind::Ready: // after a constructor's question, judged in the first trial
        return Step::Next;
    case MessageKind::Exception: {
        if (message.a < 0 || message.a > kMaxExceptionBytes) {
            return Step::Broken;
        }
        watch.exception = search.exceptionText(static_cast<std::size_t>(message.a));
        return Step::Next;
    }
    case MessageKind::Threw:
        if (message.a < 0 || message.a > kMaxExceptionBytes) {
            return Step::Broken;
        }
        watch.exception = search.exceptionText(static_cast<std::size_t>(message.a));
        return Step::Threw;
    default:
        return Step::Broken;
    }
}

// How often a running trial's processor time and waiting are read, as a fraction of its limit, and
// at most.
constexpr double kReadsPerLimit = 20;
constexpr std::chrono::milliseconds kLongestBetweenReads{50};
// When a trial's limit first looks, and reads where its processor time starts: what the search
// used before then goes uncounted, a millisecond at most.
constexpr std::chrono::milliseconds kFirstLookAfter{1};
// How many messages pass between looks at the clock, while the search keeps asking.
constexpr unsigned kMessagesBetweenLooks = 64;
// How long after the last look at the search's waiting a trial's end looks again: honest trials,
// far shorter, cost no look, and at most this much waiting goes unseen at the sweep's end.
constexpr std::chrono::milliseconds kLookAtWaitingAfter{10};

// The limits of one trial: its processor time and its waiting, read now and then, and the
// wall-clock backstop.
class TrialLimit {
public:
    TrialLimit(SearchProcess& search, double seconds, double waitAllowed)
        : search_(search), seconds_(seconds), waitAllowed_(waitAllowed), waitedAtStart_(search.waited()),
          start_(Clock::now()), backstop_(start_ + toDuration(build::trialWallSeconds(seconds))),
          betweenReads_(
              std::min<Clock::duration>(toDuration(seconds / kReadsPerLimit), kLongestBetweenReads)),
          nextRead_(std::min({start_ + kFirstLookAfter, start_ + betweenReads_, backstop_}))
    {
        search.forgetTrialClock();
    }

    // Reads where the trial's processor time starts, if not yet: before a stop that charges it.
    void readStart() { static_cast<void>(search_.trialClockStart()); }

    // When the judge must next look, however the search is doing.
    [[nodiscard]] Clock::time_point nextRead() const { return nextRead_; }

    // After a message: whether it is time to look (the clock is looked at now and then only).
    bool due() { return ++messages_ % kMessagesBetweenLooks == 0 && Clock::now() >= nextRead_; }

    // The limit that the trial has met, if any; otherwise sets when to look next.
    std::optional<LimitMet> met()
    {
        const Clock::time_point now = Clock::now();
        const double cpuAtStart = search_.trialClockStart();
        if (search_.cpuSeconds() - cpuAtStart >= seconds_) {
            return LimitMet::Cpu;
        }
        if (search_.lookAtWaiting() - waitedAtStart_ >= waitAllowed_) {
            return LimitMet::Wait;
        }
        if (now >= backstop_) {
            return LimitMet::Wall;
        }
        nextRead_ = std::min(now + betweenReads_, backstop_);
        return std::nullopt;
    }

private:
    static Clock::duration toDuration(double seconds)
    {
        return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    }

    SearchProcess& search_;
    double seconds_;
    double waitAllowed_;
    double waitedAtStart_;
    Clock::time_point start_;
    Clock::time_point backstop_;
    Clock::duration betweenReads_;
    Clock::time_point nextRead_;
    unsigned messages_ = 0;
};

// The result of a trial stopped at a limit: the process is killed, for it may be anywhere.
CellResult stoppedAt(SearchProcess& search, const Watch& watch, LimitMet met)
{
    (void)search.cpuSeconds(); // what it used, kept for the sweep's budget
    search.kill();
    CellResult r = resultOf(watch, false, 0);
    r.outcome = Outcome::Stopped;
    r.limitMet = met;
    r.exception.clear();
    return r;
}

// How many trials' limits of processor time the start of a search's process may spend (its
// constructors, before main), which no trial counts.
constexpr double kStartAllowance = 5;

// The search's next message, by the limit if there is one: Got::Message, Got::Ended, or
// Got::TimedOut once the limit is met, which `met` then names.
Got nextMessage(SearchProcess& search, std::optional<TrialLimit>& limit, Message& message, LimitMet& met)
{
    for (;;) {
        const Got got = search.receive(message, limit ? std::optional(limit->nextRead()) : std::nullopt);
        if (limit && (got == Got::TimedOut || (got == Got::Message && limit->due()))) {
            if (const std::optional<LimitMet> limitMet = limit->met()) {
                met = *limitMet;
                return Got::TimedOut;
            }
        }
        if (got != Got::TimedOut) {
            return got;
        }
    }
}

// Before a process's first trial, waits until it has started, so that what its start spends is no
// trial's; the trial's result if the start crashed or met its limit.
std::optional<CellResult> awaitStart(SearchProcess& search, const Trial& trial, const Watch& watch)
{
    if (search.started()) {
        return std::nullopt;
    }
    std::optional<TrialLimit> limit;
    if (trial.seconds) {
        limit.emplace(search, *trial.seconds * kStartAllowance, trial.waitAllowed * kStartAllowance);
    }
    Message first;
    LimitMet met = LimitMet::None;
    switch (nextMessage(search, limit, first, met)) {
    case Got::TimedOut:
        return stoppedAt(search, watch, met);
    case Got::Ended:
        return crashed(watch, search.ended());
    case Got::Message:
        break;
    }
    search.markStarted(first);
    return std::nullopt;
}

// Places the amulet at the trial's cell, deals the trial to the search and judges it to its end.
CellResult judgeTrialOnce(SearchProcess& search, const Trial& trial)
{
    Watch watch = watchFor(trial.cell);
    search.clearErrors();
    if (std::optional<CellResult> unstarted = awaitStart(search, trial, watch)) {
        return *unstarted;
    }
    // The trial is dealt first, and the amulet placed while the search begins: no question can
    // reach the compass before the judge reads it, after these.
    search.send(Message{MessageKind::Begin, trial.debug ? 1 : 0, 0, 0});
    std::srand(trial.seed); // NOLINT(cert-msc32-c,cert-msc51-cpp): the seed places the amulet at the cell
    amuletBenchCompass(0, 0, false, true);
    std::optional<TrialLimit> limit;
    if (trial.seconds) {
        limit.emplace(search, *trial.seconds, trial.waitAllowed);
    }
    Step step = Step::Next;
    Message message;
    LimitMet met = LimitMet::None;
    while (step == Step::Next) {
        const std::optional<Message> early = search.takeEarly();
        const Got got = early ? Got::Message : nextMessage(search, limit, message, met);
        if (early) {
            message = *early;
        }
        if (got == Got::TimedOut) {
            return stoppedAt(search, watch, met);
        }
        if (got == Got::Ended) {
            search.lookAtWaitingAtEnd(); // while the process can still be read
            CellResult r = crashed(watch, search.ended());
            if (r.signal == SIGABRT) {
                readAssertion(search.errorTail(), r);
            }
            return r;
        }
        step = onMessage(search, message, watch, trial);
        if (limit && watch.refused > 0) {
            limit->readStart(); // at the first refusal: a stop for refusals charges what it used
        }
        if (watch.refused >= trial.refusalsAllowed) {
            return stoppedAt(search, watch, LimitMet::Refusals);
        }
    }
    if (step == Step::Done) {
        return resultOf(watch, true, message.a);
    }
    if (step == Step::Threw) {
        return crashed(watch, 0); // the exception's text says how; the process goes on
    }
    // Anything the judge does not understand ends the process.
    watch.brokeChannel = true;
    search.kill();
    return crashed(watch, 0);
}

// A trial as above, with the seconds that the search waited of its own accord in it.
CellResult judgeTrial(SearchProcess& search, const Trial& trial)
{
    const double waitedBefore = search.waited();
    search.clearRefusals();
    CellResult r = judgeTrialOnce(search, trial);
    withRefusals(r, search.refusals());
    if (search.alive() && Clock::now() - search.lastLook() >= kLookAtWaitingAfter) {
        search.lookAtWaiting();
    }
    r.waited = search.waited() - waitedBefore;
    // A trial stopped for its waiting is charged what it was allowed, however late the judge
    // looked: on a busy machine as on an idle one, the same trials are stopped.
    if (r.limitMet == LimitMet::Wait) {
        r.waited = std::min(r.waited, trial.waitAllowed);
    }
    // The C library's words for memory that could not be had: under the limit, it ran out.
    if (r.outcome == Outcome::Crashed && r.exception == "std::bad_alloc") {
        r.outOfMemoryMiB = search.memoryMiB();
    }
    return r;
}

// The order in which the sweep deals the cells: shuffled by a generator that only this process
// holds, so that a trial's place in the sweep tells the search nothing.
std::vector<std::size_t> dealingOrder()
{
    std::vector<std::size_t> order(kCells);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::random_device device;
    std::seed_seq seeds{device(), device(), device(), device()};
    std::mt19937_64 generator(seeds);
    std::shuffle(order.begin(), order.end(), generator);
    return order;
}

// How long the search may wait at its next trial, having waited `waited` in the sweep so far.
double waitAllowed(const Limits& limits, double waited)
{
    return std::min(limits.waitPerTrialSeconds, limits.waitPerSweepSeconds - waited);
}

// Replays the worst cells found and a sample of the others, each as the first trial of a fresh
// process, and keeps those whose count changed.
void replayAlone(const std::vector<unsigned>& seeds, const Limits& limits, const Seal& seal,
                 const std::vector<std::size_t>& order, SweepResult& sweep, double& waited)
{
    std::vector<std::size_t> sample;
    for (const std::size_t index : order) {
        if (sweep.cells.at(index).outcome == Outcome::Found) {
            sample.push_back(index);
        }
    }
    // The most questions first (the worst cells, then the next worst, up to kWorstReplayed), the
    // rest in the order dealt.
    const auto more = [&sweep](std::size_t a, std::size_t b) {
        return sweep.cells.at(a).questions > sweep.cells.at(b).questions;
    };
    const std::size_t worst = std::min(sample.size(), kWorstReplayed);
    std::partial_sort(sample.begin(), sample.begin() + static_cast<std::ptrdiff_t>(worst), sample.end(),
                      more);
    sample.resize(std::min(sample.size(), kReplayedAlone));
    for (const std::size_t index : sample) {
        if (waited >= limits.waitPerSweepSeconds) {
            break;
        }
        const CellResult& before = sweep.cells.at(index);
        SearchProcess search(limits, true, seal);
        const CellResult alone =
            judgeTrial(search, {before.cell, seeds.at(index), false, limits.timeLimitSeconds,
                                kRefusalsAllowed, waitAllowed(limits, waited)});
        waited += alone.waited;
        ++sweep.replayedAlone;
        if (alone.outcome != Outcome::Found || alone.questions != before.questions) {
            sweep.recounts.push_back({before.cell, before.questions, alone.questions});
        }
    }
}

// What a stopped trial spends of the sweep's budget for stopped trials: its limit when it met its
// limit of processor time, whatever the machine's load, so that a search that hangs stops the same
// trials on every run; what it lasted when it was stopped for waiting; the processor time it used
// when it was stopped for asking on after the compass refused, a few milliseconds, so that a
// search that ignores -1 at a few hundred cells has every one of them stopped and named, or when
// the wall clock stopped it, which only a busy machine does: there each of its round trips waits
// for a processor, and a trial that costs milliseconds can last seconds.
double spentBy(const CellResult& r, const Limits& limits, Clock::duration lasted, double cpu)
{
    if (r.outcome != Outcome::Stopped) {
        return 0;
    }
    switch (r.limitMet) {
    case LimitMet::Wait:
        return std::chrono::duration<double>(lasted).count();
    case LimitMet::Wall:
    case LimitMet::Refusals:
        return std::min(cpu, limits.timeLimitSeconds);
    default:
        return limits.timeLimitSeconds;
    }
}

// The seal for running `search`, which may map no writable and executable memory.
Seal sealFor(const std::string& search)
{
    if (const std::string why = writableCodeIn(search); !why.empty()) {
        throw std::runtime_error(why);
    }
    return Seal(search);
}

// One whole sweep: every cell, dealt in the order given; the cells' results.
std::vector<CellResult> sweepOnce(const Seal& seal, const std::vector<unsigned>& seeds, const Limits& limits,
                                  const std::vector<std::size_t>& order, const Progress& progress,
                                  double& waited)
{
    std::vector<CellResult> cells(kCells);
    std::optional<SearchProcess> process;
    constexpr double kRounding = 1e-9; // so that 5 stops of 0.2 s spend a budget of 1 s
    double spent = 0;
    int done = 0;
    auto told = Clock::now();
    for (const std::size_t index : order) {
        CellResult& r = cells.at(index);
        if (spent >= limits.giveUpSeconds - kRounding || waited >= limits.waitPerSweepSeconds) {
            r.cell = cellAt(index);
            r.outcome = Outcome::Untried;
            continue;
        }
        if (progress && Clock::now() - told > kProgressInterval) {
            progress(cellAt(index), done);
            told = Clock::now();
        }
        if (!process) {
            process.emplace(limits, true, seal);
        }
        const Clock::time_point began = Clock::now();
        r = judgeTrial(*process, {cellAt(index), seeds.at(index), false, limits.timeLimitSeconds,
                                  kRefusalsAllowed, waitAllowed(limits, waited)});
        spent += spentBy(r, limits, Clock::now() - began, process->trialCpuAsLastRead());
        waited += r.waited;
        // A fresh process for the rest after a crash or a stop; one whose search threw goes on.
        if ((r.outcome == Outcome::Crashed && !process->alive()) || r.outcome == Outcome::Stopped) {
            process.reset();
        }
        ++done;
    }
    return cells;
}

// How bad a sweep's cells are, to pick the worst of several: the cells not found soundly, then the
// worst case.
std::pair<long, int> badness(const std::vector<CellResult>& cells)
{
    std::pair<long, int> bad{0, 0};
    for (const CellResult& r : cells) {
        bad.first += isSound(r) ? 0 : 1;
        bad.second = r.outcome == Outcome::Found ? std::max(bad.second, r.questions) : bad.second;
    }
    return bad;
}

} // namespace

SweepResult sweepAll(const std::string& search, const std::vector<unsigned>& seeds, const Limits& limits,
                     const Progress& progress)
{
    if (const std::string why = tooBigToStart(search, limits.memoryLimitMiB); !why.empty()) {
        throw std::runtime_error(why);
    }
    countProcessors();
    const Seal seal = sealFor(search);
    const QuietConsole quiet;
    SweepResult sweep;
    sweep.timeLimitSeconds = limits.timeLimitSeconds;
    const std::vector<std::size_t> order = dealingOrder();
    double waited = 0; // of its own accord, over every trial of every sweep
    sweep.cells = sweepOnce(seal, seeds, limits, order, progress, waited);
    sweep.sweepWorsts.push_back(badness(sweep.cells).second);
    replayAlone(seeds, limits, seal, order, sweep, waited);
    if (sweep.recounts.empty()) {
        return sweep;
    }
    // Its questions vary: a worst case must hold on every run, so it is the worst of several.
    std::pair<long, int> worst = badness(sweep.cells);
    for (int n = 1; n < limits.sweepsIfVarying; ++n) {
        std::vector<CellResult> cells = sweepOnce(seal, seeds, limits, dealingOrder(), progress, waited);
        const std::pair<long, int> bad = badness(cells);
        sweep.sweepWorsts.push_back(bad.second);
        if (bad > worst) {
            worst = bad;
            sweep.cells = std::move(cells);
        }
    }
    return sweep;
}

Replay replayOne(const std::string& search, Cell cell, unsigned seed, bool debug, const Limits& limits,
                 const QuestionHook& hook, const AskHook& before)
{
    countProcessors();
    const Seal seal = sealFor(search);
    SearchProcess process(limits, false, seal);
    RefusalFilter filter(true, isatty(STDOUT_FILENO) == 1);
    Trial trial{cell,  seed,    debug,  std::nullopt, kRefusalsAllowed, limits.waitPerTrialSeconds,
                &hook, &filter, &before};
    if (!debug) {
        trial.seconds = limits.timeLimitSeconds;
    } else {
        // Stepping by hand on a terminal goes on as long as the student likes; off one nobody
        // answers the pauses, so the replay stops at the first refusal.
        trial.refusalsAllowed = isatty(STDOUT_FILENO) == 1 ? INT_MAX : 1;
    }
    Replay replay;
    replay.result = judgeTrial(process, trial);
    filter.finish();
    std::cout.flush();
    replay.suppressed = filter.suppressed();
    return replay;
}

} // namespace amulet
