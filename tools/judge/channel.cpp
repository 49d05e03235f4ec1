// The mailbox's two calls: a post is a store and, when the reader sleeps, a futex wake; a wait
// spins a little and then sleeps on the futex, so that neither side is woken by the scheduler
// for a question that the other answers within a microsecond.
#include "judge/channel.h"

#include <climits>
#include <cstring>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace amulet {

namespace {

// How many times a reader looks before it sleeps: a few microseconds, as long as an answer takes
// when the other side runs, and no longer, so that a busy machine loses little to spinning.
constexpr int kSpins = 600;
// The longest sleep of a reader that watches for a stop, in nanoseconds.
constexpr long kSliceNs = 1000000;

void futexWake(std::atomic<std::uint32_t>& word)
{
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE, INT_MAX, nullptr, nullptr,
            0); // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast): the futex is the atomic's word
}

// Sleeps while the word holds `value`, at most `timeout` (none: until woken).
void futexWait(std::atomic<std::uint32_t>& word, std::uint32_t value, const timespec* timeout)
{
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT, value, timeout, nullptr,
            0); // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast): the futex is the atomic's word
}

void relax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// The time left until the deadline, or false when none is left.
bool timeLeft(const std::chrono::steady_clock::time_point& deadline, timespec& left)
{
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - std::chrono::steady_clock::now());
    if (ns.count() <= 0) {
        return false;
    }
    constexpr long long kPerSecond = 1000000000;
    left.tv_sec = static_cast<time_t>(ns.count() / kPerSecond);
    left.tv_nsec = static_cast<long>(ns.count() % kPerSecond);
    return true;
}

} // namespace

void post(Slot& slot, const Message& message)
{
    std::memcpy(&slot.message, &message, sizeof message);
    slot.posted.fetch_add(1, std::memory_order_seq_cst);
    if (slot.sleeping.load(std::memory_order_seq_cst) != 0) {
        futexWake(slot.posted);
    }
}

void wake(Slot& slot)
{
    futexWake(slot.posted);
}

bool await(Slot& slot, std::uint32_t& seen, Message& message,
           const std::chrono::steady_clock::time_point* deadline, const std::atomic<bool>* stop)
{
    const auto arrived = [&] { return slot.posted.load(std::memory_order_acquire) != seen; };
    const auto stopped = [&] { return stop != nullptr && stop->load(std::memory_order_acquire); };
    bool got = false;
    for (int spin = 0; spin < kSpins && !(got = arrived()); ++spin) {
        relax();
    }
    if (!got) {
        slot.sleeping.store(1, std::memory_order_seq_cst);
        while (!(got = arrived()) && !stopped()) {
            timespec left{};
            if (deadline != nullptr && !timeLeft(*deadline, left)) {
                break;
            }
            // With a stop to watch, never sleep longer than a slice: a wake that comes between the
            // look at `stop` and the sleep is not lost for longer than that.
            if (stop != nullptr && (deadline == nullptr || left.tv_sec > 0 || left.tv_nsec > kSliceNs)) {
                left = {0, kSliceNs};
            }
            futexWait(slot.posted, seen, deadline != nullptr || stop != nullptr ? &left : nullptr);
        }
        slot.sleeping.store(0, std::memory_order_relaxed);
    }
    if (got) {
        seen = slot.posted.load(std::memory_order_acquire);
        std::memcpy(&message, &slot.message, sizeof message); // once: the writer may go on writing
    }
    return got;
}

} // namespace amulet
