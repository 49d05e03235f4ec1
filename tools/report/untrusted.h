// Text that comes from a submission (its file name, an exception's text, what the compiler or
// its program printed), made fit for any output: control characters shown escaped, invalid
// UTF-8 replaced, and a one-line field kept to one line. Every report passes such text through
// shown() before it writes it, so that no byte of a submission reaches a terminal, a table, a
// CSV, a JSON writer or a page as it came.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace amulet {

// Whether the text may keep its line breaks (a compiler's output, a source shown whole) or is a
// field of one line (a name, a verdict, a detail).
enum class Lines { One, Many };

// The text with each control character (C0, DEL, C1), each format character (Unicode's category Cf:
// bidirectional marks and overrides, zero-width characters, tags) and the line and paragraph
// separators U+2028 and U+2029 written as
// \n, \r, \t, \e or \xHH / \u{HHHH}, and each byte that is not part of valid UTF-8 replaced by
// U+FFFD. With Lines::Many a line feed and a tab are kept as they are.
std::string shown(std::string_view text, Lines lines = Lines::One);

// A JSON document as text (indented by indent, or on one line when it is negative), a byte that
// is not UTF-8 replaced rather than thrown on, so that no text stops a report being written.
std::string jsonText(const nlohmann::json& json, int indent = 2);

} // namespace amulet
