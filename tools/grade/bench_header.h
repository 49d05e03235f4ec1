// The bench's own #include lines as a header that the grader precompiles once per run, so that
// each submission's compile skips parsing the standard headers: which text that is, and putting
// the header and its compiled form beside a submission whose source begins with it untouched.
#pragma once

#include <string>
#include <vector>

namespace amulet {

// The header's name; its compiled form is this with ".gch" added, which both g++ and clang++
// look for beside a header named by -include (clang++ then passes it on as -include-pch).
constexpr const char* kBenchHeader = "bench.h";

// The bench's text from its start through its last #include line, when nothing but comments and
// blank lines come before or among them; "" when the bench does not begin so.
std::string benchIncludes(const std::string& pristine);

// Puts the header and its compiled form from directory from (made by the grader at its start)
// into dir, and returns the flags that make the compiler use them: none, so that the source is
// compiled as it stands, when from is "", when source does not begin with the bench's includes
// (something of the student's comes before or among them), or when the files cannot be put there.
std::vector<std::string> benchHeaderFlags(const std::string& from, const std::string& pristine,
                                          const std::string& source, const std::string& dir);

} // namespace amulet
