// The writes that a program makes to its standard output, one by one, as strace sees them.
#pragma once

#include <string>
#include <vector>

#include "process.h"

struct TracedRun {
    Outcome outcome;                 // the program's own run; outcome.err holds strace's log
    std::vector<std::string> writes; // the bytes of each write to standard output, in order
    std::string problems;            // log lines that could not be read; empty when all could
};

// Runs the program under strace, tracing only its writes, with the given standard input.
TracedRun traceWrites(const std::string& program, const std::string& input);

// True when a write is a whole line and nothing more (after the blank lines that open a
// header), or one of the bench's two prompts that wait for input on the same line.
bool isOneLineOrPrompt(const std::string& write);
