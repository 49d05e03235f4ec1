#include "report/summary.h"

namespace amulet {

Summary summarize(const SweepResult& sweep)
{
    Summary s;
    long long total = 0;
    int found = 0;
    for (const CellResult& r : sweep.cells) {
        ++s.outcomes.at(static_cast<std::size_t>(r.outcome));
        s.wrongAnswers += r.wrong ? 1 : 0;
        s.ownTrials += r.ownTrial ? 1 : 0;
        if (r.outcome != Outcome::Found) {
            continue;
        }
        s.miscounted += r.reported != r.questions ? 1 : 0;
        total += r.questions;
        ++found;
        if (!s.anyFound || r.questions > s.worst) {
            s.anyFound = true;
            s.worst = r.questions;
            s.worstCells.clear();
        }
        if (r.questions == s.worst) {
            s.worstCells.push_back(r.cell);
        }
    }
    s.mean = found > 0 ? static_cast<double>(total) / found : 0;
    s.sound = found == kCells && s.miscounted == 0 && s.wrongAnswers == 0 && s.ownTrials == 0 &&
              s.worst >= kOptimum;
    return s;
}

} // namespace amulet
