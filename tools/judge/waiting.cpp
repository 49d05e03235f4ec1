// The scheduler's counts, read from /proc, and the search's waiting made of them.
#include "judge/waiting.h"

#include <array>
#include <cstdlib>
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

ScheduleFile::ScheduleFile(pid_t pid, bool threadOfThisProcess)
{
    const std::string path = pid == 0              ? std::string("/proc/thread-self/schedstat")
                             : threadOfThisProcess ? "/proc/self/task/" + std::to_string(pid) + "/schedstat"
                                                   : "/proc/" + std::to_string(pid) + "/schedstat";
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

ScheduleFile::~ScheduleFile()
{
    if (fd_ >= 0) {
        close(fd_);
    }
}

bool ScheduleFile::read(Schedule& schedule) const
{
    constexpr std::size_t kLongest = 96;
    std::array<char, kLongest> text{};
    const ssize_t n = fd_ < 0 ? -1 : pread(fd_, text.data(), text.size() - 1, 0);
    return n > 0 && parseSchedule(std::string(text.data(), static_cast<std::size_t>(n)), schedule);
}

WaitMeter::WaitMeter(pid_t search) : search_(search), judge_(0), at_(std::chrono::steady_clock::now())
{
    counting_ = search_.read(searchAt_) && judge_.read(judgeAt_);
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
    if (!counting_ || !search_.read(search) || !judge_.read(judge) ||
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
    waited_ += left > 0 ? left : 0;
    at_ = now;
    searchAt_ = search;
    judgeAt_ = judge;
    watcherAt_ = watcher;
}

} // namespace amulet
