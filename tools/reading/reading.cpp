// The description of a reading as JSON, both ways, and the source as the compiler compiles it.
#include "reading/reading.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace amulet {

// Carries a Reading through JSON and back, and applies one to the text of its source. The JSON
// library finds these pairs by argument type, so converting a Reading converts the elements of its
// lists, and a Defined its extent, through the functions here. Small pieces travel as arrays known
// by position, while Defined and Reading are objects known by key. Both halves of a pair must
// therefore change together. compiledText works on a copy, first over the skipped groups and then
// over the tokens.
void to_json(nlohmann::json& json, const Place& place)
{
    json = {place.begin, place.end, place.line};
}

void from_json(const nlohmann::json& json, Place& place)
{
    // Place{10, 25, 3} travels as [10, 25, 3]. at() throws when an element is missing, while extra
    // ones go unnoticed.
    place.begin = json.at(0).get<std::size_t>();
    place.end = json.at(1).get<std::size_t>();
    place.line = json.at(2).get<int>();
}

void to_json(nlohmann::json& json, const Defined& defined)
{
    // A list made up wholly of pairs that start with a string becomes an object, not an array.
    json = {{"name", defined.name},
            {"type", defined.type},
            {"function", defined.function},
            {"extent", defined.extent}};
}

void from_json(const nlohmann::json& json, Defined& defined)
{
    json.at("name").get_to(defined.name);
    json.at("type").get_to(defined.type);
    json.at("function").get_to(defined.function);
    json.at("extent").get_to(defined.extent);
}

void to_json(nlohmann::json& json, const ViewToken& token)
{
    json = {token.spelling, token.at, token.line};
}

void from_json(const nlohmann::json& json, ViewToken& token)
{
    json.at(0).get_to(token.spelling);
    json.at(1).get_to(token.at);
    json.at(2).get_to(token.line);
}

void to_json(nlohmann::json& json, const Expansion& expansion)
{
    json = {expansion.name, expansion.at, expansion.line, expansion.definedAt, expansion.definedLine};
}

void from_json(const nlohmann::json& json, Expansion& expansion)
{
    json.at(0).get_to(expansion.name);
    json.at(1).get_to(expansion.at);
    json.at(2).get_to(expansion.line);
    json.at(3).get_to(expansion.definedAt);
    json.at(4).get_to(expansion.definedLine);
}

void to_json(nlohmann::json& json, const Reach& reach)
{
    json = {reach.kind, reach.what, reach.at, reach.line};
}

void from_json(const nlohmann::json& json, Reach& reach)
{
    json.at(0).get_to(reach.kind);
    json.at(1).get_to(reach.what);
    json.at(2).get_to(reach.at);
    json.at(3).get_to(reach.line);
}

void to_json(nlohmann::json& json, const Reading& reading)
{
    // An empty list is still written, as [], because from_json asks for every key.
    json = {{"errors", reading.errors},   {"definitions", reading.definitions},
            {"skipped", reading.skipped}, {"inclusions", reading.inclusions},
            {"outside", reading.outside}, {"expansions", reading.expansions},
            {"reaches", reading.reaches}, {"tokens", reading.tokens}};
}

void from_json(const nlohmann::json& json, Reading& reading)
{
    // Fields are filled one by one, so an exception part way leaves the earlier ones already
    // replaced.
    json.at("errors").get_to(reading.errors);
    json.at("definitions").get_to(reading.definitions);
    json.at("skipped").get_to(reading.skipped);
    json.at("inclusions").get_to(reading.inclusions);
    json.at("outside").get_to(reading.outside);
    json.at("expansions").get_to(reading.expansions);
    json.at("reaches").get_to(reading.reaches);
    json.at("tokens").get_to(reading.tokens);
}

std::string compiledText(const std::string& text, const Reading& reading)
{
    std::string compiled = text;
    for (const Place& skipped : reading.skipped) {
        // The end is held to the text's size, so a range that runs past it, or starts there,
        // touches nothing outside.
        for (std::size_t i = skipped.begin; i < std::min(skipped.end, compiled.size()); ++i) {
            // One character for one keeps the offsets in reading.tokens valid for the loop below.
            compiled[i] = compiled[i] == '\n' ? '\n' : ' ';
        }
    }
    for (const ViewToken& token : reading.tokens) {
        // The bound is tested first, as the lines after it index the text. Digraphs begin with one
        // of these three characters.
        if (token.at >= compiled.size() ||
            (compiled[token.at] != '<' && compiled[token.at] != '%' && compiled[token.at] != ':')) {
            continue;
        }
        // Near the end of the text this holds fewer than four characters; substr can't throw,
        // since token.at is inside.
        const std::string_view written = std::string_view(compiled).substr(token.at, 4);
        // "%:%:", which stands for "##", is the one digraph of four characters; the others, such
        // as "<%" or ":>", have two.
        const std::size_t length = written.substr(0, 4) == "%:%:" ? 4 : 2;
        if (token.spelling.size() < length && written.substr(0, length) != token.spelling) {
            compiled.replace(token.at, length,
                             token.spelling + std::string(length - token.spelling.size(), ' '));
        }
    }
    return compiled;
}

} // namespace amulet
