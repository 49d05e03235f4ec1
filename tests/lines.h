// Reading what a view of a sweep writes, a line at a time.
#pragma once

#include <algorithm>
#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

// The lines of a text, each without its '\n', the first at index 0.
inline std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The last line of a text that is not empty, without its line end ('\n', or "\r\n" as a
// terminal writes it).
inline std::string lastLine(const std::string& text)
{
    const std::size_t end = text.find_last_not_of("\r\n");
    if (end == std::string::npos) {
        return "";
    }
    const std::size_t start = text.rfind('\n', end);
    const std::size_t begin = start == std::string::npos ? 0 : start + 1;
    return text.substr(begin, end + 1 - begin);
}

// The end of a long output, where a report ends with its verdict, for a failed assertion's message.
inline std::string tailOf(const std::string& text)
{
    constexpr std::size_t kShown = 3000;
    return text.substr(text.size() - std::min(text.size(), kShown));
}
