// The bench as a user runs it: its whole transcript, its writes, and its exit status.
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "process.h"
#include "trace.h"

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
    const TracedRun traced = traceWrites(AMULET_BIN, "no\n");
    ASSERT_EQ(traced.outcome.exitCode, 0)
        << "strace must be installed and allowed to trace: " << traced.outcome.err.substr(0, 2000);
    EXPECT_EQ(traced.problems, "");
    EXPECT_EQ(traced.writes.size(), 5004U);
    std::string joined;
    for (const std::string& write : traced.writes) {
        EXPECT_TRUE(isOneLineOrPrompt(write)) << ::testing::PrintToString(write);
        joined += write;
    }
    EXPECT_TRUE(joined == placeholderTranscript());
}

// The benchmark's floor gives the console what the bench gives it: the same bytes in the same writes.
TEST(TranscriptWrites, FloorWritesWhatTheBenchWritesWriteForWrite)
{
    const TracedRun bench = traceWrites(AMULET_BIN, "no\n");
    const TracedRun floor = traceWrites(AMULET_FLOOR_BIN, "no\n");
    ASSERT_EQ(floor.outcome.exitCode, 0) << floor.outcome.err.substr(0, 2000);
    EXPECT_TRUE(floor.outcome.out == placeholderTranscript());
    EXPECT_TRUE(floor.writes == bench.writes)
        << floor.writes.size() << " writes against " << bench.writes.size();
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
