// Hiding the amulet at a chosen cell, the way the bench hides it: through a seed of its generator.
#pragma once

#include <vector>

namespace amulet {

// For each cell, row-major, the first seed after which a new trial hides the amulet there.
std::vector<unsigned> seedsForEveryCell();

} // namespace amulet
