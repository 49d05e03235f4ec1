// The search's process: the program that runs findAmulet, and nothing else. It holds no hidden
// cell, no order of the cells and no count: each trial is dealt by the judge through the mailbox,
// and `compass` here is a stub that posts the question to the judge and returns its answer. The
// judge seals it before exec (judge/seal.h), and answers the calls that the seal refuses itself
// (judge/refusal.h): nothing here tells the judge what was refused. It is linked into the search's
// program as object files, so that a search that defines any name of it fails to link.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <sys/mman.h>
#include <unistd.h>

#include "judge/channel.h"
#include "judge/grid.h"
#include "judge/slot.h"

namespace {

using namespace amulet;

// Every trial's rand starts here, so that a search that draws from it gets the same count at a
// cell on every run.
constexpr unsigned kSearchSeed = 1;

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

// rand starts over as srand(kSearchSeed) starts it, whatever the search did with it before.
void restartRand()
{
    randInUse = 1 - randInUse;
    trialRand.at(randInUse) = seededRand;
    setstate(trialRand.at(randInUse).data());
}

// Runs before every constructor of the program, the search's among them: the mailbox, standard
// output's buffer and rand's state. Without a mailbox there is no judge to tell, and the process
// ends at once.
void prepare()
{
    void* const shared = mmap(nullptr, sizeof(Mailbox), PROT_READ | PROT_WRITE, MAP_SHARED, kChannelFd, 0);
    if (shared == MAP_FAILED) {
        _exit(EXIT_FAILURE);
    }
    mailbox = static_cast<Mailbox*>(shared);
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
    post(mailbox->toJudge, Message{MessageKind::Ready, 0, 0, 0});
    // The judge ends this process once it has no more trials for it.
    for (Message message; await(mailbox->toSearch, fromJudge, message);) {
        if (message.kind != MessageKind::Begin) {
            return EXIT_FAILURE;
        }
        runTrial(message.a != 0);
    }
    return EXIT_FAILURE;
}
