// The mailbox's two calls: a post is a store and, when the reader sleeps, a futex wake; a wait
// spins only while spinning pays and otherwise sleeps on the futex at once. Each thread learns
// from its own waits, apart for those after a post that woke the other side (whose answer comes
// only once it is awake) and the others: while few recent spins of a kind saw the message, that
// kind is tried again only now and then, less often each time that the try misses. A process that
// may use one processor never spins, for its peer cannot run until it stops: it yields to it.
#include "judge/channel.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <ctime>
#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace amulet {

namespace {

// How long a wait spins, in looks at the slot (tens of nanoseconds each). After a post that found
// the other side awake: about ten microseconds, several times what an answer takes when both
// sides run. After a post that had to wake it: about sixty, to cover its wake-up as well, so that
// both sides are soon awake again rather than each waking the other for every message.
constexpr std::uint32_t kSpins = 400;
constexpr std::uint32_t kSpinsAfterWaking = 2000;
// How often recent spins of a kind saw the message, in 256ths, and the least at which spinning
// goes on: a spin that misses costs its length, one that sees the message saves a sleep and a wake.
constexpr std::uint32_t kWhole = 256;
constexpr std::uint32_t kWorthSpinning = kWhole / 4;
// A kind of spin that has stopped paying is tried once more after this many waits, and after twice
// as many each time that the try misses, up to the longest gap.
constexpr std::uint32_t kFirstTryGap = 16;
constexpr std::uint32_t kLongestTryGap = 4096;
// How many times a wait on one processor yields to its peer, which runs meanwhile, before it
// sleeps: a yield is half the cost of a sleep and a wake there.
constexpr int kYields = 4;
// The longest sleep of a reader that watches for a stop, in nanoseconds.
constexpr long kSliceNs = 1000000;

// How one kind of this thread's spins pays, learnt from the spins before.
struct Pacing {
    std::uint32_t hits = kWhole;      // how often recent spins saw the message, in 256ths
    std::uint32_t gap = kFirstTryGap; // waits between tries while spinning does not pay
    std::uint32_t sinceTry = 0;
};
thread_local Pacing afterAwake;       // waits after a post that found the other side awake
thread_local Pacing afterWaking;      // waits after a post that woke it
thread_local bool wokeReader = false; // this thread's last post woke the other side

// The processors this process may use, once counted; 0 while not.
std::atomic<unsigned> processorsAllowed{0};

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

// The processors that the two sides may use: as counted in this process, or else (in the search's
// process, which cannot count them) as the judge counted them for the slot.
unsigned processorsOf(const Slot& slot)
{
    const unsigned counted = processorsAllowed.load(std::memory_order_relaxed);
    return counted != 0 ? counted : slot.processors;
}

// Whether this wait spins: not on one processor, nor while recent spins of its kind missed but
// for a try now and then.
bool spinsThisTime(Pacing& pacing, bool alone)
{
    if (alone) {
        return false;
    }
    if (pacing.hits >= kWorthSpinning) {
        return true;
    }
    if (++pacing.sinceTry < pacing.gap) {
        return false;
    }
    pacing.sinceTry = 0;
    return true;
}

// Learns from a spin that saw the message or missed it. A try that sees it restores full trust.
void learn(Pacing& pacing, bool seen)
{
    const bool wasTry = pacing.hits < kWorthSpinning;
    pacing.hits = wasTry && seen ? kWhole : pacing.hits - pacing.hits / 8 + (seen ? kWhole / 8 : 0);
    if (seen) {
        pacing.gap = kFirstTryGap;
    } else if (wasTry) {
        pacing.gap = std::min(kLongestTryGap, pacing.gap * 2);
    }
}

// Spins while this thread's pacing allows, or on one processor yields to the peer a few times;
// true once the slot holds a new message.
bool spinFor(const Slot& slot, std::uint32_t seen)
{
    const bool alone = processorsOf(slot) == 1;
    Pacing& pacing = wokeReader ? afterWaking : afterAwake;
    const std::uint32_t budget = wokeReader ? kSpinsAfterWaking : kSpins;
    bool got = slot.posted.load(std::memory_order_acquire) != seen;
    if (!got && spinsThisTime(pacing, alone)) {
        for (std::uint32_t looks = 0; !got && looks < budget; ++looks) {
            relax();
            got = slot.posted.load(std::memory_order_acquire) != seen;
        }
        learn(pacing, got);
    }
    for (int yields = 0; alone && !got && yields < kYields; ++yields) {
        sched_yield();
        got = slot.posted.load(std::memory_order_acquire) != seen;
    }
    return got;
}

} // namespace

unsigned processorsCounted()
{
    return processorsAllowed.load(std::memory_order_relaxed);
}

void countProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    const int count = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
    processorsAllowed.store(count > 0 ? static_cast<unsigned>(count) : 0U, std::memory_order_relaxed);
}

void post(Slot& slot, const Message& message)
{
    std::memcpy(&slot.message, &message, sizeof message);
    slot.posted.fetch_add(1, std::memory_order_seq_cst);
    wokeReader = slot.sleeping.load(std::memory_order_seq_cst) != 0;
    if (wokeReader) {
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
    bool got = spinFor(slot, seen);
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
