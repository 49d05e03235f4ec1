// The text report of a sweep, and the line on one replayed cell.
#pragma once

#include <ostream>
#include <string>

#include "judge/result.h"

namespace amulet {

// Writes the whole report; `program` is how to invoke this tool again, for the replay commands.
void writeReport(std::ostream& out, const SweepResult& sweep, const std::string& program);

// How a crashed trial ended, in a few words: "killed by SIGSEGV (Segmentation fault)", "starting
// a process is not allowed here (fork); ...", "an uncaught exception: ...", after what the seal
// refused when that may be why.
std::string crashText(const CellResult& r);

// "SIGSEGV" for SIGSEGV: the name a user looks up, where strsignal gives a sentence.
std::string signalName(int signal);

// What a stopped trial was doing when its limit stopped it: computing (its CPU time), asking on
// or computing after the compass refused (its CPU time), waiting of its own accord (the wall
// clock), computing with too little of a processor (the wall-clock backstop), or asking on until
// the compass had refused as many questions again as a trial answers.
enum class StopKind { Computing, AfterRefusal, Refused, Waiting, Starved };
StopKind stopKindOf(const CellResult& r);

// Which limit stopped the trial, where it stood (`where`, if any) and what it was doing, and the
// lesson where one fits: "stopped by its CPU time limit of 0.25 s after 3 questions: it was
// computing", "stopped by the wall clock: it waited instead of searching (0.5 s); a search must
// not sleep". `waited` words the waiting ("0.5 s at each cell").
std::string stopText(StopKind kind, double timeLimitSeconds, const std::string& waited,
                     const std::string& where = "", int refused = 0);

// Seconds as people write them, to two figures: "0.25 s", "2 s"; and to a tenth, where that is
// enough: "0.5 s" for 0.512, "0.04 s".
std::string secondsText(double seconds);
std::string roughSecondsText(double seconds);

// ": it waited instead of searching (2 s in all); ...", when the sweep's trials waited much of
// their own accord (as a sweep that gave up on the search for it); "" otherwise.
std::string waitedInAll(const SweepResult& sweep);

// What happened at one cell, in a line: how it was found, or what went wrong.
std::string describe(const CellResult& r, double timeLimitSeconds);

} // namespace amulet
