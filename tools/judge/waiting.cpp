// The scheduler's counts, read from /proc, and the search's waiting made of them.
#include "judge/waiting.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace amulet {

namespace {

constexpr double kPerSecond = 1e9;

} // namespace

bool parseSchedule(const std::string& text, Schedule& schedule)
{
    const char* at = text.c_str();
    char* end = nullptr;
    const unsigned long long running = std::strtoull(at, &end, 10);
    if (end == at) {
        return false;
    }
    at = end;
    const unsigned long long waiting = std::strtoull(at, &end, 10);
    if (end == at) {
        return false;
    }
    schedule.onProcessor = static_cast<double>(running) / kPerSecond;
    schedule.runnable = static_cast<double>(waiting) / kPerSecond;
    return true;
}

ProcFile::ProcFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}

ProcFile::~ProcFile()
{
    if (fd_ >= 0) {
        close(fd_);
    }
}

std::string ProcFile::read() const
{
    constexpr std::size_t kLongest = 1024; // a stat line is a few hundred bytes
    std::array<char, kLongest> text{};
    const ssize_t n = fd_ < 0 ? -1 : pread(fd_, text.data(), text.size() - 1, 0);
    return n > 0 ? std::string(text.data(), static_cast<std::size_t>(n)) : std::string();
}

ScheduleFile::ScheduleFile(pid_t pid, bool threadOfThisProcess)
    : file_(pid == 0              ? std::string("/proc/thread-self/schedstat")
            : threadOfThisProcess ? "/proc/self/task/" + std::to_string(pid) + "/schedstat"
                                  : "/proc/" + std::to_string(pid) + "/schedstat")
{
}

bool ScheduleFile::read(Schedule& schedule) const
{
    const std::string text = file_.read();
    return !text.empty() && parseSchedule(text, schedule);
}

bool runnableIn(const std::string& stat)
{
    // "PID (COMMAND) STATE ...", where the command may itself hold parentheses.
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'R';
}

namespace {

// This thread's schedule, its time on a processor to the nanosecond: schedstat counts the time of
// a thread that is running only now and then, and this one is running as it looks.
bool readOwn(const ScheduleFile& file, Schedule& schedule)
{
    timespec now{};
    if (!file.read(schedule) || clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0) {
        return false;
    }
    schedule.onProcessor = static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / kPerSecond;
    return true;
}

} // namespace

WaitMeter::WaitMeter(pid_t search)
    : search_(search), searchState_("/proc/" + std::to_string(search) + "/stat"), judge_(0),
      at_(std::chrono::steady_clock::now())
{
    counting_ = search_.read(searchAt_) && readOwn(judge_, judgeAt_);
}

void WaitMeter::alsoCount(pid_t thread, const Schedule& since)
{
    watcher_.emplace(thread, true);
    watcherAt_ = since;
    if (!watcher_->open()) {
        watcher_.reset();
    }
}

namespace {

// The time between two of a thread's or a process's schedules: on and waiting for a processor.
double busyBetween(const Schedule& from, const Schedule& to)
{
    return (to.onProcessor - from.onProcessor) + (to.runnable - from.runnable);
}

} // namespace

void WaitMeter::look(bool answered, double allowed)
{
    const auto now = std::chrono::steady_clock::now();
    Schedule search;
    Schedule judge;
    Schedule watcher = watcherAt_;
    const std::string state = searchState_.read();
    if (!counting_ || state.empty() || !search_.read(search) || !readOwn(judge_, judge) ||
        (watcher_ && !watcher_->read(watcher))) {
        at_ = now;
        return;
    }
    double left = std::chrono::duration<double>(now - at_).count() - busyBetween(searchAt_, search) -
                  busyBetween(watcherAt_, watcher);
    if (answered) {
        left -= busyBetween(judgeAt_, judge);
    }
    left -= allowed;
    carried_ = std::max(0.0, carried_ + left);
    if (!runnableIn(state)) {
        waited_ += carried_;
        carried_ = 0;
    }
    at_ = now;
    searchAt_ = search;
    judgeAt_ = judge;
    watcherAt_ = watcher;
}

} // namespace amulet
