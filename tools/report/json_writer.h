// JSON text written member by member, laid out as nlohmann::json::dump lays out a document (keys
// given in its sorted order), so that a sweep's ten thousand cells are written without a document
// of them in memory: building one cost more than the sweep's own work.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace amulet {

class JsonWriter {
public:
    // Indented by indent spaces a level, or on one line when it is negative.
    explicit JsonWriter(int indent) : indent_(indent) {}

    JsonWriter& openObject() { return open('{'); }
    JsonWriter& openArray() { return open('['); }
    JsonWriter& close();
    // A member's name, which the next value or opening belongs to: plain ASCII, never escaped.
    JsonWriter& key(std::string_view name);
    JsonWriter& number(long value);
    JsonWriter& boolean(bool value);
    // A string, escaped, a byte that is not UTF-8 replaced.
    JsonWriter& text(std::string_view value);
    // Any small value, as dump writes it, indented to where it stands.
    JsonWriter& value(const nlohmann::json& value);

    // The text, once every opening is closed.
    [[nodiscard]] const std::string& str() const { return out_; }

private:
    JsonWriter& open(char bracket);
    // What comes before a value or a key: its separator and line break.
    void element();

    std::string out_;
    int indent_;
    struct Level {
        char closing; // the bracket that closes it
        bool empty;   // nothing written in it yet
    };
    std::vector<Level> open_;
    bool afterKey_ = false;
};

} // namespace amulet
