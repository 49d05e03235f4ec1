// Integrity of a submission, from what the compiler read in it (reading/reading.h) and in the
// pristine bench: the slot is the top-level definition of findAmulet with the bench's type, in any
// spelling; each of the bench's own functions and globals is found by its name and type and
// compared token by token as the compiler lexes them (comments, formatting, skipped groups and the
// splitting of string literals do not count). A change names the bench's definition with a short
// diff of its tokens; a macro of the student's counts only where it expands inside the bench's
// code; assembler, the attributes that run or place code outside the search and the pragmas that
// reach past it are named wherever they stand. It also yields the source to build: the student's
// own file with only the bench's definitions replaced, at the extents that the compiler reported.
#pragma once

#include <string>
#include <vector>

#include "reading/reading.h"

namespace amulet {

struct Integrity {
    // What changed outside the slot, one line each: "compass changed at line 95: `8` where the
    // bench has `kFound`", "#define kBudget at line 3 expands in verdictFor at line 223".
    std::vector<std::string> alterations;
    // The same, each by what it changed: "compass", "#define kBudget".
    std::vector<std::string> parts;
    // The student's file with the bench's definitions put back as the search's program wants them
    // (compass declared, main left out, the others inline); empty when there is no slot.
    std::string graded;
    // Why no search can be built: "no findAmulet of the bench's type is defined ...".
    std::string ungradable;
    // The slot holds, token for token, what the pristine bench's does: the placeholder handed out.
    bool slotAsHandedOut = false;
    // The file begins with the bench's own #include lines, so that its compile may use them
    // precompiled.
    bool opensWithBenchIncludes = false;
};

Integrity checkIntegrity(const std::string& pristine, const Reading& pristineReading,
                         const std::string& submission, const Reading& reading);

// The pristine bench with its slot's definition replaced by a declaration, and nothing else
// changed: the bench's program around a search defined in a file of its own (the student's, grafted
// as checkIntegrity's `graded`). Empty when the reading finds no slot.
std::string benchAround(const std::string& pristine, const Reading& pristineReading);

// Why the build stops before it compiles, "" when it may go on: the compile would open a file that
// is no header on the compiler's own path and not the submission. Names the path, never its bytes.
std::string outsideFiles(const Reading& reading);

} // namespace amulet
