// The search's process: the program that runs findAmulet, and nothing else. It holds no hidden
// cell, no order of the cells and no count: each trial is dealt by the judge over the channel, and
// `compass` here is a stub that sends the question to the judge and returns its answer. It runs
// sealed from its first instruction (the judge loads the startup filter before exec) and narrows
// the seal further before the first trial.
#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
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

// The seal refused a system call: tell the judge which, and end here.
void onForbidden(int /*signal*/, siginfo_t* info, void* /*context*/)
{
    send(kChannelFd, Message{MessageKind::Forbidden, info->si_syscall, 0, 0});
    _exit(EXIT_FAILURE);
}

// Runs before every constructor of the program, the search's among them.
void prepare()
{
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

// Tells the judge the text of an exception that ended the trial.
void sendException(const char* what)
{
    const auto size = static_cast<std::int32_t>(std::min<std::size_t>(std::strlen(what), kMaxExceptionBytes));
    if (send(kChannelFd, Message{MessageKind::Exception, size, 0, 0})) {
        writeAll(kChannelFd, what, static_cast<std::size_t>(size));
    }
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
    int reported = 0;
    try {
        reported = findAmulet(0, kGridSize - 1, 0, kGridSize - 1, 0, debug);
    } catch (const std::exception& e) {
        sendException(e.what());
        std::abort();
    } catch (...) {
        sendException("an exception that is not a std::exception");
        std::abort();
    }
    flushOutput();
    if (!send(kChannelFd, Message{MessageKind::Returned, reported, 0, 0})) {
        _exit(EXIT_FAILURE);
    }
}

} // namespace

// The compass as the search sees it: the question goes to the judge, and its answer comes back.
int compass(int guessRow, int guessCol, bool debug, bool doReset)
{
    flushOutput();
    const std::int32_t flags = (debug ? kAskDebug : 0) | (doReset ? kAskReset : 0);
    Message answer;
    if (!send(kChannelFd, Message{MessageKind::Ask, guessRow, guessCol, flags}) ||
        !readAll(kChannelFd, &answer, sizeof answer) || answer.kind != MessageKind::Answer) {
        _exit(EXIT_FAILURE); // the judge has gone: nothing more to do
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
    if (!send(kChannelFd, Message{MessageKind::Ready, 0, 0, 0})) {
        return EXIT_FAILURE;
    }
    for (Message message; readAll(kChannelFd, &message, sizeof message);) {
        if (message.kind != MessageKind::Begin) {
            return EXIT_FAILURE;
        }
        runTrial(message.a != 0);
    }
    return EXIT_SUCCESS;
}
