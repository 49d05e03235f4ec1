// The sweep is a parent that never runs the search and children that do. A child runs the
// remaining cells one after the other and writes each trial's watch into memory shared with the
// parent; the parent polls it, stops a trial that outlives the time limit by killing the child's
// process group, and when a child dies in the middle of a trial, records that cell as crashed and
// starts a fresh child at the next cell.
#include "judge/sweep.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <iostream>
#include <memory>
#include <new>
#include <poll.h>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "judge/slot.h"

#if defined(__SANITIZE_ADDRESS__)
#define AMULET_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define AMULET_SANITIZED 1
#endif
#endif

namespace amulet {

namespace {

// How often the parent looks at a running child.
constexpr auto kPollInterval = std::chrono::milliseconds(5);
// How often, at most, progress is told.
constexpr auto kProgressInterval = std::chrono::milliseconds(100);

// One cell's trial, as the child leaves it for the parent.
struct Slot {
    Watch watch;
    std::atomic<bool> done{false};
    std::atomic<bool> returned{false};
    std::atomic<int> reported{0};
};

// All that the parent and its children share: which trial runs, since when, and every slot.
struct Shared {
    std::atomic<int> current{-1};
    std::atomic<long long> startedNs{0};
    std::atomic<bool> finished{false};
    std::array<Slot, kCells> slots;
};

long long nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Memory shared with the children, unmapped when it goes out of scope.
class SharedMemory {
public:
    SharedMemory()
    {
        void* const memory =
            mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) {
            throw std::runtime_error("cannot map memory to share with the search's process");
        }
        shared_ = new (memory) Shared;
    }
    ~SharedMemory()
    {
        shared_->~Shared();
        munmap(shared_, sizeof(Shared));
    }
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;
    Shared& operator*() const { return *shared_; }
    Shared* operator->() const { return shared_; }

private:
    Shared* shared_;
};

// Keeps an exception that escapes by way of std::terminate, then aborts as terminate would.
[[noreturn]] void terminateNoting()
{
    if (const std::exception_ptr escaped = std::current_exception()) {
        try {
            std::rethrow_exception(escaped);
        } catch (const std::exception& e) {
            noteException(e.what());
        } catch (...) {
            noteException("an exception that is not a std::exception");
        }
    }
    std::abort();
}

// In a new child: its own process group, death with the parent, no core files, bounded memory.
void confineChild(pid_t parent, const Limits& limits, bool quiet)
{
    static_cast<void>(setpgid(0, 0));
    static_cast<void>(prctl(PR_SET_PDEATHSIG, SIGKILL));
    if (getppid() != parent) {
        _exit(EXIT_FAILURE);
    }
    const rlimit noCore{0, 0};
    static_cast<void>(setrlimit(RLIMIT_CORE, &noCore));
#ifndef AMULET_SANITIZED // the sanitizers reserve far more address space than they use
    if (limits.memoryLimitMiB > 0) {
        const auto bytes = static_cast<rlim_t>(limits.memoryLimitMiB) * 1024 * 1024;
        const rlimit memory{bytes, bytes};
        static_cast<void>(setrlimit(RLIMIT_AS, &memory));
    }
#else
    static_cast<void>(limits);
    // The sanitizers turn a crash into a report and an abort; the search's crash is told as it is.
    for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
        static_cast<void>(std::signal(signal, SIG_DFL));
    }
#endif
    if (quiet) {
        const int null = open("/dev/null", O_RDWR);
        for (int fd = 0; fd <= 2 && null >= 0; ++fd) {
            static_cast<void>(dup2(null, fd));
        }
    }
    std::set_terminate(terminateNoting);
}

// Runs the search at one cell in this process, its trial kept in the slot.
void runTrial(Slot& slot, Cell cell, unsigned seed, bool debug, QuestionHook hook)
{
    beginTrial(slot.watch, cell, seed, std::move(hook));
    try {
        slot.reported = findAmulet(0, kGridSize - 1, 0, kGridSize - 1, 0, debug);
        slot.returned = true;
    } catch (const std::exception& e) {
        noteException(e.what());
    } catch (...) {
        noteException("an exception that is not a std::exception");
    }
    std::cout.flush();
    slot.done = true;
}

// The child's work: every cell from `first` on, then a clean exit.
[[noreturn]] void runCells(Shared& shared, const std::vector<unsigned>& seeds, std::size_t first)
{
    for (std::size_t i = first; i < kCells; ++i) {
        shared.startedNs = nowNs();
        shared.current = static_cast<int>(i);
        runTrial(shared.slots.at(i), cellAt(i), seeds.at(i), false, {});
        shared.current = -1;
    }
    shared.finished = true;
    _exit(EXIT_SUCCESS);
}

// Starts a child that runs `work`; the parent's buffered output is flushed first so that it is
// not written twice.
template <typename Work>
pid_t startChild(const Limits& limits, bool quiet, Work work)
{
    std::cout.flush();
    std::cerr.flush();
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error("cannot start a process for the search");
    }
    if (pid == 0) {
        confineChild(parent, limits, quiet);
        work();
    }
    static_cast<void>(setpgid(pid, pid)); // also here, so the group exists before any kill
    return pid;
}

