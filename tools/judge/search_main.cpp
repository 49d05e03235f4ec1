// The search's process: the program that runs findAmulet, and nothing else. It holds no hidden
// cell, no order of the cells and no count: each trial is dealt by the judge through the mailbox,
// and `compass` here is a stub that posts the question to the judge and returns its answer. It
// runs sealed from its first instruction (the judge loads the startup filter before exec) and
// narrows the seal further before the first trial.
#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <sys/mman.h>
#include <unistd.h>

#include "judge/channel.h"
#include "judge/grid.h"
#include "judge/seal.h"
#include "judge/slot.h"

namespace {

using namespace amulet;

// Every trial's rand starts here, so that a search that draws from it gets the same count at a
// cell on every run.
constexpr unsigned kSearchSeed = 1;
// Exit statuses that tell the judge that the search's process could not be made ready.
constexpr int kCannotSeal = 126;

// Standard output's buffer, given before the seal so that stdio never has to look for one.
std::array<char, 1 << 14> outputBuffer{};

// The mailbox shared with the judge, and how many of the judge's messages have been read.
Mailbox* mailbox = nullptr;
std::uint32_t fromJudge = 0;

// The seal refused a system call: tell the judge which, and end here.
void onForbidden(int /*signal*/, siginfo_t* info, void* /*context*/)
{
    post(mailbox->toJudge, Message{MessageKind::Forbidden, info->si_syscall, 0, 0});
    _exit(EXIT_FAILURE);
}

// Runs before every constructor of the program, the search's among them: the mailbox, the
// handler that names a forbidden call, and standard output's buffer.
void prepare()
{
    void* const shared = mmap(nullptr, sizeof(Mailbox), PROT_READ | PROT_WRITE, MAP_SHARED, kChannelFd, 0);
    if (shared == MAP_FAILED) {
        _exit(kCannotSeal);
    }
    mailbox = static_cast<Mailbox*>(shared);
    struct sigaction action {};
    action.sa_sigaction = onForbidden;
    action.sa_flags = SA_SIGINFO;
    sigaction(SIGSYS, &action, nullptr);
    static_cast<void>(std::setvbuf(stdout, outputBuffer.data(), _IOLBF, outputBuffer.size()));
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
    std::srand(kSearchSeed); // NOLINT(cert-msc32-c,cert-msc51-cpp): the same draws at every trial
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
    if (!sealSearch()) {
        std::cerr << "amulet: the search's process cannot be sealed" << std::endl;
        return kCannotSeal;
    }
    mailbox->sealed.store(1);
    // The judge ends this process once it has no more trials for it.
    for (Message message; await(mailbox->toSearch, fromJudge, message);) {
        if (message.kind != MessageKind::Begin) {
            return EXIT_FAILURE;
        }
        runTrial(message.a != 0);
    }
    return EXIT_FAILURE;
}
