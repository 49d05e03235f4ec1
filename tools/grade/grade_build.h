// What amulet-grade carries from its build (written by CMakeLists.txt): the pristine bench's text,
// and the compiler, flags and evaluator library with which it builds each submission.
#pragma once

#include <string>
#include <vector>

namespace amulet {

extern const char* const kPristineBench;
extern const char* const kGradeCompiler;
std::vector<std::string> gradeFlags();
extern const char* const kGradeEvaluatorLibrary;
extern const char* const kGradeNm; // binutils' nm and objdump, that read a compiled search
extern const char* const kGradeObjdump;
extern const bool kGradeSanitized; // the evaluator carries sanitizers, which reserve vast address space

} // namespace amulet
