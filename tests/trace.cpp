// Reads strace's log of write calls back into the bytes that each call wrote.
#include "trace.h"

#include <cstdlib>
#include <sstream>

namespace {

const std::string kPrompt = "(Press any key, then enter, to continue)";
const std::string kQuestion =
    "Would you like to see debug output from the compass each time you call it? (yes or no)";

// The value of one hexadecimal digit, or -1.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// Decodes the string of a log line written with -xx ("\x41\x42..."); false when it is not one.
bool decode(const std::string& line, std::size_t at, std::string& bytes)
{
    bytes.clear();
    while (at + 4 <= line.size() && line.compare(at, 2, "\\x") == 0) {
        const int high = hexDigit(line[at + 2]);
        const int low = hexDigit(line[at + 3]);
        if (high < 0 || low < 0) {
            return false;
        }
        bytes.push_back(static_cast<char>(high * 16 + low));
        at += 4;
    }
    // What follows the string: the closing quote, the size, and a result equal to it.
    const std::string tail = "\", " + std::to_string(bytes.size()) + ") = " + std::to_string(bytes.size());
    return line.compare(at, std::string::npos, tail) == 0;
}

} // namespace

TracedRun traceWrites(const std::string& program, const std::string& input)
{
    // LeakSanitizer cannot work under ptrace; the rest of a sanitized build still checks the run.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string asanOptions =
        "ASAN_OPTIONS=" + std::string(asan != nullptr ? asan : "") + ":detect_leaks=0";
    TracedRun traced;
    // No -o: the log goes to strace's standard error, which run() keeps, so no file is written.
    traced.outcome = run({"env", asanOptions, "strace", "-e", "trace=write", "-e", "signal=none", "-s",
                          "1000000", "-xx", program},
                         text(input));
    std::istringstream log(traced.outcome.err);
    const std::string opening = "write(1, \"";
    for (std::string line; std::getline(log, line);) {
        if (line.rfind(opening, 0) != 0) {
            continue;
        }
        std::string bytes;
        if (decode(line, opening.size(), bytes)) {
            traced.writes.push_back(bytes);
        } else {
            traced.problems += "unreadable: " + line.substr(0, 200) + "\n";
        }
    }
    return traced;
}

bool isOneLineOrPrompt(const std::string& write)
{
    if (write == kPrompt || write == kQuestion) {
        return true;
    }
    const std::size_t start = write.find_first_not_of('\n');
    return start != std::string::npos && write.find('\n', start) == write.size() - 1;
}
