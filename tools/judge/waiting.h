// How long a process waited of its own accord: the wall clock's time less its time on a processor
// and its time runnable but waiting for one, as the kernel counts them in /proc/.../schedstat. A
// busy machine adds to the time waiting for a processor, never to this remainder, so a search that
// sleeps, blocks or stops itself is told apart from one that gets no processor.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>

namespace amulet {

// One thread's or process's times as the scheduler counts them, in seconds.
struct Schedule {
    double onProcessor = 0; // running
    double runnable = 0;    // ready to run, waiting for a processor
};

// A file of /proc, kept open so that a look costs one read.
class ProcFile {
public:
    explicit ProcFile(const std::string& path);
    ~ProcFile();
    ProcFile(const ProcFile&) = delete;
    ProcFile& operator=(const ProcFile&) = delete;

    [[nodiscard]] bool open() const { return fd_ >= 0; }
    // Its text now; "" when it cannot be read (the process is gone).
    [[nodiscard]] std::string read() const;

private:
    int fd_ = -1;
};

// The schedstat file of a process (or of the calling thread, for pid 0; or of a thread of this
// process, by its id); a look fails once the process is gone or where the kernel does not count.
class ScheduleFile {
public:
    explicit ScheduleFile(pid_t pid, bool threadOfThisProcess = false);

    [[nodiscard]] bool open() const { return file_.open(); }
    // The times now; false when they cannot be read.
    bool read(Schedule& schedule) const;

private:
    ProcFile file_;
};

// Reads "ON RUNNABLE SLICES" as the kernel writes it, in nanoseconds; false when it is not that.
bool parseSchedule(const std::string& text, Schedule& schedule);

// Whether a process's /proc/PID/stat says that it is runnable: on a processor or waiting for one.
bool runnableIn(const std::string& stat);

// The search's waiting, added up look by look. Between two looks, the search waited for the wall
// clock's time less its own time on and waiting for a processor; and when the judge answered it
// meanwhile, less the judge's own time too (on and waiting for a processor), for the search waited
// on the judge then; and always less the time of the judge's thread that watches the search
// (which wakes only for the search: to see it end, say). What is left is added once a look finds
// the search not runnable (asleep, blocked, stopped or ended), never less than nothing: the kernel
// counts a runnable task's latest wait for a processor only once it runs again, so a look at a
// runnable search finds time not yet counted, which the next look finds counted; until then, what
// is left is carried from look to look.
class WaitMeter {
public:
    explicit WaitMeter(pid_t search);
    WaitMeter(const WaitMeter&) = delete;
    WaitMeter& operator=(const WaitMeter&) = delete;

    // Counts the time of the judge's thread `thread` since it stood at `since`, against the
    // search's waiting.
    void alsoCount(pid_t thread, const Schedule& since);
    // Looks now. `answered`: the judge posted the search a message since the last look. `allowed`:
    // time of the interval that is not waiting, whatever it was (a process's end, which the kernel
    // may take milliseconds to tell).
    void look(bool answered, double allowed = 0);
    // The waiting added up so far, in seconds; 0 where the kernel does not count.
    [[nodiscard]] double waited() const { return waited_; }
    // When the meter last looked.
    [[nodiscard]] std::chrono::steady_clock::time_point lastLook() const { return at_; }

private:
    ScheduleFile search_;
    ProcFile searchState_;
    ScheduleFile judge_; // this thread: the judge's, which answers the search
    std::optional<ScheduleFile> watcher_;
    bool counting_ = false;
    std::chrono::steady_clock::time_point at_;
    Schedule searchAt_;
    Schedule judgeAt_;
    Schedule watcherAt_;
    double carried_ = 0; // what is left since the search was last seen not runnable
    double waited_ = 0;
};

} // namespace amulet
