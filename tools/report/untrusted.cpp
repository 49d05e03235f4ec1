// Escaping a submission's text: a UTF-8 decoder that takes nothing on trust, and the escapes.
#include "report/untrusted.h"

#include <algorithm>
#include <array>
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

// Whether the code point would steer a terminal, reorder what is shown, hide itself or break a
// line: C0, DEL, C1 (U+0085 among them), the line and paragraph separators, and every format
// character (Unicode's category Cf: the bidirectional marks, embeddings, overrides and isolates,
// the zero-width characters, the byte order mark, the tags).
bool isControl(std::uint32_t code)
{
    struct Range {
        std::uint32_t first;
        std::uint32_t last;
    };
    static constexpr std::array<Range, 21> kFormats = {{
        {0x00ADU, 0x00ADU},   {0x0600U, 0x0605U},   {0x061CU, 0x061CU},   {0x06DDU, 0x06DDU},
        {0x070FU, 0x070FU},   {0x0890U, 0x0891U},   {0x08E2U, 0x08E2U},   {0x180EU, 0x180EU},
        {0x200BU, 0x200FU},   {0x2028U, 0x202EU},   {0x2060U, 0x2064U},   {0x2066U, 0x206FU},
        {0xFEFFU, 0xFEFFU},   {0xFFF9U, 0xFFFBU},   {0x110BDU, 0x110BDU}, {0x110CDU, 0x110CDU},
        {0x13430U, 0x1343FU}, {0x1BCA0U, 0x1BCA3U}, {0x1D173U, 0x1D17AU}, {0xE0001U, 0xE0001U},
        {0xE0020U, 0xE007FU},
    }};
    if (code < 0x20U || (code >= 0x7FU && code <= 0x9FU)) {
        return true;
    }
    return std::any_of(kFormats.begin(), kFormats.end(),
                       [code](const Range& range) { return code >= range.first && code <= range.last; });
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
    for (int shift = code > 0xFFFFU ? 16 : 12; shift >= 0; shift -= 4) {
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
