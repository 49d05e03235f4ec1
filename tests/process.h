// Runs a program as a user would: standard input fed by the test, its output kept.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct Outcome {
    int exitCode = -1; // -1 when the program did not exit normally
    int signal = 0;    // the signal that ended it, or 0
    std::string out;
    std::string err;
    long peakKiB = 0; // the program's peak resident memory
};

// Writes the program's standard input through the pipe's file descriptor.
using Feeder = std::function<void(int fd)>;
// Feeds the text, ignoring a reader that stopped early.
Feeder text(std::string input);

// Runs argv[0] (looked up on PATH) with its standard input fed by feed, or closed when
// feed is empty, and its standard output written to outPath, or kept in the outcome when
// outPath is empty. With hangUpAfter, standard output is instead a pipe from which the
// test reads that many bytes and then closes, as `| head -c N` would.
Outcome run(const std::vector<std::string>& argv, const Feeder& feed, const std::string& outPath = "",
            std::size_t hangUpAfter = 0);

// Runs the built bench with the given standard input.
Outcome runBench(const std::string& input);

// Writes all of data to fd; false when the reader has gone.
bool writeAll(int fd, const char* data, std::size_t size);
