// A sweep drawn as a standalone SVG picture to keep: every cell coloured by the questions
// the search took there, row 99 at the top, axes, a legend with counts, the worst cells
// outlined and the cells that ended otherwise marked.
#pragma once

#include <string>

#include "judge/result.h"

namespace amulet {

// The picture, as the text of an SVG file. `subject` names what was swept (the title
// begins with it; "The search" when empty) and is escaped like every other text.
//
// Its structure, for readers other than a browser: in the <g id="cells"> group, whose units
// are cells (x = column, y = 99 - row), one <path class="cells"> per colour, with either
// data-low and data-high (the questions of a step of the scale) or data-outcome ("not
// found", "crashed", "stopped", "untried"). Its d attribute draws each run of equal
// adjacent cells of a row, top row first, as a rectangle: "M12 3h5v1h-5z" for a row's first
// run (x 12, y 3, 5 cells wide), then "m8 0h2v1h-2z" for each further run of that row, 8
// columns on from the start of the run before. A <path class="worst"> outlines the worst
// cells the same way, when there are at most 200 of them. The steps of the scale are those
// of scaleFor(sweep, 15).
std::string heatMapSvg(const SweepResult& sweep, const std::string& subject = "");

// The text with &, <, >, " and ' written as XML entities, safe in the elements and attributes
// of SVG and HTML alike.
std::string xmlEscaped(const std::string& text);

} // namespace amulet