// How a child ended.
struct Ending {
    bool stopped = false; // killed by us at the time limit
    int status = 0;       // from waitpid
};

// Sleeps until the child ends or a poll interval has passed, whichever comes first.
class ChildWaiter {
public:
    explicit ChildWaiter(pid_t pid) : fd_(static_cast<int>(syscall(SYS_pidfd_open, pid, 0))) {}
    ~ChildWaiter()
    {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    ChildWaiter(const ChildWaiter&) = delete;
    ChildWaiter& operator=(const ChildWaiter&) = delete;
    void pause() const
    {
        if (fd_ < 0) { // a kernel without pidfd: plain sleep
            std::this_thread::sleep_for(kPollInterval);
            return;
        }
        pollfd child{fd_, POLLIN, 0};
        static_cast<void>(poll(&child, 1, static_cast<int>(kPollInterval.count())));
    }

private:
    int fd_;
};

// Waits for the child, stopping it once the trial it is on has run longer than the limit
// (`limitNs` <= 0: no limit); tells progress on the way.
Ending await(pid_t pid, const Shared& shared, long long limitNs, const Progress& progress)
{
    Ending ending;
    const ChildWaiter waiter(pid);
    auto told = std::chrono::steady_clock::now();
    while (true) {
        const pid_t ended = waitpid(pid, &ending.status, WNOHANG);
        if (ended == pid || (ended < 0 && errno != EINTR)) {
            break;
        }
        const int current = shared.current;
        const long long started = shared.startedNs;
        if (limitNs > 0 && current >= 0 && current == shared.current && nowNs() - started > limitNs) {
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
            while (waitpid(pid, &ending.status, 0) < 0 && errno == EINTR) {
            }
            ending.stopped = true;
            break;
        }
        if (progress && current >= 0 && std::chrono::steady_clock::now() - told > kProgressInterval) {
            progress(cellAt(static_cast<std::size_t>(current)), current);
            told = std::chrono::steady_clock::now();
        }
        waiter.pause();
    }
    kill(-pid, SIGKILL); // whatever the search started in the group goes with it
    return ending;
}

// What became of the trial at `index` that the child did not finish.
CellResult interrupted(const Slot& slot, const Ending& ending)
{
    CellResult r = resultOf(slot.watch, false, 0);
    if (ending.stopped) {
        r.outcome = Outcome::Stopped;
        r.exception.clear();
    } else if (WIFSIGNALED(ending.status)) {
        r.signal = WTERMSIG(ending.status);
    } else if (WIFEXITED(ending.status)) {
        r.exitStatus = WEXITSTATUS(ending.status);
    }
    return r;
}

long long limitInNs(double seconds)
{
    return static_cast<long long>(seconds * 1e9);
}

} // namespace

SweepResult sweepAll(const std::vector<unsigned>& seeds, const Limits& limits, const Progress& progress)
{
    const SharedMemory shared;
    SweepResult sweep;
    sweep.timeLimitSeconds = limits.timeLimitSeconds;
    sweep.cells.resize(kCells);
    std::size_t next = 0;
    int stopped = 0;
    while (next < kCells && stopped < limits.stoppedBeforeGivingUp) {
        shared->current = -1;
        shared->finished = false;
        const std::size_t first = next;
        const pid_t pid = startChild(limits, true, [&] { runCells(*shared, seeds, first); });
        const Ending ending = await(pid, *shared, limitInNs(limits.timeLimitSeconds), progress);
        for (; next < kCells && shared->slots.at(next).done; ++next) {
            const Slot& slot = shared->slots.at(next);
            sweep.cells.at(next) = resultOf(slot.watch, slot.returned, slot.reported);
        }
        if (next < kCells && !shared->finished) {
            // The child ended in the middle of this trial, or before it could begin one.
            CellResult r = interrupted(shared->slots.at(next), ending);
            r.cell = cellAt(next);
            stopped += r.outcome == Outcome::Stopped ? 1 : 0;
            sweep.cells.at(next++) = r;
        }
    }
    for (; next < kCells; ++next) {
        sweep.cells.at(next).cell = cellAt(next);
        sweep.cells.at(next).outcome = Outcome::Untried;
    }
    return sweep;
}

CellResult replayOne(Cell cell, unsigned seed, bool debug, const Limits& limits, const QuestionHook& hook,
                     const std::function<void()>& afterwards)
{
    const SharedMemory shared;
    const std::size_t index = indexOf(cell);
    const pid_t pid = startChild(limits, false, [&] {
        shared->startedNs = nowNs();
        shared->current = static_cast<int>(index);
        runTrial(shared->slots.at(index), cell, seed, debug, hook);
        if (afterwards && shared->slots.at(index).returned) {
            afterwards();
        }
        std::cout.flush();
        shared->finished = true;
        _exit(EXIT_SUCCESS);
    });
    const Ending ending = await(pid, *shared, debug ? 0 : limitInNs(limits.timeLimitSeconds), {});
    const Slot& slot = shared->slots.at(index);
    CellResult r = slot.done && shared->finished ? resultOf(slot.watch, slot.returned, slot.reported)
                                                 : interrupted(slot, ending);
    r.cell = cell;
    return r;
}

} // namespace amulet
