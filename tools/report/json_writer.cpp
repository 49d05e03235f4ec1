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
    if (empty_.empty()) {
        return;
    }
    if (!empty_.back()) {
        out_ += ',';
    }
    empty_.back() = false;
    if (indent_ >= 0) {
        out_ += '\n';
        out_.append(empty_.size() * static_cast<std::size_t>(indent_), ' ');
    }
}

JsonWriter& JsonWriter::open(char bracket)
{
    element();
    out_ += bracket;
    empty_.push_back(true);
    closing_.push_back(bracket == '{' ? '}' : ']');
    return *this;
}

JsonWriter& JsonWriter::close()
{
    const bool wasEmpty = empty_.back();
    empty_.pop_back();
    if (!wasEmpty && indent_ >= 0) {
        out_ += '\n';
        out_.append(empty_.size() * static_cast<std::size_t>(indent_), ' ');
    }
    out_ += closing_.back();
    closing_.pop_back();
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
    if (indent_ < 0 || empty_.empty()) {
        out_ += dumped;
        return *this;
    }
    // A dump's line breaks are its layout alone: a string's own are escaped.
    const std::string margin(empty_.size() * static_cast<std::size_t>(indent_), ' ');
    for (const char c : dumped) {
        out_ += c;
        if (c == '\n') {
            out_ += margin;
        }
    }
    return *this;
}

} // namespace amulet
