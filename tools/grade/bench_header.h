// The bench's own #include lines as a header that the kit precompiles as it is built, with the
// grader's compiler and flags, so that each submission's compile skips parsing the standard
// headers: the flags that make a submission's compile use it.
#pragma once

#include <string>
#include <vector>

namespace amulet {

// The header's name; its compiled form is this with ".gch" added, which both g++ and clang++
// look for beside a header named by -include (clang++ then passes it on as -include-pch).
constexpr const char* kBenchHeader = "bench.h";

// The flags that make the compiler use the header at path (as the compiler sees it): none, so that
// the source is compiled as it stands, when path is "" or when source does not begin with the
// bench's includes (something of the student's comes before or among them, which a header
// processed ahead of the whole source would overtake).
std::vector<std::string> benchHeaderFlags(const std::string& path, const std::string& pristine,
                                          const std::string& source);

} // namespace amulet
