// The bench as a user runs it: its whole transcript, its writes, and its exit status.
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "process.h"

namespace {

using namespace std::string_literals;

// The whole standard output of a run with the placeholder search, built from the bench's lines.
std::string placeholderTranscript()
{
    std::string text =
        "Would you like to see debug output from the compass each time you call it? (yes or no)";
    for (int t = 0; t < 1000; ++t) {
        text += "\nTry #" + std::to_string(t) +
                ": \n"
                "----------------------\n"
                "compass(): Resetting the compass and secret location\n"
                "compass(): The worst-case usage of this compass so far is -1\n"
                "you found the amulet in 100000 guesses for this trial\n";
    }
    text += "\nALL DONE: out of 1000 trials, your worst-case was 100000 guesses.\n"
            "\xF0\x9F\x98\x9F Hmmm something seems amiss!  Your algorithm is performing quite badly... "
            "have you written it yet?\n"
            "\n\nDon't forget to submit your code and a comment describing your worst-case performance, "
            "according to the readme.\n";
    return text;
}

struct AnswerCase {
    std::string name;
    std::string input;
};

void PrintTo(const AnswerCase& c, std::ostream* os)
{
    *os << ::testing::PrintToString(c.input);
}

class Transcript : public ::testing::TestWithParam<AnswerCase> {};

// With the placeholder in the slot, no answer can change a byte of the transcript.
TEST_P(Transcript, IsTheSameWhateverTheAnswer)
{
    const Outcome outcome = runBench(GetParam().input);
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_TRUE(outcome.out == placeholderTranscript()) << "transcript differs; it begins:\n"
                                                        << outcome.out.substr(0, 400);
}

INSTANTIATE_TEST_SUITE_P(Answers, Transcript,
                         ::testing::ValuesIn(std::vector<AnswerCase>{
                             {"Empty", ""},
                             {"No", "no\n"},
                             {"Yes", "yes\n"},
                             {"YesWithoutLineFeed", "yes"},
                             {"SeveralWords", "yes and then some more words\nand a second line\n"},
                             {"CrLf", "YES\r\n\r\n"},
                             {"BinaryBytes", "\0\xff\x01\x7f y\0es\n\x80"s},
                             {"OnlyWhiteSpace", " \t\r\n\n"},
                         }),
                         [](const ::testing::TestParamInfo<AnswerCase>& test) { return test.param.name; });

// Every line is flushed once, and the question once before the read: 5 writes a trial, 4 more.
TEST(TranscriptWrites, OneWritePerLine)
{
    const std::string log = std::string(::testing::TempDir()) + "amulet-writes.log";
    // LeakSanitizer cannot work under ptrace; the rest of a sanitized build still checks the run.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string asanOptions =
        "ASAN_OPTIONS=" + std::string(asan != nullptr ? asan : "") + ":detect_leaks=0";
    const Outcome outcome =
        run({"env", asanOptions, "strace", "-o", log, "-e", "trace=write", "-e", "signal=none", AMULET_BIN},
            text("no\n"));
    ASSERT_EQ(outcome.exitCode, 0) << "strace must be installed and allowed to trace: " << outcome.err;
    std::ifstream in(log);
    int writes = 0;
    for (std::string line; std::getline(in, line);) {
        writes += line.rfind("write(1,", 0) == 0 ? 1 : 0;
    }
    static_cast<void>(std::remove(log.c_str()));
    EXPECT_EQ(writes, 5004);
}

// A transcript that cannot be written is a failure, not a success.
TEST(TranscriptWrites, FullDiskFailsTheRunWithOneLine)
{
    const Outcome outcome = run({AMULET_BIN}, text("no\n"), "/dev/full");
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.err, "amulet: could not write the transcript to standard output\n");
}

TEST(TranscriptInput, ClosedStandardInputReadsAsEndOfInput)
{
    const Outcome outcome = run({AMULET_BIN}, Feeder{});
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_TRUE(outcome.out == placeholderTranscript());
}

// A reader that hangs up early, as `| head` does, ends the bench by SIGPIPE rather than leaving it to run on.
TEST(TranscriptWrites, ReaderHangingUpEndsTheRunBySigpipe)
{
    const Outcome outcome = run({AMULET_BIN}, text("no\n"), "", 100);
    EXPECT_EQ(outcome.out, placeholderTranscript().substr(0, 100));
    EXPECT_EQ(outcome.signal, SIGPIPE);
}

// A quarter-gigabyte answer word is consumed whole without being kept.
TEST(TranscriptInput, HugeAnswerWordNeedsNoMemory)
{
    const Outcome baseline = runBench("");
    const Outcome huge = run({AMULET_BIN}, [](int fd) {
        const std::string chunk(1 << 20, 'y');
        for (int i = 0; i < 256; ++i) {
            if (!writeAll(fd, chunk.data(), chunk.size())) {
                return;
            }
        }
        writeAll(fd, "\n", 1);
    });
    EXPECT_EQ(huge.exitCode, 0);
    EXPECT_TRUE(huge.out == placeholderTranscript());
    EXPECT_LT(huge.peakKiB - baseline.peakKiB, 4 * 1024)
        << "peak " << huge.peakKiB << " KiB against " << baseline.peakKiB << " KiB";
}

} // namespace
