// Gradescope's results.json for one submission: the total, a summary, and one test a step of the
// judging (left as handed out, builds, every cell found soundly, worst case on the verdict ladder).
#pragma once

#include <nlohmann/json.hpp>

#include "grade/grade.h"

namespace amulet {

// {"score", "output", "tests": [{"name", "score", "max_score", "output", "visibility"}]}.
nlohmann::json gradescopeResults(const Grade& grade);

} // namespace amulet
