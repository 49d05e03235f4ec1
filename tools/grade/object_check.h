// What a compiled search defines and runs before main, read with nm and objdump, and compared with
// the pristine bench compiled the same way: code that runs in the evaluator's own process before
// main, or that replaces a function of the C library or of the evaluator, is an alteration.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace amulet {

struct ObjectProfile {
    std::set<std::string> defined;        // external symbols it defines: "T _Z7myPausev"
    std::set<std::string> startupTargets; // what the code run before main refers to
    int startupEntries = 0;               // functions listed to run before main, or at exit
};

// The profile from the output of `nm --defined-only --extern-only` and of `objdump -r`.
ObjectProfile objectProfile(const std::string& nmOutput, const std::string& relocations);

// What the submission's object does that the pristine bench's does not, one line each.
std::vector<std::string> objectAlterations(const ObjectProfile& pristine, const ObjectProfile& submission);

} // namespace amulet
