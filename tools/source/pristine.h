// The bench as handed out, from a src/main.cpp that may hold more (an instructor's own solution,
// with its helpers, includes and comments): the bench's own declarations kept, findAmulet as
// handed out, anything else left out and named.
#pragma once

#include <string>
#include <vector>

#include "source/source.h"

namespace amulet {

struct PristineBench {
    std::string text;                 // the bench as students get it
    std::vector<std::string> leftOut; // what was left out: "line 150: middleOf", "line 148: a comment"
};

// The lines of an outline: the bench's own top-level declarations, each by its name, or a
// preprocessor line by its text; blank lines and lines that begin with "# " are skipped.
std::vector<std::string> readOutline(const std::string& text);

// source with only the declarations that outline or keep names (each by a name or a preprocessor
// line's text) and the comments on the lines right above them, the file's opening comment, and
// findAmulet's definition, with the comment above it, replaced by slot. Throws SourceError when
// the source cannot be read as C++ or has no findAmulet.
PristineBench pristineBench(const Source& source, const std::vector<std::string>& outline,
                            const std::string& slot, const std::vector<std::string>& keep);

// The bench's text from its start through its last #include line, when nothing but comments and
// blank lines come before or among them; "" when the bench does not begin so. The kit
// precompiles it, for every submission whose source begins with it untouched.
std::string benchIncludes(const std::string& pristine);

} // namespace amulet
