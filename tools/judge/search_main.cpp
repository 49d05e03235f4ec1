// The search's process: the program that runs findAmulet, and nothing else. It holds no hidden
// cell, no order of the cells and no count: each trial is dealt by the judge through the mailbox,
// and `compass` here is a stub that posts the question to the judge and returns its answer. The
// judge seals it before exec (judge/seal.h); here a refused call is failed as a machine without
// that resource would fail it, or ends the trial (judge/refusal.h). It is linked into the search's
// program as object files, so that a search that defines any name of it fails to link.
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <linux/audit.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include "judge/channel.h"
#include "judge/grid.h"
#include "judge/refusal.h"
#include "judge/slot.h"

namespace {

using namespace amulet;

// Every trial's rand starts here, so that a search that draws from it gets the same count at a
// cell on every run.
constexpr unsigned kSearchSeed = 1;
// The x32 calls' bit in a call's number.
constexpr long kX32Bit = 0x40000000;
// The si_code of a SIGSYS that the seal raised (SYS_SECCOMP, which not every C library names).
constexpr int kSealTrapped = 1;

// Standard output's buffer, given before the seal so that stdio never has to look for one.
std::array<char, 1 << 14> outputBuffer{};

// rand's state as srand(kSearchSeed) leaves it, made once, and two states to play in: each trial
// starts from a copy in the one not in use (setstate notes where the other stood), which costs a
// copy where srand costs some 340 steps of the generator. 128 bytes is the size of the C library's
// own state, so that the draws are srand's.
using RandState = std::array<char, 128>;
alignas(std::int32_t) RandState seededRand{};
alignas(std::int32_t) std::array<RandState, 2> trialRand{};
std::size_t randInUse = 0;

// The mailbox shared with the judge, and how many of the judge's messages have been read.
Mailbox* mailbox = nullptr;
std::uint32_t fromJudge = 0;

// The flags of a clone3 call, from its arguments' first field; 0 when they cannot be there.
unsigned long long clone3Flags(const greg_t* registers)
{
    const auto* const arguments = reinterpret_cast<const unsigned long long*>( // NOLINT: the call's argument
        registers[REG_RDI]);
    return arguments != nullptr && registers[REG_RSI] >= static_cast<greg_t>(sizeof *arguments) ? *arguments
                                                                                                : 0;
}

// Whether the path argument of a call that looks at a file, its second, is "": a look at a descriptor.
bool emptyPath(const greg_t* registers)
{
    const auto* const path = reinterpret_cast<const char*>(registers[REG_RSI]); // NOLINT: the call's argument
    return path != nullptr && *path == '\0';
}

// How the call that trapped is refused: only calls of this architecture can be failed.
Refusal refusalHere(const siginfo_t& info, const greg_t* registers)
{
    const long call = info.si_syscall;
    if (info.si_arch != AUDIT_ARCH_X86_64 || (call & kX32Bit) != 0) {
        return {};
    }
    const unsigned long long flags = call == SYS_clone ? static_cast<unsigned long long>(registers[REG_RDI])
                                     : call == SYS_clone3 ? clone3Flags(registers)
                                                          : 0;
    return refusalOf(call, flags, (call == SYS_newfstatat || call == SYS_statx) && emptyPath(registers));
}

// The signal mask as rt_sigprocmask(how, set, old, size) would leave it, made in the mask that
// the handler restores on its return, with SIGSYS never blocked: the seal's trap must always
// reach the handler, where a blocked SIGSYS would kill the process instead.
long changeMask(greg_t* registers, ucontext_t& context)
{
    constexpr greg_t kKernelMaskBytes = 8;
    if (registers[REG_R10] != kKernelMaskBytes) {
        return -EINVAL;
    }
    unsigned long long mask = 0;
    std::memcpy(&mask, &context.uc_sigmask, sizeof mask);
    const auto* const set = reinterpret_cast<const unsigned long long*>(registers[REG_RSI]); // NOLINT
    auto* const old = reinterpret_cast<unsigned long long*>(registers[REG_RDX]);             // NOLINT
    const unsigned long long wanted = set != nullptr ? *set : 0;
    if (old != nullptr) {
        *old = mask;
    }
    if (set != nullptr) {
        switch (registers[REG_RDI]) {
        case SIG_BLOCK:
            mask |= wanted;
            break;
        case SIG_UNBLOCK:
            mask &= ~wanted;
            break;
        case SIG_SETMASK:
            mask = wanted;
            break;
        default:
            return -EINVAL;
        }
    }
    const auto bit = [](int signal) { return 1ULL << static_cast<unsigned>(signal - 1); };
    mask &= ~(bit(SIGKILL) | bit(SIGSTOP) | bit(SIGSYS));
    std::memcpy(&context.uc_sigmask, &mask, sizeof mask);
    return 0;
}

// The seal refused a system call: fail it, noting what was refused, or tell the judge and end
// here. A SIGSYS that the seal did not raise is not a refusal, and changes nothing.
void onRefused(int /*signal*/, siginfo_t* info, void* context)
{
    if (info->si_code != kSealTrapped) {
        return;
    }
    ucontext_t& interrupted = *static_cast<ucontext_t*>(context);
    greg_t* const registers = interrupted.uc_mcontext.gregs;
    if (info->si_syscall == SYS_rt_sigprocmask && info->si_arch == AUDIT_ARCH_X86_64) {
        registers[REG_RAX] = changeMask(registers, interrupted);
        return;
    }
    const Refusal refusal = refusalHere(*info, registers);
    const auto kind = static_cast<std::int32_t>(refusal.kind);
    if (refusal.ends) {
        post(mailbox->toJudge, Message{MessageKind::Refused, info->si_syscall, kind, 0});
        _exit(EXIT_FAILURE);
    }
    if (refusal.kind != RefusalKind::None) {
        mailbox->refusedKind.store(kind);
        mailbox->refusedCall.store(info->si_syscall);
    }
    registers[REG_RAX] = refusal.result;
}

// rand starts over as srand(kSearchSeed) starts it, whatever the search did with it before.
void restartRand()
{
    randInUse = 1 - randInUse;
    trialRand.at(randInUse) = seededRand;
    setstate(trialRand.at(randInUse).data());
}

// Runs before every constructor of the program, the search's among them: the mailbox, the
// handler of refused calls, standard output's buffer and rand's state. Without a mailbox there is
// no judge to tell, and the process ends at once.
void prepare()
{
    void* const shared = mmap(nullptr, sizeof(Mailbox), PROT_READ | PROT_WRITE, MAP_SHARED, kChannelFd, 0);
    if (shared == MAP_FAILED) {
        _exit(EXIT_FAILURE);
    }
    mailbox = static_cast<Mailbox*>(shared);
    struct sigaction action {};
    action.sa_sigaction = onRefused;
    action.sa_flags = SA_SIGINFO;
    sigaction(SIGSYS, &action, nullptr);
    static_cast<void>(std::setvbuf(stdout, outputBuffer.data(), _IOLBF, outputBuffer.size()));
    initstate(kSearchSeed, seededRand.data(), seededRand.size());
    restartRand(); // so that no draw, a constructor's included, ever changes the seeded state
}
[[maybe_unused]] __attribute__((section(".preinit_array"), used)) void (*const kPrepare)() = prepare;

// What the search wrote comes out before the compass's reply to it.
void flushOutput()
{
    std::cout.flush();
    static_cast<void>(std::fflush(stdout));
}

// Tells the judge the text of an exception: one that ended the trial (Threw), or one on its way
// to ending the process (Exception).
void sendException(const char* what, MessageKind kind = MessageKind::Exception)
{
    const std::size_t size = std::min<std::size_t>(std::strlen(what), kMaxExceptionBytes);
    std::memcpy(mailbox->text.data(), what, size);
    post(mailbox->toJudge, Message{kind, static_cast<std::int32_t>(size), 0, 0});
}

// An exception that escapes by way of std::terminate is told too, then the process aborts.
[[noreturn]] void terminateTelling()
{
    if (const std::exception_ptr escaped = std::current_exception()) {
        try {
            std::rethrow_exception(escaped);
        } catch (const std::exception& e) {
            sendException(e.what());
        } catch (...) {
            sendException("an exception that is not a std::exception");
        }
    }
    std::abort();
}

// One trial: findAmulet over the whole grid, its result told to the judge.
void runTrial(bool debug)
{
    restartRand(); // the same draws at every trial
    // An exception that leaves findAmulet ends the trial, not the process: the next trial needs
    // no new process, and the unwinder's first search of the program's frames is paid once.
    int reported = 0;
    try {
        reported = findAmulet(0, kGridSize - 1, 0, kGridSize - 1, 0, debug);
    } catch (const std::exception& e) {
        flushOutput();
        sendException(e.what(), MessageKind::Threw);
        return;
    } catch (...) {
        flushOutput();
        sendException("an exception that is not a std::exception", MessageKind::Threw);
        return;
    }
    flushOutput();
    post(mailbox->toJudge, Message{MessageKind::Returned, reported, 0, 0});
}

} // namespace

// The compass as the search sees it: the question goes to the judge, and its answer comes back.
int compass(int guessRow, int guessCol, bool debug, bool doReset)
{
    flushOutput();
    const std::int32_t flags = (debug ? kAskDebug : 0) | (doReset ? kAskReset : 0);
    post(mailbox->toJudge, Message{MessageKind::Ask, guessRow, guessCol, flags});
    Message answer;
    if (!await(mailbox->toSearch, fromJudge, answer) || answer.kind != MessageKind::Answer) {
        _exit(EXIT_FAILURE); // the judge said something else: nothing more to do
    }
    return answer.a;
}

int main()
{
    std::set_terminate(terminateTelling);
    // The judge ends this process once it has no more trials for it.
    for (Message message; await(mailbox->toSearch, fromJudge, message);) {
        if (message.kind != MessageKind::Begin) {
            return EXIT_FAILURE;
        }
        runTrial(message.a != 0);
    }
    return EXIT_FAILURE;
}
