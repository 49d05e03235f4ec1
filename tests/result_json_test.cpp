// A sweep's result written as JSON and read back, and the summary that the JSON carries.
#include <csignal>
#include <string>

#include <gtest/gtest.h>

#include "report/result_json.h"
#include "report/summary.h"
#include "sweeps.h"

namespace {

using amulet::CellResult;
using amulet::Outcome;

// A sweep of every kind of cell: most found in 7, one in 3, one not found, one crashed by a
// signal, one by an exception, one stopped (by the wall clock), one miscounted, one lied to, the
// rest untried.
amulet::SweepResult mixedSweep()
{
    // Start from a complete sweep in which each cell is found in 7 questions, so that the edits
    // below are the only departures from it and the expected totals can be worked out by hand.
    amulet::SweepResult sweep = sweeps::foundEverywhere([](amulet::Cell) { return 7; });
    sweep.timeLimitSeconds = 2.5;
    auto& cells = sweep.cells;
    // The last 1000 of the 10000 cells go back to the default state, which the summary counts as
    // untried. Clearing an entry also wipes its position, so that is put back from the index: 9000
    // becomes row 90, column 0, the first untried cell that the summary must name.
    for (std::size_t i = 9000; i < cells.size(); ++i) {
        cells[i] = {};
        cells[i].cell = amulet::cellAt(i);
    }
    // All three counts change together; if only one did, this cell would be a miscount as well. It
    // stays found, but falls out of the worst cells and lowers the mean.
    cells[1].questions = cells[1].reported = cells[1].foundAt = 3;
    cells[2].outcome = Outcome::NotFound;
    // A returned count of 100000 against 0 questions still adds nothing to the miscounted total,
    // which must stay at 1: the counts of a cell that was not found are not held against it.
    cells[2].reported = 100000;
    cells[2].questions = cells[2].foundAt = 0;
    cells[3].outcome = Outcome::Crashed;
    // With no return there is no reported count to keep: the read-back test expects 0 for it,
    // whatever the cell held before.
    cells[3].returned = false;
    cells[3].signal = SIGSEGV;
    // The last question survives the round trip only when this flag is set; without it the reader
    // gives back a default cell.
    cells[3].asked = true;
    cells[3].lastQuestion = {49, 49};
    cells[4].outcome = Outcome::Crashed;
    cells[4].returned = false;
    // The quotes inside the text must be escaped by the writer, or the JSON would end the string
    // early.
    cells[4].exception = "lost \"here\"";
    cells[5].outcome = Outcome::Stopped;
    cells[5].returned = false;
    cells[5].questions = 123456;
    // Refused questions are part of the total: 123456 less 113457 leaves 9999 that were not
    // refused. Asking on after refusal is what earns this cell the lesson in the summary's
    // problems.
    cells[5].refused = 113457;
    cells[5].limitMet = amulet::LimitMet::Wall;
    // The search says 6 where 7 questions were counted, which makes this the one miscounted cell.
    cells[6].reported = 6;
    // The outcome stays found, so the cell counts among the 8995 found and among the wrong answers
    // too. The same goes for the trial of its own in cell 8.
    cells[7].wrong = true;
    cells[7].wrongAnswer = {1, {49, 49}, 8, 5};
    cells[8].ownTrial = true;
    cells[9].outcome = Outcome::Crashed;
    cells[9].returned = false;
    cells[9].exitStatus = 3;
    cells[9].refusal = "thread";
    cells[9].refusedCall = "clone";
    // Two kinds with different counts, so that a summary that mixed up kinds or counted entries
    // instead of calls would show: file must come out as 2, not 1.
    cells[9].refusedCalls = {{"file", "openat", 2}, {"thread", "clone", 1}};
    return sweep;
}

// The sweep's JSON as a document.
nlohmann::json parsed(const amulet::SweepResult& sweep)
{
    // An indent of -1 asks for the compact form on one line. Parsing throws on malformed text, so
    // a broken writer fails each test that goes through here.
    return nlohmann::json::parse(amulet::sweepJson(sweep, -1));
}

// The text is what a JSON library writes for the same document, on one line and indented: every
// member in its sorted place, each separator and line break where a reader's diff expects it.
TEST(ResultJson, WritesTheTextThatTheDocumentDumpsTo)
{
    amulet::SweepResult sweep = mixedSweep();
    // This and the next lines fill members that the mixed sweep leaves at their defaults, so that
    // their places in the text are checked too.
    sweep.cells[9].forbiddenCall = "a \"quoted\" call";
    sweep.cells[8].brokeChannel = true;
    sweep.recounts = {{{0, 3}, 9, 4}};
    sweep.replayedAlone = 1;
    // -1 puts everything on one line, 0 breaks lines without indenting them, and 1 and 2 indent by
    // that many spaces a level.
    for (const int indent : {-1, 0, 1, 2}) {
        const std::string text = amulet::sweepJson(sweep, indent);
        // The library keeps an object's members sorted by key, so dumping the parsed text gives
        // the one form to match. Both sides come from the same text: a difference in order,
        // spacing, escapes or number format shows here, but a member left out does not.
        EXPECT_EQ(text, nlohmann::json::parse(text).dump(indent)) << "indent " << indent;
    }
    // A default sweep covers the other end, where empty lists have their own layout with no line
    // break inside the brackets.
    EXPECT_EQ(amulet::sweepJson(amulet::SweepResult{}, 1),
              nlohmann::json::parse(amulet::sweepJson({}, 1)).dump(1));
}

TEST(ResultJson, ReadsBackWhatItWrote)
{
    amulet::SweepResult sweep = mixedSweep();
    sweep.sweepWorsts = {7, 9, 8};
    const amulet::SweepResult back = amulet::sweepFromJson(amulet::sweepJson(sweep, -1));
    // An assertion rather than an expectation, since the loop below indexes both lists and must
    // not run past a shorter one.
    ASSERT_EQ(back.cells.size(), sweep.cells.size());
    EXPECT_EQ(back.timeLimitSeconds, 2.5);
    EXPECT_EQ(back.sweepWorsts, sweep.sweepWorsts);
    // The first ten cells hold all the special cases; those after them are plain found cells or
    // untried ones.
    for (std::size_t i = 0; i < 10; ++i) {
        SCOPED_TRACE("cell " + std::to_string(i));
        const CellResult& a = sweep.cells[i];
        const CellResult& b = back.cells[i];
        EXPECT_EQ(b.cell, a.cell);
        EXPECT_EQ(b.outcome, a.outcome);
        EXPECT_EQ(b.questions, a.questions);
        EXPECT_EQ(b.refused, a.refused);
        EXPECT_EQ(b.returned, a.returned);
        // The writer keeps a reported count only for a search that returned, so the comparison is
        // with 0 otherwise. The last question below follows the same pattern with its own flag.
        EXPECT_EQ(b.reported, a.returned ? a.reported : 0);
        EXPECT_EQ(b.asked, a.asked);
        EXPECT_EQ(b.lastQuestion, a.asked ? a.lastQuestion : amulet::Cell{});
        EXPECT_EQ(b.ownTrial, a.ownTrial);
        EXPECT_EQ(b.wrong, a.wrong);
        EXPECT_EQ(b.wrongAnswer.expected, a.wrongAnswer.expected);
        EXPECT_EQ(b.signal, a.signal);
        EXPECT_EQ(b.exitStatus, a.exitStatus);
        EXPECT_EQ(b.exception, a.exception);
        EXPECT_EQ(b.refusal, a.refusal);
        EXPECT_EQ(b.refusedCall, a.refusedCall);
        ASSERT_EQ(b.refusedCalls.size(), a.refusedCalls.size());
        for (std::size_t call = 0; call < a.refusedCalls.size(); ++call) {
            EXPECT_EQ(b.refusedCalls[call].kind, a.refusedCalls[call].kind);
            EXPECT_EQ(b.refusedCalls[call].call, a.refusedCalls[call].call);
            EXPECT_EQ(b.refusedCalls[call].times, a.refusedCalls[call].times);
        }
        EXPECT_EQ(b.limitMet, a.limitMet);
        // Soundness is worked out from the members on each side, so a lost member that matters to
        // it would show here as well.
        EXPECT_EQ(amulet::isSound(b), amulet::isSound(a));
    }
}

TEST(ResultJson, SummaryCountsEveryKindOfCell)
{
    const nlohmann::json summary = parsed(mixedSweep()).at("summary");
    // Only found cells count towards the worst case: the 123456 questions of the stopped cell 5
    // must not raise it.
    EXPECT_EQ(summary.at("worst"), 7);
    // 10000 cells less 1000 untried, 1 not found, 3 crashed and 1 stopped.
    EXPECT_EQ(summary.at("found"), 8995);
    EXPECT_EQ(summary.at("not found"), 1);
    EXPECT_EQ(summary.at("crashed"), 3);
    EXPECT_EQ(summary.at("stopped"), 1);
    EXPECT_EQ(summary.at("untried"), 1000);
    EXPECT_EQ(summary.at("miscounted"), 1);
    EXPECT_EQ(summary.at("wrongAnswers"), 1);
    EXPECT_EQ(summary.at("ownTrials"), 1);
    EXPECT_EQ(summary.at("sound"), false);
    // The 8995 found less cell 1, which took 3 questions and not 7.
    EXPECT_EQ(summary.at("worstCells").size(), 8994U);
    EXPECT_NEAR(summary.at("mean").get<double>(), (8994.0 * 7 + 3) / 8995, 1e-9);
    EXPECT_EQ(parsed(mixedSweep()).at("cells").at(3).at("signal"), "SIGSEGV");
    // Cell 9's refused calls as the kernel told them, by kind, in the student's words.
    EXPECT_EQ(
        summary.at("refused"),
        nlohmann::json::parse(
            R"([{"kind": "file", "times": 2, "words": "opening a file"}, {"kind": "thread", "times": 1, "words": "starting a thread"}])"));
    // The mixed sweep has no recounts and no list of sweep worsts, so nothing speaks of variation
    // and its object is null rather than empty.
    EXPECT_EQ(summary.at("varies"), false);
    EXPECT_TRUE(summary.at("variation").is_null());
}

// A search whose questions vary from run to run is named so, with each sweep's worst case and
// their spread.
TEST(ResultJson, SummaryNamesQuestionsThatVary)
{
    amulet::SweepResult sweep = mixedSweep();
    sweep.recounts = {{{0, 3}, 9, 4}};
    sweep.replayedAlone = 16;
    sweep.sweepWorsts = {7, 9, 8};
    const nlohmann::json summary = parsed(sweep).at("summary");
    EXPECT_EQ(summary.at("varies"), true);
    const nlohmann::json& variation = summary.at("variation");
    EXPECT_EQ(variation.at("sweepWorsts"), nlohmann::json({7, 9, 8}));
    // The spread is the least and the greatest of the worsts, 7 and 9 out of 7, 9 and 8, not the
    // first and the last.
    EXPECT_EQ(variation.at("spread"), nlohmann::json({7, 9}));
    EXPECT_EQ(variation.at("recounted"), 1);
    EXPECT_EQ(variation.at("replayedAlone"), 16);
    EXPECT_NE(variation.at("text").get<std::string>().find(amulet::kQuestionsVary), std::string::npos);
    EXPECT_NE(summary.at("headline").get<std::string>().find(amulet::kQuestionsVary), std::string::npos);
}

// The summary words the result as the text report does: failures first, the worst case over the
// cells found and compared with the optimum only when every cell was found soundly.
TEST(ResultJson, SummaryWordsTheResultAsTheReportDoes)
{
    const nlohmann::json summary = parsed(mixedSweep()).at("summary");
    EXPECT_EQ(
        summary.at("headline"),
        "The compass answered wrongly at 1 of 10000 cells; the search began a trial of its own at 1 of 10000 "
        "cells; 3 of 10000 cells crashed, 1 stopped, 1 not found and 1000 untried; the count returned "
        "disagrees at 1 of 10000 cells");
    EXPECT_EQ(summary.at("worstCase"), "Worst case over the 8995 cells found: 7 questions");
    EXPECT_EQ(summary.at("worstOver"), 8995);
    EXPECT_EQ(summary.at("comparedWithOptimum"), false);
    EXPECT_TRUE(summary.at("aboveOptimum").is_null());
    // Each kind with its first cell, and the lesson where the search kept asking.
    EXPECT_EQ(summary.at("problems"),
              nlohmann::json::parse(R"([{"kind": "wrong answers", "cells": 1, "first": [0, 7]},
        {"kind": "own trial", "cells": 1, "first": [0, 8]}, {"kind": "crashed", "cells": 3, "first": [0, 3]},
        {"kind": "stopped", "cells": 1, "first": [0, 5],
         "lesson": "a search must return once the compass answers -1"},
        {"kind": "not found", "cells": 1, "first": [0, 2]}, {"kind": "untried", "cells": 1000, "first": [90, 0]},
        {"kind": "miscounted", "cells": 1, "first": [0, 6]}])"))
        << summary.at("problems").dump(1);

    // The contrast is a sweep with every cell found soundly. Only then is the optimum compared,
    // and a difference of 0 means equal to it, unlike the null above, which means not compared.
    const nlohmann::json sound = parsed(sweeps::bisection()).at("summary");
    EXPECT_EQ(sound.at("headline"), "Every cell found, every count agreed; worst case 7 questions");
    EXPECT_EQ(sound.at("worstCase"), "Worst case: 7 questions");
    EXPECT_EQ(sound.at("comparedWithOptimum"), true);
    EXPECT_EQ(sound.at("aboveOptimum"), 0);
    EXPECT_TRUE(sound.at("problems").empty());
}

TEST(ResultJson, NoCellFoundHasNoWorstCase)
{
    amulet::SweepResult sweep = mixedSweep();
    for (CellResult& r : sweep.cells) {
        // Only the outcome changes; the counts of 7 stay in the cells, so the nulls below show
        // that the outcome alone decides what enters the worst case and the mean.
        r.outcome = Outcome::NotFound;
    }
    const nlohmann::json summary = parsed(sweep).at("summary");
    EXPECT_TRUE(summary.at("worst").is_null());
    EXPECT_TRUE(summary.at("mean").is_null());
}

// What the reader is given comes from a judge's output: anything but a sweep is refused, with
// a reason, and never read as part of one.
struct Refused {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    const char* text;
};

class ResultJsonRefuses : public testing::TestWithParam<Refused> {};

TEST_P(ResultJsonRefuses, AnythingButASweep)
{
    // The library's base exception type, which covers both its parse errors and its type and range
    // errors: a caller needs to catch only this one.
    EXPECT_THROW(amulet::sweepFromJson(GetParam().text), nlohmann::json::exception);
}

// A cell that the reader takes, for the cases below to spoil one member of.
#define CELL R"("row": 0, "col": 1, "outcome": "found", "questions": 3, "refused": 0)"
// Adjacent string literals are joined at compile time, so the argument must be a literal too. CELL
// carries no braces, which lets a case add a member before closing the object: "{" CELL "}" is a
// whole cell.
#define SWEEP(cells) R"({"timeLimitSeconds": 1, "cells": [)" cells "]}"

// The cases go from the whole document down to single members: wrong top-level shapes, missing
// required members, then members of the wrong type. Optional members may be absent but are still
// checked when present, as with a replayedAlone that is a list. Numbers must be whole and fit an
// int: 3e99 parses as a floating-point value, and 9999999999 exceeds 2147483647. A position must
// have exactly two numbers, so lists of one and of three are both refused.
INSTANTIATE_TEST_SUITE_P(
    Documents, ResultJsonRefuses,
    testing::Values(
        Refused{"Nothing", ""}, Refused{"AnArray", "[]"}, Refused{"NoMembers", "{}"},
        Refused{"NoTimeLimit", R"({"cells": []})"}, Refused{"NoCells", R"({"timeLimitSeconds": 1})"},
        Refused{"TimeLimitAString", R"({"timeLimitSeconds": "1", "cells": []})"},
        Refused{"CellsAnObject", R"({"timeLimitSeconds": 1, "cells": {}})"},
        Refused{"TimeLimitAnObject", R"({"timeLimitSeconds": {}, "cells": []})"},
        Refused{"ReplayedAloneAnArray", R"({"timeLimitSeconds": 1, "cells": [], "replayedAlone": [16]})"},
        Refused{"CellsANumber", R"({"timeLimitSeconds": 1, "cells": 7})"},
        Refused{"RecountsANumber", R"({"timeLimitSeconds": 1, "cells": [], "recounts": 7})"},
        Refused{"SweepWorstsANumber", R"({"timeLimitSeconds": 1, "cells": [], "sweepWorsts": 7})"},
        Refused{"SweepWorstAnArray", R"({"timeLimitSeconds": 1, "cells": [], "sweepWorsts": [[7]]})"},
        Refused{"TrailingText", SWEEP("{" CELL "} trailing")},
        Refused{"TwoDocuments", SWEEP("{" CELL "}") " {}"}, Refused{"CutShort", SWEEP("{" CELL)},
        Refused{"CellANumber", SWEEP("7")},
        Refused{"CellWithoutRefused", SWEEP(R"({"row": 0, "col": 1, "outcome": "found", "questions": 3})")},
        Refused{"UnknownOutcome",
                SWEEP(R"({"row": 0, "col": 1, "outcome": "lost", "questions": 3, "refused": 0})")},
        Refused{"QuestionsAFraction",
                SWEEP(R"({"row": 0, "col": 1, "outcome": "found", "questions": 3e99, "refused": 0})")},
        Refused{"QuestionsPastAnInt",
                SWEEP(R"({"row": 0, "col": 1, "outcome": "found", "questions": 9999999999, "refused": 0})")},
        Refused{"RowAString",
                SWEEP(R"({"row": "0", "col": 1, "outcome": "found", "questions": 3, "refused": 0})")},
        Refused{"RowAnArray",
                SWEEP(R"({"row": [0], "col": 1, "outcome": "found", "questions": 3, "refused": 0})")},
        Refused{"UnknownLimit", SWEEP("{" CELL R"(, "limit": "clock"})")},
        Refused{"OwnTrialANumber", SWEEP("{" CELL R"(, "ownTrial": 1})")},
        Refused{"LastQuestionOneNumber", SWEEP("{" CELL R"(, "lastQuestion": [1]})")},
        Refused{"LastQuestionThreeNumbers", SWEEP("{" CELL R"(, "lastQuestion": [1, 2, 3]})")},
        Refused{"LastQuestionANumber", SWEEP("{" CELL R"(, "lastQuestion": 1})")},
        Refused{"WrongAnswerWithoutExpected",
                SWEEP("{" CELL R"(, "wrongAnswer": {"question": 1, "asked": [0, 0], "answer": 2}})")},
        Refused{
            "WrongAnswerQuestionAnArray",
            SWEEP("{" CELL
                  R"(, "wrongAnswer": {"question": [1, 2], "asked": [0, 0], "answer": 2, "expected": 3}})")},
        Refused{
            "WrongAnswerAskedANumber",
            SWEEP("{" CELL R"(, "wrongAnswer": {"question": 1, "asked": 0, "answer": 2, "expected": 3}})")},
        Refused{
            "RecountInSweepAnArray",
            R"({"timeLimitSeconds": 1, "cells": [], "recounts": [{"cell": [0, 0], "inSweep": [1, 2], "alone": 1}]})"},
        Refused{"RefusedCallsANumber", SWEEP("{" CELL R"(, "refusedCalls": 1})")},
        Refused{"RefusedCallANumber", SWEEP("{" CELL R"(, "refusedCalls": [1]})")},
        Refused{"RefusedCallWithoutTimes",
                SWEEP("{" CELL R"(, "refusedCalls": [{"kind": "file", "call": "openat"}]})")},
        Refused{"RefusedCallTimesAList",
                SWEEP("{" CELL R"(, "refusedCalls": [{"kind": "file", "call": "openat", "times": [1]}]})")},
        Refused{"RefusedCallKindANumber",
                SWEEP("{" CELL R"(, "refusedCalls": [{"kind": 6, "call": "openat", "times": 1}]})")},
        Refused{"RecountWithoutAlone",
                R"({"timeLimitSeconds": 1, "cells": [], "recounts": [{"cell": [0, 0], "inSweep": 1}]})"}),
    [](const testing::TestParamInfo<Refused>& test) { return std::string(test.param.name); });

// What the reader does not hold, a summary or a member of its future, it passes over.
TEST(ResultJson, PassesOverWhatItDoesNotHold)
{
    // The unknown parts reuse names that the reader knows, a "cells" that is a number and a "row"
    // that is a string, and the summary comes first. A reader that matched names at any depth
    // would fail on them or take them for the sweep's own.
    const amulet::SweepResult sweep = amulet::sweepFromJson(
        R"({"summary": {"cells": 7, "x": [[1], {"row": "no"}]}, "timeLimitSeconds": 0.5,
            "cells": [{)" CELL R"(, "later": {"a": [1, "b"]}, "note": "x"}], "recounts": []})");
    ASSERT_EQ(sweep.cells.size(), 1U);
    EXPECT_EQ(sweep.cells[0].cell, (amulet::Cell{0, 1}));
    EXPECT_EQ(sweep.cells[0].questions, 3);
    EXPECT_EQ(sweep.timeLimitSeconds, 0.5);
}

#undef SWEEP
#undef CELL

// An exception's text is the search's own: the judge's JSON shows it safe, and writing it never
// throws, whatever bytes it holds.
TEST(ResultJson, ExceptionTextOfAnyBytesIsWrittenSafe)
{
    amulet::SweepResult sweep = mixedSweep();
    // An escape character, a carriage return and a line feed, then two bytes that are not valid
    // UTF-8: 0xff can never occur in it, and 0xc3 needs a continuation byte where a parenthesis
    // follows. The library's own dump throws on such bytes by default.
    sweep.cells[4].exception = "\x1b[2J\rlost\n\xff\xc3(";
    std::string text;
    ASSERT_NO_THROW(text = amulet::sweepJson(sweep, -1));
    const amulet::SweepResult back = amulet::sweepFromJson(text);
    EXPECT_EQ(back.cells[4].exception, "\\e[2J\\rlost\\n\uFFFD\uFFFD(");
}

} // namespace
