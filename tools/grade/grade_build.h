// What amulet-grade carries from its build (written by CMakeLists.txt): the pristine bench's text,
// the compiler, flags and libraries with which it builds each submission's search, and the judge.
#pragma once

#include <string>
#include <vector>

namespace amulet {

extern const char* const kPristineBench;
extern const char* const kGradeCompiler;
std::vector<std::string> gradeFlags();
std::vector<std::string> gradeSearchLibraries(); // the search's runtime, as object files
std::vector<std::string> gradeSearchLinkFlags(); // how the search's program is linked, as amulet-exhaustive's
extern const char* const kGradeJudge;            // the judge, built from the pristine bench
extern const char* const kGradeBenchHeader;      // the bench's includes, precompiled beside it
extern const char* const kGradeReader;           // amulet-read, which reads a source with libclang
extern const char* const kGradeReadingHeader;    // the bench's includes, precompiled for amulet-read
extern const bool kGradeSanitized; // the judge carries sanitizers, which reserve vast address space

} // namespace amulet
