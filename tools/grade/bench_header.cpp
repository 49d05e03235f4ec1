// The bench's #include lines as a precompiled header: whether a submission's compile may use it.
#include "grade/bench_header.h"

#include <string_view>

#include "source/pristine.h"

namespace amulet {

namespace {

// The source past the #line directives that open it (the bench grafted for grading begins with one).
std::string_view pastLineDirectives(std::string_view source)
{
    while (source.substr(0, 6) == "#line ") {
        const std::size_t newline = source.find('\n');
        source = newline == std::string_view::npos ? std::string_view() : source.substr(newline + 1);
    }
    return source;
}

} // namespace

std::vector<std::string> benchHeaderFlags(const std::string& path, const std::string& pristine,
                                          const std::string& source)
{
    const std::string includes = benchIncludes(pristine);
    if (path.empty() || includes.empty() ||
        pastLineDirectives(source).substr(0, includes.size()) != includes) {
        return {};
    }
    return {"-include", path};
}

} // namespace amulet
