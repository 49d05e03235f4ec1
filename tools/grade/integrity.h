// Integrity of a submission: compared with the pristine bench token by token (comments and white
// space ignored), it may change the body of findAmulet and add #include lines of standard headers,
// functions, types and constants; anything else is named as altered. It also yields the source to
// grade: the pristine bench with the submission's findAmulet body and additions put in.
#pragma once

#include <string>
#include <vector>

namespace amulet {

struct Integrity {
    std::vector<std::string> alterations; // e.g. "compass changed", "#define added: #define X 1"
    std::string graded; // the pristine bench, the submission's search in it; empty when none can be made
};

// Throws nothing: a source that cannot be read as C++ is reported among the alterations.
Integrity checkIntegrity(const std::string& pristine, const std::string& submission);

// True for the name of a header of the C++17 standard library (<vector>, <cstdio>, ...).
bool isStandardHeader(const std::string& name);

} // namespace amulet
