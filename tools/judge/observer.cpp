/*
 * Keeps the tally of one trial: a fresh Watch is updated call by call, and resultOf turns it into
 * a CellResult. Once the search begins its own trial, questions are still counted but no longer
 * checked.
 */
#include "judge/observer.h"

#include <climits>

#include "judge/oracle.h"

namespace amulet {

Watch watchFor(Cell hidden)
{
    Watch watch;
    watch.hidden = hidden;
    return watch;
}

void recordQuestion(Watch& watch, Cell asked, int answer)
{
    // Holds at INT_MAX, since a count that overflowed to a negative would fall below kBudget
    // again.
    watch.questions = watch.questions < INT_MAX ? watch.questions + 1 : watch.questions;
    watch.lastQuestion = asked;
    watch.asked = true;
    if (answer == -1) {
        ++watch.refused;
    }
    if (watch.ownTrial) {
        return;
    }
    const int expected = expectedAnswer(watch.hidden, asked, watch.questions);
    if (answer != expected && !watch.wrong) {
        watch.wrongAnswer = {watch.questions, asked, answer, expected};
        watch.wrong = true;
    }
    // Both must be 8: an 8 at question 10000, where -1 is expected, finds nothing.
    if (answer == kFound && expected == kFound && watch.foundAt == 0) {
        watch.foundAt = watch.questions;
    }
}

void recordOwnTrial(Watch& watch)
{
    watch.ownTrial = true;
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
    r.lastQuestion = watch.lastQuestion;
    r.ownTrial = watch.ownTrial;
    r.wrong = watch.wrong;
    if (r.wrong) {
        r.wrongAnswer = watch.wrongAnswer;
    }
    r.exception = watch.exception;
    r.brokeChannel = watch.brokeChannel;
    // Not returning outranks a find: foundAt = 5 without a return is still Crashed.
    r.outcome = !returned ? Outcome::Crashed : r.foundAt > 0 ? Outcome::Found : Outcome::NotFound;
    return r;
}

} // namespace amulet
