// The bench's #include lines as a precompiled header: finding them, and linking the header and its
// compiled form into a submission's directory, where the compiler in the sandbox sees them.
#include "grade/bench_header.h"

#include <filesystem>
#include <string_view>
#include <system_error>

namespace amulet {

namespace {

namespace fs = std::filesystem;

// A line that may stand before or among the bench's includes: blank, or a line comment.
bool isQuiet(const std::string& line)
{
    const std::size_t start = line.find_first_not_of(" \t\r\n");
    return start == std::string::npos || line.compare(start, 2, "//") == 0;
}

// The source past the #line directives that open it (the bench grafted for grading begins with one).
std::string_view pastLineDirectives(std::string_view source)
{
    while (source.substr(0, 6) == "#line ") {
        const std::size_t newline = source.find('\n');
        source = newline == std::string_view::npos ? std::string_view() : source.substr(newline + 1);
    }
    return source;
}

// Links (or, across file systems, copies) one file; false when neither works.
bool place(const fs::path& from, const fs::path& to)
{
    std::error_code error;
    fs::create_hard_link(from, to, error);
    if (error) {
        error.clear();
        fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
    }
    return !error;
}

} // namespace

std::string benchIncludes(const std::string& pristine)
{
    std::size_t end = 0;
    for (std::size_t at = 0; at < pristine.size();) {
        const std::size_t newline = pristine.find('\n', at);
        const std::size_t next = newline == std::string::npos ? pristine.size() : newline + 1;
        const std::string line = pristine.substr(at, next - at);
        if (line.rfind("#include <", 0) == 0) {
            end = next;
        } else if (!isQuiet(line)) {
            break;
        }
        at = next;
    }
    return pristine.substr(0, end);
}

std::vector<std::string> benchHeaderFlags(const std::string& from, const std::string& pristine,
                                          const std::string& source, const std::string& dir)
{
    const std::string includes = benchIncludes(pristine);
    if (from.empty() || includes.empty() ||
        pastLineDirectives(source).substr(0, includes.size()) != includes) {
        return {};
    }
    const std::string compiled = std::string(kBenchHeader) + ".gch";
    for (const std::string& name : {std::string(kBenchHeader), compiled}) {
        if (!place(fs::path(from) / name, fs::path(dir) / name)) {
            return {};
        }
    }
    return {"-include", kBenchHeader};
}

} // namespace amulet
