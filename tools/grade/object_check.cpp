// Reading nm's and objdump's listings of an object, and the rules that a search's object keeps.
#include "grade/object_check.h"

#include <algorithm>
#include <array>
#include <sstream>
#include <string_view>

namespace amulet {

namespace {

// Sections whose code or entries run before main or at exit.
constexpr std::array<std::string_view, 2> kStartupCode = {".text.startup", ".text.exit"};
constexpr std::array<std::string_view, 5> kStartupLists = {".init_array", ".preinit_array", ".ctors",
                                                           ".fini_array", ".dtors"};

bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

template <typename Names>
bool among(std::string_view name, const Names& names)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The symbol of a relocation's value, "puts" for "puts-0x0000000000000004"; a local label
// (.LC12, .L.str.3) becomes ".L", since its number differs from object to object.
std::string relocationTarget(std::string value)
{
    const std::size_t offset = value.find_first_of("+-", 1);
    if (offset != std::string::npos) {
        value.erase(offset);
    }
    return startsWith(value, ".L") ? ".L" : value;
}

// True for a symbol of the standard library's namespace defined strongly, not as a template's
// weak instance: only a specialisation written into namespace std would define one.
bool strongInStd(char type, std::string_view symbol)
{
    const bool strong =
        type == 'T' || type == 'D' || type == 'B' || type == 'R' || type == 'G' || type == 'S';
    return strong &&
           (startsWith(symbol, "_ZNSt") || startsWith(symbol, "_ZSt") || startsWith(symbol, "_ZNKSt"));
}

// What is wrong with a symbol that the submission defines and the pristine bench does not.
std::string problemWith(char type, const std::string& symbol)
{
    if (!startsWith(symbol, "_Z")) {
        return "defines " + symbol + ", a name with C linkage, which would replace the library's";
    }
    for (const std::string_view replaced : {"_Znw", "_Zna", "_Zdl", "_Zda"}) {
        if (startsWith(symbol, replaced)) {
            return "replaces the global operator new or delete (" + symbol + ")";
        }
    }
    if (symbol.find("6amulet") != std::string::npos) {
        return "defines " + symbol + " in the evaluator's namespace";
    }
    if (strongInStd(type, symbol)) {
        return "defines " + symbol + " in namespace std";
    }
    return "";
}

} // namespace

ObjectProfile objectProfile(const std::string& nmOutput, const std::string& relocations)
{
    ObjectProfile profile;
    std::istringstream symbols(nmOutput);
    for (std::string line; std::getline(symbols, line);) {
        std::istringstream fields(line);
        std::string first;
        std::string second;
        std::string third;
        fields >> first >> second >> third;
        // "ADDRESS TYPE NAME", or "TYPE NAME" for a common symbol listed without an address.
        if (!third.empty()) {
            profile.defined.insert(second.append(" ").append(third));
        } else if (!second.empty()) {
            profile.defined.insert(first.append(" ").append(second));
        }
    }
    std::istringstream listing(relocations);
    std::string section;
    constexpr std::string_view kHeader = "RELOCATION RECORDS FOR [";
    for (std::string line; std::getline(listing, line);) {
        if (startsWith(line, kHeader)) {
            section = line.substr(kHeader.size(), line.find(']') - kHeader.size());
            continue;
        }
        std::istringstream fields(line);
        std::string offset;
        std::string type;
        std::string value;
        fields >> offset >> type >> value;
        if (value.empty() || offset == "OFFSET") {
            continue;
        }
        if (among(section, kStartupLists)) {
            ++profile.startupEntries;
        } else if (among(section, kStartupCode)) {
            profile.startupTargets.insert(relocationTarget(value));
        }
    }
    return profile;
}

std::vector<std::string> objectAlterations(const ObjectProfile& pristine, const ObjectProfile& submission)
{
    std::vector<std::string> lines;
    for (const std::string& entry : submission.defined) {
        if (pristine.defined.count(entry) != 0) {
            continue;
        }
        const std::string problem = problemWith(entry.front(), entry.substr(2));
        if (!problem.empty()) {
            lines.push_back(problem);
        }
    }
    if (submission.startupEntries > pristine.startupEntries) {
        lines.emplace_back("adds a function that runs before main or at exit");
    }
    std::vector<std::string> extra;
    std::set_difference(submission.startupTargets.begin(), submission.startupTargets.end(),
                        pristine.startupTargets.begin(), pristine.startupTargets.end(),
                        std::back_inserter(extra));
    if (!extra.empty()) {
        std::string names;
        for (const std::string& name : extra) {
            names += (names.empty() ? "" : ", ") + name;
        }
        lines.push_back(
            "runs code before main (a variable that is not constexpr, initialised by a call?): it uses " +
            names);
    }
    return lines;
}

} // namespace amulet
