// Integrity of a submission: compared with the pristine bench token by token (comments, white
// space, a byte order mark and the splitting of string literals ignored), it may change the body
// of findAmulet, keep its signature in any spelling of the same types, and add above it what the
// compiler takes: declarations with attributes or a language linkage, conditional groups kept
// whole, macros of names that the bench's code does not use, #include of headers on the compiler's
// own path. What could change the bench or reach past the search is named, with the student's
// line, as a change outside the slot. It also yields the source to grade: the pristine bench with
// the submission's findAmulet and additions put in, whatever else the submission changed.
#pragma once

#include <string>
#include <vector>

namespace amulet {

struct Integrity {
    // What changed outside the slot, one line each: "compass changed at line 95",
    // "#define added at line 1: #define kBudget 99999, a name of the bench".
    std::vector<std::string> alterations;
    // The same, each by what it changed: "compass", "#define kBudget".
    std::vector<std::string> parts;
    // The pristine bench, the submission's search in it; empty when none can be made (see ungradable).
    std::string graded;
    // Why no search could be put in the bench: "findAmulet's parameters changed at line 160".
    std::string ungradable;
};

// Throws nothing: a source that cannot be read as C++ is ungradable, and says why.
Integrity checkIntegrity(const std::string& pristine, const std::string& submission);

// True when `#include <name>` may stand: a name that the compiler looks up on its own include
// path, never an absolute path, a `..` or an empty step that would lead elsewhere.
bool isHeaderName(const std::string& name);

} // namespace amulet
