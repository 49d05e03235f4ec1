// Reading a source with libclang, as the compiler would with the build's own flags: the one owner
// of a parse and its handles. It runs in a process of its own (amulet-read), confined like the
// compile, for the parse reads hostile text.
#pragma once

#include <string>
#include <vector>

#include "reading/reading.h"

namespace amulet {

// Parses file with flags (as the compiler is given them) and describes what it read. Throws
// std::runtime_error when libclang could not parse it at all.
Reading readWithClang(const std::string& file, const std::vector<std::string>& flags);

// Parses header with flags and saves it precompiled at out, for -include-pch, with the header
// embedded (a reader given it with -fno-validate-pch needs no copy of it; the system's headers it
// reads where they are) and the headers' templates instantiated; "" or why not.
std::string precompileWithClang(const std::string& header, const std::vector<std::string>& flags,
                                const std::string& out);

} // namespace amulet
