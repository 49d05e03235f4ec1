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

ScheduleFile::ScheduleFile(pid_t pid)
{
    const std::string path =
        pid == 0 ? std::string("/proc/thread-self/schedstat") : "/proc/" + std::to_string(pid) + "/schedstat";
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

void WaitMeter::look(bool answered)
{
    const auto now = std::chrono::steady_clock::now();
    Schedule search;
    Schedule judge;
    if (!counting_ || !search_.read(search) || !judge_.read(judge)) {
        at_ = now;
        return;
    }
    double left = std::chrono::duration<double>(now - at_).count() -
                  (search.onProcessor - searchAt_.onProcessor) - (search.runnable - searchAt_.runnable);
    if (answered) {
        left -= (judge.onProcessor - judgeAt_.onProcessor) + (judge.runnable - judgeAt_.runnable);
    }
    waited_ += left > 0 ? left : 0;
    at_ = now;
    searchAt_ = search;
    judgeAt_ = judge;
}

} // namespace amulet
