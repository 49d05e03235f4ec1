#include "judge/observer.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>
#include <utility>

#include "judge/oracle.h"
#include "judge/slot.h"

namespace amulet {

namespace {

// The trial being watched; null outside one, when the wrapper only passes calls on.
Watch* watched = nullptr;
QuestionHook onQuestion;

// Records one question and its answer in the watch.
void record(Watch& watch, Cell asked, int answer)
{
    const int question = watch.questions.load(std::memory_order_relaxed);
    const int counted = question < INT_MAX ? question + 1 : question;
    watch.questions.store(counted, std::memory_order_relaxed);
    watch.lastRow.store(asked.row, std::memory_order_relaxed);
    watch.lastCol.store(asked.col, std::memory_order_relaxed);
    watch.asked.store(true, std::memory_order_relaxed);
    if (answer == -1) {
        watch.refused.fetch_add(1, std::memory_order_relaxed);
    }
    // Once the search has begun a trial of its own, the hidden cell is no longer known.
    if (watch.ownTrial.load(std::memory_order_relaxed)) {
        return;
    }
    const int expected = expectedAnswer(watch.hidden, asked, counted);
    if (answer != expected && !watch.wrong.load(std::memory_order_relaxed)) {
        watch.wrongAnswer = {counted, asked, answer, expected};
        watch.wrong.store(true, std::memory_order_release);
    }
    if (answer == kFound && expected == kFound && watch.foundAt.load(std::memory_order_relaxed) == 0) {
        watch.foundAt.store(counted, std::memory_order_relaxed);
    }
}

} // namespace

void beginTrial(Watch& watch, Cell hidden, unsigned seed, QuestionHook hook)
{
    watch.hidden = hidden;
    watch.questions = 0;
    watch.refused = 0;
    watch.foundAt = 0;
    watch.asked = false;
    watch.ownTrial = false;
    watch.wrong = false;
    watch.exception.fill('\0');
    watched = nullptr;
    std::srand(seed); // NOLINT(cert-msc32-c,cert-msc51-cpp): the seed places the amulet at the cell
    amuletBenchCompass(0, 0, false, true);
    // The seeds are known to all, so the generator's next draws would tell the cell: the search
    // draws from a seed of its own instead.
    std::srand(std::random_device()());
    watched = &watch;
    onQuestion = std::move(hook);
}

CellResult resultOf(const Watch& watch, bool returned, int reported)
{
    CellResult r;
    r.cell = watch.hidden;
    r.questions = watch.questions;
    r.refused = watch.refused;
    r.foundAt = watch.foundAt;
    r.returned = returned;
    r.reported = returned ? reported : 0;
    r.asked = watch.asked;
    r.lastQuestion = {watch.lastRow, watch.lastCol};
    r.ownTrial = watch.ownTrial;
    r.wrong = watch.wrong.load(std::memory_order_acquire);
    if (r.wrong) {
        r.wrongAnswer = watch.wrongAnswer;
    }
    r.exception =
        std::string(watch.exception.data(), strnlen(watch.exception.data(), watch.exception.size()));
    r.outcome = !returned ? Outcome::Crashed : r.foundAt > 0 ? Outcome::Found : Outcome::NotFound;
    return r;
}

void noteException(const char* what)
{
    if (watched != nullptr) {
        const std::size_t size = std::min(std::strlen(what), watched->exception.size() - 1);
        std::copy_n(what, size, watched->exception.begin());
        watched->exception.at(size) = '\0';
    }
}

} // namespace amulet

// The compass as the search in the slot sees it: the bench's own, watched.
int compass(int guessRow, int guessCol, bool debug, bool doReset)
{
    using amulet::watched;
    if (watched != nullptr && doReset) {
        watched->ownTrial = true;
    }
    const int answer = amuletBenchCompass(guessRow, guessCol, debug, doReset);
    if (watched != nullptr && !doReset) {
        amulet::record(*watched, {guessRow, guessCol}, answer);
        if (amulet::onQuestion) {
            amulet::onQuestion({guessRow, guessCol}, answer);
        }
    }
    return answer;
}
