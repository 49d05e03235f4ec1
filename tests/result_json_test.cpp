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
    amulet::SweepResult sweep = sweeps::foundEverywhere([](amulet::Cell) { return 7; });
    sweep.timeLimitSeconds = 2.5;
    auto& cells = sweep.cells;
    for (std::size_t i = 9000; i < cells.size(); ++i) {
        cells[i] = {};
        cells[i].cell = amulet::cellAt(i);
    }
    cells[1].questions = cells[1].reported = cells[1].foundAt = 3;
    cells[2].outcome = Outcome::NotFound;
    cells[2].reported = 100000;
    cells[2].questions = cells[2].foundAt = 0;
    cells[3].outcome = Outcome::Crashed;
    cells[3].returned = false;
    cells[3].signal = SIGSEGV;
    cells[3].asked = true;
    cells[3].lastQuestion = {49, 49};
    cells[4].outcome = Outcome::Crashed;
    cells[4].returned = false;
    cells[4].exception = "lost \"here\"";
    cells[5].outcome = Outcome::Stopped;
    cells[5].returned = false;
    cells[5].questions = 123456;
    cells[5].refused = 113457;
    cells[5].limitMet = amulet::LimitMet::Wall;
    cells[6].reported = 6;
    cells[7].wrong = true;
    cells[7].wrongAnswer = {1, {49, 49}, 8, 5};
    cells[8].ownTrial = true;
    cells[9].outcome = Outcome::Crashed;
    cells[9].returned = false;
    cells[9].exitStatus = 3;
    cells[9].refusal = "thread";
    cells[9].refusedCall = "clone3";
    return sweep;
}

TEST(ResultJson, ReadsBackWhatItWrote)
{
    const amulet::SweepResult sweep = mixedSweep();
    const amulet::SweepResult back =
        amulet::sweepFromJson(nlohmann::json::parse(amulet::toJson(sweep).dump()));
    ASSERT_EQ(back.cells.size(), sweep.cells.size());
    EXPECT_EQ(back.timeLimitSeconds, 2.5);
    for (std::size_t i = 0; i < 10; ++i) {
        SCOPED_TRACE("cell " + std::to_string(i));
        const CellResult& a = sweep.cells[i];
        const CellResult& b = back.cells[i];
        EXPECT_EQ(b.cell, a.cell);
        EXPECT_EQ(b.outcome, a.outcome);
        EXPECT_EQ(b.questions, a.questions);
        EXPECT_EQ(b.refused, a.refused);
        EXPECT_EQ(b.returned, a.returned);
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
        EXPECT_EQ(b.limitMet, a.limitMet);
        EXPECT_EQ(amulet::isSound(b), amulet::isSound(a));
    }
}

TEST(ResultJson, SummaryCountsEveryKindOfCell)
{
    const nlohmann::json summary = amulet::toJson(mixedSweep()).at("summary");
    EXPECT_EQ(summary.at("worst"), 7);
    EXPECT_EQ(summary.at("found"), 8995);
    EXPECT_EQ(summary.at("not found"), 1);
    EXPECT_EQ(summary.at("crashed"), 3);
    EXPECT_EQ(summary.at("stopped"), 1);
    EXPECT_EQ(summary.at("untried"), 1000);
    EXPECT_EQ(summary.at("miscounted"), 1);
    EXPECT_EQ(summary.at("wrongAnswers"), 1);
    EXPECT_EQ(summary.at("ownTrials"), 1);
    EXPECT_EQ(summary.at("sound"), false);
    EXPECT_EQ(summary.at("worstCells").size(), 8994U);
    EXPECT_NEAR(summary.at("mean").get<double>(), (8994.0 * 7 + 3) / 8995, 1e-9);
    EXPECT_EQ(amulet::toJson(mixedSweep()).at("cells").at(3).at("signal"), "SIGSEGV");
}

// The summary words the result as the text report does: failures first, the worst case over the
// cells found and compared with the optimum only when every cell was found soundly.
TEST(ResultJson, SummaryWordsTheResultAsTheReportDoes)
{
    const nlohmann::json summary = amulet::toJson(mixedSweep()).at("summary");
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

    const nlohmann::json sound = amulet::toJson(sweeps::bisection()).at("summary");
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
        r.outcome = Outcome::NotFound;
    }
    const nlohmann::json summary = amulet::toJson(sweep).at("summary");
    EXPECT_TRUE(summary.at("worst").is_null());
    EXPECT_TRUE(summary.at("mean").is_null());
}

TEST(ResultJson, AnythingElseIsRefused)
{
    EXPECT_THROW(amulet::sweepFromJson(nlohmann::json::parse(R"({"cells": []})")), nlohmann::json::exception);
    EXPECT_THROW(
        amulet::sweepFromJson(nlohmann::json::parse(
            R"({"timeLimitSeconds": 1, "cells": [{"row": 0, "col": 0, "outcome": "lost", "questions": 0,
                         "refused": 0}]})")),
        nlohmann::json::exception);
}

// An exception's text is the search's own: the judge's JSON shows it safe, and writing it never
// throws, whatever bytes it holds.
TEST(ResultJson, ExceptionTextOfAnyBytesIsWrittenSafe)
{
    amulet::SweepResult sweep = mixedSweep();
    sweep.cells[4].exception = "\x1b[2J\rlost\n\xff\xc3(";
    std::string text;
    ASSERT_NO_THROW(text = amulet::toJson(sweep).dump());
    const amulet::SweepResult back = amulet::sweepFromJson(nlohmann::json::parse(text));
    EXPECT_EQ(back.cells[4].exception, "\\e[2J\\rlost\\n\uFFFD\uFFFD(");
}

} // namespace
