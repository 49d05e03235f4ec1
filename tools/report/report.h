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

// What happened at one cell, in a line: how it was found, or what went wrong.
std::string describe(const CellResult& r, double timeLimitSeconds);

} // namespace amulet
