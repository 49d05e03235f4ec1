// Escaping a submission's text: a UTF-8 decoder that takes nothing on trust, and the escapes.
#include "report/untrusted.h"

#include <cstdint>

#include <nlohmann/json.hpp>

namespace amulet {

namespace {

// What stands for a byte that is not valid UTF-8: U+FFFD, the replacement character.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the valid UTF-8 sequence at text[at], or 0 when there is none: overlong forms,
// surrogates and code points above U+10FFFF are invalid. code receives the code point.
std::size_t sequenceAt(std::string_view text, std::size_t at, std::uint32_t& code)
{
    const auto byte = [&text](std::size_t i) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(text[i]));
    };
    const std::uint32_t lead = byte(at);
    std::size_t length = 0;
    std::uint32_t least = 0;
    if (lead < 0x80U) {
        code = lead;
        return 1;
    }
    if (lead >= 0xC2U && lead <= 0xDFU) {
        length = 2;
        code = lead & 0x1FU;
        least = 0x80U;
    } else if (lead >= 0xE0U && lead <= 0xEFU) {
        length = 3;
        code = lead & 0x0FU;
        least = 0x800U;
    } else if (lead >= 0xF0U && lead <= 0xF4U) {
        length = 4;
        code = lead & 0x07U;
        least = 0x10000U;
    } else {
        return 0;
    }
    if (at + length > text.size()) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const std::uint32_t next = byte(at + i);
        if ((next & 0xC0U) != 0x80U) {
            return 0;
        }
        code = (code << 6U) | (next & 0x3FU);
    }
    const bool surrogate = code >= 0xD800U && code <= 0xDFFFU;
    return code < least || surrogate || code > 0x10FFFFU ? 0 : length;
}

// Whether the code point would steer a terminal or reorder what is shown: C0, DEL, C1, and the
// bidirectional embeddings, overrides and isolates.
bool isControl(std::uint32_t code)
{
    return code < 0x20U || (code >= 0x7FU && code <= 0x9FU) || (code >= 0x202AU && code <= 0x202EU) ||
           (code >= 0x2066U && code <= 0x2069U);
}

// The escape that shows a control character: "\n", "\e", "\x01", "\u{202E}".
std::string escaped(std::uint32_t code)
{
    switch (code) {
    case '\n':
        return "\\n";
    case '\r':
        return "\\r";
    case '\t':
        return "\\t";
    case 0x1BU:
        return "\\e";
    default:
        break;
    }
    static constexpr std::string_view kHex = "0123456789ABCDEF";
    if (code < 0x100U) {
        return std::string("\\x") + kHex[code >> 4U] + kHex[code & 0xFU];
    }
    std::string text = "\\u{";
    for (int shift = 12; shift >= 0; shift -= 4) {
        text += kHex[(code >> static_cast<unsigned>(shift)) & 0xFU];
    }
    return text + "}";
}

} // namespace

std::string shown(std::string_view text, Lines lines)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        std::uint32_t code = 0;
        const std::size_t length = sequenceAt(text, at, code);
        if (length == 0) {
            out += kReplacement;
            ++at;
            continue;
        }
        const bool kept = lines == Lines::Many && (code == '\n' || code == '\t');
        if (isControl(code) && !kept) {
            out += escaped(code);
        } else {
            out.append(text.substr(at, length));
        }
        at += length;
    }
    return out;
}

std::string jsonText(const nlohmann::json& json, int indent)
{
    return json.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace amulet
