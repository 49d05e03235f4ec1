// What the compiler read in a source: the description that amulet-read writes, from libclang's
// parse with the build's own flags, and that the grader reads back. Every place is a byte offset
// into the source as given, [begin, end), with the 1-based line where it begins. Nothing here
// reads C++: the grader knows a submission only through this description.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace amulet {

struct Place {
    std::size_t begin = 0;
    std::size_t end = 0;
    int line = 0;
};

// A definition at the top level (its semantic parent is the translation unit): a function with
// its body, or a variable.
struct Defined {
    std::string name;
    std::string type; // canonical, a function's with its noexcept or throw() clause set aside
    bool function = false;
    Place extent; // as the compiler reports it: a variable's ends before its `;`
};

// A token as the compiler lexes it: comments and skipped groups left out, digraphs mapped to the
// tokens they stand for (`<%` is `{`, `%:` is `#`).
struct ViewToken {
    std::string spelling;
    std::size_t at = 0;
    int line = 0;
};

// One expansion of a macro of the source itself, where it stands, and where its definition does.
struct Expansion {
    std::string name;
    std::size_t at = 0;
    int line = 0;
    std::size_t definedAt = 0;
    int definedLine = 0;
};

// What reaches past the code it stands in, in any spelling: "asm", an attribute by its name
// ("constructor", "section"), or a pragma by its text ("GCC poison rand").
struct Reach {
    std::string kind; // "asm", "attribute" or "pragma"
    std::string what;
    std::size_t at = 0;
    int line = 0;
};

struct Reading {
    std::vector<std::string> errors;     // the parse's errors, "LINE: message", the first few
    std::vector<Defined> definitions;    // in the order of the source
    std::vector<Place> skipped;          // the groups that the preprocessor skips
    std::vector<std::string> inclusions; // every file that the parse opened but the source, by path
    std::vector<std::string> outside;    // those of them that are no header on the compiler's own path
    std::vector<Expansion> expansions;
    std::vector<Reach> reaches;
    std::vector<ViewToken> tokens; // the whole source as the compiler sees it
};

// As JSON, each piece by its own pair (the grader's reader throws nlohmann::json::exception).
void to_json(nlohmann::json& json, const Place& place);
void from_json(const nlohmann::json& json, Place& place);
void to_json(nlohmann::json& json, const Defined& defined);
void from_json(const nlohmann::json& json, Defined& defined);
void to_json(nlohmann::json& json, const ViewToken& token);
void from_json(const nlohmann::json& json, ViewToken& token);
void to_json(nlohmann::json& json, const Expansion& expansion);
void from_json(const nlohmann::json& json, Expansion& expansion);
void to_json(nlohmann::json& json, const Reach& reach);
void from_json(const nlohmann::json& json, Reach& reach);
void to_json(nlohmann::json& json, const Reading& reading);
void from_json(const nlohmann::json& json, Reading& reading); // throws nlohmann::json::exception

// The text of a source with what the compiler never reads (skipped groups) blanked, line breaks
// kept, and its digraphs spelled as the tokens they are, padded to the same length.
std::string compiledText(const std::string& text, const Reading& reading);

// The bench's findAmulet type, which the slot's definition has whatever its spelling.
constexpr const char* kSlotType = "int (int, int, int, int, int, bool)";

} // namespace amulet
