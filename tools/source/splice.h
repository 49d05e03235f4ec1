// Splicing a C++ source by its functions: a body replaced, a definition renamed, with
// #line directives so that the compiler still names the original files and lines. It splices only
// our own known sources at build time (the tests' searches into src/main.cpp, the pristine bench's
// judge, which the handout carries spliced): a student's file is read by libclang and grafted as
// the grader does it (tools/grade/graft_main.cpp), never by this hand-written tokenizer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "source/source.h"

namespace amulet {

// What --observe renames the definitions of compass and main to, and what it declares in
// compass's place for the later calls, which then reach a wrapper defined elsewhere.
constexpr std::string_view kObservedCompassName = "amuletBenchCompass";
constexpr std::string_view kObservedMainName = "amuletBenchMain";
constexpr std::string_view kCompassDeclaration =
    "int compass(int guessRow, int guessCol, bool debug, bool doReset);";

// The body of function, between its braces, replaced by the text of body.
struct BodyReplacement {
    std::string function;
    Source body;
};

// The text of source with every body replaced and, when observe, compass's and main's
// definitions renamed and compass declared after its own definition. Throws SourceError,
// naming file and line, when a function has no definition, is named twice, or a body's
// braces do not balance.
std::string splice(const Source& source, const std::vector<BodyReplacement>& bodies, bool observe);

// The names of the functions that source defines at its top level, as spelled, in order.
std::vector<std::string> definedFunctions(const Source& source);

// The text of source with `inline` put before each top-level definition of a function named in
// `unused` that nothing else names: no declaration, no directive, no other function's definition
// but those of `unused` itself. The compiler then checks such a function as before but emits it
// only where it is called, and the code of everything else is what it was. A definition that
// already is inline, constexpr or a template, that opens with an attribute or `extern`, or whose
// name is qualified, `main` or an operator, is left as it is.
std::string inlineUnused(const Source& source, const std::vector<std::string>& unused);

// Whether the tokens between the braces of function's definition are those of body:
// comments and white space do not count. Throws SourceError when there is no definition.
bool sameBody(const Source& source, std::string_view function, const Source& body);

// A #line directive that makes the next line count as line of file.
std::string lineDirective(int line, const std::string& file);

} // namespace amulet
