// Conditional groups of a source: which #if, #ifdef, #ifndef, #elif, #else and #endif lines
// belong together, and which top-level declarations each group holds, so that a group can be
// kept whole and never paired with another file's lines.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "source/source.h"

namespace amulet {

enum class Conditional {
    None,      // not a conditional line
    Opens,     // #if, #ifdef, #ifndef
    Continues, // #elif, #else (and C++23's #elifdef, #elifndef)
    Closes,    // #endif
};

// What a directive's text does to conditional groups.
Conditional conditionalOf(std::string_view directive);

// The groups of one source, each fact by the index of a declaration in declarations(source).
struct ConditionalGroups {
    // For a line of a group that stands among the top-level declarations, the index of the
    // group's opening line; kNoToken for anything else.
    std::vector<std::size_t> groupOf;
    // For a group's opening line, the index of its #endif; kNoToken for anything else.
    std::vector<std::size_t> closeOf;
    // Where each declaration stands, as a short key: how deep in groups, the #if line of the
    // innermost group around it and which of its branches; "" for none. Two declarations stand
    // alike, in one source or two, when their keys are equal.
    std::vector<std::string> context;
    // Why a declaration's conditional lines do not pair up, within it or among the top-level
    // declarations ("" when they do): a group must lie inside one declaration or hold whole ones.
    std::vector<std::string> unpaired;
};

ConditionalGroups conditionalGroups(const Source& source, const std::vector<Declaration>& all);

} // namespace amulet
