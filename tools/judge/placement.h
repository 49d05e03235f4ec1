// Hiding the amulet at a chosen cell, the way the bench hides it: through a seed of its generator.
#pragma once

#include <iosfwd>
#include <vector>

namespace amulet {

// For each cell, row-major, the first seed after which a new trial hides the amulet there: the
// table kept in the judge, checked against rand first.
std::vector<unsigned> seedsForEveryCell();

// The same from the given table, checked against rand at a few cells; when it disagrees, says so
// in one line on `err` and finds the seeds by drawing instead.
std::vector<unsigned> seedsFromTable(const std::vector<unsigned>& table, std::ostream& err);

// The same found by drawing from rand's seeds in turn until every cell has one: about 10^5 draws.
std::vector<unsigned> seedsByDrawing();

} // namespace amulet
