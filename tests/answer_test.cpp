// The answer to the debug question: one word read in bounded memory, and what it means.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console.h"
#include "judge/bench.h"

namespace {

struct WordCase {
    std::string input;
    std::string kept;   // the word's first characters, all that the comparison needs
    std::string unread; // the rest of the input, which later reads get
};

// GoogleTest calls this to show a case's parameter. Cutting the input at 20 characters keeps the
// 100000-letter word out of the messages.
void PrintTo(const WordCase& c, std::ostream* os)
{
    *os << ::testing::PrintToString(c.input.substr(0, 20)) << (c.input.size() > 20 ? "..." : "");
}

class ReadAnswerWord : public ::testing::TestWithParam<WordCase> {};

TEST_P(ReadAnswerWord, ConsumesExactlyOneWord)
{
    // The console must hold the input before the read, and what is unread can be checked only
    // after it.
    Console console(GetParam().input);
    EXPECT_EQ(readAnswerWord(), GetParam().kept);
    EXPECT_EQ(console.unread(), GetParam().unread);
    // Reading the answer must print nothing of its own.
    EXPECT_EQ(console.take(), "");
}

// "yesterday" keeps "yest", not "yes", so it cannot pass for a yes. The two long words outrun one
// 4096-character chunk: after four of 8191 letters, 8187 remain, which takes more than one pass of
// the discarding loop. Empty and blank inputs leave the word empty. The last case gives explicit
// lengths because a plain literal would end at its zero byte; its \xff byte must not be mistaken
// for the end of input, and its "s" is consumed though not kept.
INSTANTIATE_TEST_SUITE_P(Inputs, ReadAnswerWord,
                         ::testing::ValuesIn(std::vector<WordCase>{
                             {"yes\n", "yes", "\n"},
                             {"yes", "yes", ""},
                             {"", "", ""},
                             {" \t\n", "", ""},
                             {"  \r\n\tno more words\n", "no", " more words\n"},
                             {"yes\r\n", "yes", "\r\n"},
                             {"yesterday now", "yest", " now"},
                             {std::string(100000, 'y') + " tail\n", "yyyy", " tail\n"},
                             {std::string(8191, 'q') + "\n", "qqqq", "\n"},
                             {std::string("y\0\xff\x01s x", 7), std::string("y\0\xff\x01", 4), " x"},
                         }));

struct MeaningCase {
    std::string answer;
    bool yes;
};

// PrintToString escapes unprintable characters, so the zero byte of the last answer shows in a
// message.
void PrintTo(const MeaningCase& c, std::ostream* os)
{
    *os << ::testing::PrintToString(c.answer);
}

class AnswerMeansYes : public ::testing::TestWithParam<MeaningCase> {};

TEST_P(AnswerMeansYes, YesInAnyCaseOrY)
{
    EXPECT_EQ(answerMeansYes(GetParam().answer), GetParam().yes);
}

// The whole answer must match, not its beginning: "ye" and "yess" are refused, the latter being
// all that readAnswerWord keeps of a word such as "yessir". The explicit length of 2 retains the
// zero byte, which makes that answer differ from "y".
INSTANTIATE_TEST_SUITE_P(Answers, AnswerMeansYes,
                         ::testing::ValuesIn(std::vector<MeaningCase>{{"yes", true},
                                                                      {"YES", true},
                                                                      {"yEs", true},
                                                                      {"y", true},
                                                                      {"Y", true},
                                                                      {"", false},
                                                                      {"no", false},
                                                                      {"n", false},
                                                                      {"ye", false},
                                                                      {"yess", false},
                                                                      {"yes!", false},
                                                                      {"oui", false},
                                                                      {std::string("y\0", 2), false}}));

} // namespace
