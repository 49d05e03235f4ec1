// A sweep's result as JSON, for the tools that read it back (a grader, a dashboard).
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "judge/result.h"

namespace amulet {

// The whole result: {"timeLimitSeconds", "summary": {...}, "cells": [{...} x 10000]}. Each cell has
// "row", "col", "outcome" ("found", "not found", "crashed", "stopped", "untried"), "questions",
// "refused" and "reported"; "lastQuestion" [row, col] when it asked one; "ownTrial" when it began a
// trial; "wrongAnswer" {"question", "asked", "answer", "expected"} when the compass lied; "signal"
// (its name, e.g. "SIGSEGV"), "exitStatus" or "exception" when it crashed. The summary holds "worst"
// and "mean" (null when no cell was found), "worstCells", the count of each outcome, "miscounted",
// "wrongAnswers", "ownTrials", "optimum" and "sound"; then the words of every report (wordingOf):
// "headline" (the text report's first line, failures first), "worstCase" ("Worst case over the 2667
// cells found: 13 questions"), "worstOver" (the cells found, which worst and mean are over),
// "comparedWithOptimum" (true only when sound), "aboveOptimum" (worst - optimum when sound, else
// null) and "problems" ([{"kind": "crashed", "cells": 7333}, ...], in the headline's order).
// The text, indented by indent, or on one line when it is negative, as nlohmann::json would dump it.
std::string sweepJson(const SweepResult& sweep, int indent);

// Reads what sweepJson wrote; throws nlohmann::json::exception on anything else.
SweepResult sweepFromJson(std::string_view text);

} // namespace amulet
