/*
 * Builds JSON text by appending to one string, with a stack of open brackets that gives the depth
 * and the closing bracket due. Values, keys and openings all pass through element() first, which
 * adds the comma and line break they need. A key raises a flag that makes the next element() add
 * nothing, so its value stays on the same line.
 */
#include "report/json_writer.h"

#include <nlohmann/json.hpp>

#include "report/untrusted.h"

namespace amulet {

void JsonWriter::element()
{
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (open_.empty()) {
        return;
    }
    if (!open_.back().empty) {
        out_ += ',';
    }
    open_.back().empty = false;
    if (indent_ >= 0) {
        out_ += '\n';
        out_.append(open_.size() * static_cast<std::size_t>(indent_), ' ');
    }
}

JsonWriter& JsonWriter::open(char bracket)
{
    element();
    out_ += bracket;
    open_.push_back({bracket == '{' ? '}' : ']', true});
    return *this;
}

JsonWriter& JsonWriter::close()
{
    // Needs an opening still on the stack, since back() of an empty vector is undefined; a
    // container left empty closes at once, as {} or [].
    const Level level = open_.back();
    open_.pop_back();
    if (!level.empty && indent_ >= 0) {
        out_ += '\n';
        out_.append(open_.size() * static_cast<std::size_t>(indent_), ' ');
    }
    out_ += level.closing;
    return *this;
}

JsonWriter& JsonWriter::key(std::string_view name)
{
    element();
    out_ += '"';
    out_ += name;
    out_ += indent_ >= 0 ? "\": " : "\":";
    afterKey_ = true;
    return *this;
}

JsonWriter& JsonWriter::number(long value)
{
    element();
    out_ += std::to_string(value);
    return *this;
}

JsonWriter& JsonWriter::boolean(bool value)
{
    element();
    out_ += value ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::text(std::string_view value)
{
    // Most strings are this tool's own words, which need no escape.
    for (const char c : value) {
        // Where char is signed a byte above 127 is negative, so the first test catches it; where
        // unsigned, the second does.
        if (c < ' ' || c > '~' || c == '"' || c == '\\') {
            return this->value(nlohmann::json(value));
        }
    }
    element();
    out_ += '"';
    out_ += value;
    out_ += '"';
    return *this;
}

JsonWriter& JsonWriter::value(const nlohmann::json& value)
{
    element();
    const std::string dumped = jsonText(value, indent_);
    if (indent_ < 0 || open_.empty()) {
        out_ += dumped;
        return *this;
    }
    // A dump's line breaks are its layout alone: a string's own are escaped.
    const std::string margin(open_.size() * static_cast<std::size_t>(indent_), ' ');
    for (const char c : dumped) {
        out_ += c;
        if (c == '\n') {
            out_ += margin;
        }
    }
    return *this;
}

} // namespace amulet
