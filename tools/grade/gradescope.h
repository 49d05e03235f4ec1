// Gradescope's results.json for one submission: the total, a summary, and one test a step of the
// judging. The points sit in the first test, which says why when they are 0; then the bench
// outside findAmulet as handed out, builds, every cell found soundly. Every test has a status, and
// one that could not run says why.
#pragma once

#include <nlohmann/json.hpp>

#include "grade/grade.h"

namespace amulet {

// {"score", "execution_time", "output", "output_format", "visibility", "stdout_visibility",
// "tests": [{"name", "score", "max_score", "status", "output", "output_format", "visibility"}]}.
// seconds is how long the grading took.
nlohmann::json gradescopeResults(const Grade& grade, double seconds, bool strict);

} // namespace amulet
