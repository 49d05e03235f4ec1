// The judge's count of one trial: every question that the search asks reaches the judge over the
// channel and is counted here, its answer checked against the hidden cell, and the last question
// kept, in bounded memory however many questions there are.
#pragma once

#include <string>

#include "judge/result.h"

namespace amulet {

// One trial as the judge has seen it so far.
struct Watch {
    Cell hidden;
    int questions = 0;
    int refused = 0;
    int foundAt = 0;
    Cell lastQuestion;
    bool asked = false;
    bool ownTrial = false;
    bool wrong = false;
    WrongAnswer wrongAnswer;
    std::string exception;     // the text of an exception that left findAmulet
    bool brokeChannel = false; // the search sent what the judge does not understand
};

// A fresh watch for a trial whose amulet is at `hidden`.
Watch watchFor(Cell hidden);

// Counts a question (doReset false) and checks the compass's answer to it.
void recordQuestion(Watch& watch, Cell asked, int answer);

// Notes a call with doReset true: the search began a trial of its own, and the hidden cell is no
// longer known. It is not a question.
void recordOwnTrial(Watch& watch);

// What the watched trial came to, once findAmulet has returned `reported` (or has not returned).
CellResult resultOf(const Watch& watch, bool returned, int reported);

} // namespace amulet
