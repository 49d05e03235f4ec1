// Reading what a view of a sweep writes, a line at a time.
#pragma once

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
