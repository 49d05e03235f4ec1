// Texts that a submission may bring into a report (in its file name, an exception's text or a
// compiler's message) to steer a terminal, forge a row, plant a formula or break UTF-8.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace hostile {

// U+202E, which shows what follows it right to left, in UTF-8.
constexpr const char* kRightToLeftOverride = "\xE2\x80\xAE"; // NOLINT(misc-misleading-bidirectional)

struct Text {
    const char* name;
    std::string text;
};

inline void PrintTo(const Text& t, std::ostream* os)
{
    *os << t.name;
}

inline std::vector<Text> texts()
{
    return {
        {"Newline", "alice\nalice_forged graded 7 7.00 100"},
        {"Escape", "\x1b[2J\x1b]0;owned\x07"
                   "bob"},
        {"CarriageReturn", "carol\rgraded"},
        {"Formula", R"(=HYPERLINK("http://x","y"))"},
        {"InvalidUtf8", "dan\xff\xc3("},
        {"BidiOverride", std::string("eve") + kRightToLeftOverride + "gnp.exe"},
        {"RightToLeftMark", "fay\xE2\x80\x8Fgnp.exe"}, // U+200F
        {"ArabicLetterMark", "gus\xD8\x9Cgnp.exe"},    // U+061C
        {"ZeroWidthSpace", "hal\xE2\x80\x8Bhal"},      // U+200B
        {"ByteOrderMark", "ivy\xEF\xBB\xBFivy"},       // U+FEFF
        {"TagLetter", "jon\xF3\xA0\x81\x81jon"},       // U+E0041
        {"LineSeparator", "kim\xE2\x80\xA8"
                          "alice_forged graded 7 7.00 100"}, // U+2028
        {"ParagraphSeparator", "lea\xE2\x80\xA9"
                               "alice_forged graded 7 7.00 100"}, // U+2029
        {"NextLine", "max\xC2\x85"
                     "alice_forged graded 7 7.00 100"},      // U+0085
        {"PopDirectionalIsolate", "ned\xE2\x81\xA9gnp.exe"}, // U+2069
        // '/' and U+000A in three bytes each, overlong forms that UTF-8 forbids.
        {"Overlong", "oda\xE0\x80\xAF\xE0\x80\x8A"
                     "alice_forged graded 7 7.00 100"},
    };
}

// Whether the text holds a byte that steers a terminal or is not UTF-8 (a line feed aside; an
// overlong form among them), or a character that is invisible or breaks a line: a format character
// (category Cf), U+2028, U+2029 or U+0085.
inline bool holdsRawBytes(const std::string& text)
{
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\n') || byte == 0x7F || byte == 0xFF) {
            return true;
        }
    }
    for (const char* invisible :
         {"\xE2\x80\x8F", "\xD8\x9C", "\xE2\x80\x8B", "\xEF\xBB\xBF", "\xF3\xA0\x81\x81", "\xE2\x80\xA8",
          "\xE2\x80\xA9", "\xC2\x85", "\xE2\x81\xA9", "\xE0\x80"}) {
        if (text.find(invisible) != std::string::npos) {
            return true;
        }
    }
    return text.find("\xc3(") != std::string::npos || text.find(kRightToLeftOverride) != std::string::npos;
}

} // namespace hostile
