// The channel between the judge and the sealed search: a mailbox in memory that the two processes
// share, one slot each way. The judge deals a trial, the search asks questions and the judge
// answers each, until the search says what findAmulet returned. Nothing else crosses: the hidden
// cell, the order of the cells and every count stay in the judge's own memory, and the judge
// copies each message out of the mailbox once before it looks at it.
//
// A reader spins while spinning pays, then sleeps on a futex until the writer wakes it: a question
// and its answer cost well under a microsecond when both sides run on processors of their own,
// where a pipe's wake-up on another processor costs tens; on one processor, or when the other side
// waits its turn for one, a spin only delays it, and the reader sleeps at once.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>

namespace amulet {

// The descriptor on which the search's process finds the mailbox (a memory file) to map.
constexpr int kChannelFd = 3;

enum class MessageKind : std::int32_t {
    // judge -> search
    Begin = 1,  // a trial has begun: a = debug
    Answer = 2, // the compass's answer: a = the direction code
    // search -> judge
    Ask = 11,       // compass(a, b, c & 1, c & 2)
    Returned = 12,  // findAmulet returned a
    Exception = 13, // an exception is ending the process: the first a bytes of the mailbox's text
    Threw = 15,     // findAmulet threw, and the trial is over: a bytes of text, as for Exception
    Ready = 16,     // the process has started: its constructors have run, and main waits for a trial
};

struct Message {
    MessageKind kind{};
    std::int32_t a = 0;
    std::int32_t b = 0;
    std::int32_t c = 0;
};

// Flags of an Ask message.
constexpr std::int32_t kAskDebug = 1;
constexpr std::int32_t kAskReset = 2;

// The longest exception text that crosses.
constexpr std::int32_t kMaxExceptionBytes = 160;

// The processors that this process may use, as countProcessors (below) counted them; 0 if not.
unsigned processorsCounted();

// One direction: the message, and a count of the messages posted, on which the reader sleeps. The
// two sides take turns: a message is answered before the next is posted.
struct alignas(64) Slot {
    std::atomic<std::uint32_t> posted{0};
    std::atomic<std::uint32_t> sleeping{0}; // the reader is, or is about to be, asleep
    Message message;
    // The processors that the judge may use, and the search with it, for the search's pacing:
    // written as the judge makes the mailbox, before the search starts.
    std::uint32_t processors = processorsCounted();
};

struct Mailbox {
    Slot toJudge;
    Slot toSearch;
    std::array<char, kMaxExceptionBytes> text{};
};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free, "the mailbox needs address-free atomics");

// Puts a message in the slot and wakes its reader if it sleeps. Only atomics and a futex call, so
// that a signal handler may post.
void post(Slot& slot, const Message& message);

// Waits until the slot's count of posted messages is no longer `seen`, copies the message out and
// sets `seen` to the count. Gives up, returning false, at the deadline if there is one, or once
// `stop` (if given) is set and the slot woken.
bool await(Slot& slot, std::uint32_t& seen, Message& message,
           const std::chrono::steady_clock::time_point* deadline = nullptr,
           const std::atomic<bool>* stop = nullptr);

// Wakes whoever sleeps on the slot, to look at `stop`.
void wake(Slot& slot);

// Counts the processors that this process may use (its affinity, so that `taskset -c 0` counts as
// one), by which its waits pace themselves: with one, a wait never spins, and yields to the other
// side a few times before it sleeps. Not for the sealed search, whose seal forbids the look-up: it
// reads the judge's count in the slot.
void countProcessors();

} // namespace amulet
