// amulet-splice: writes a copy of a C++ source with function bodies replaced, or with the
// bench's compass and main renamed so that an evaluator can watch every question; or tells
// whether a function's body is a given text, comments and white space aside.
//
//   amulet-splice SOURCE -o OUT [--body FUNCTION=FILE]... [--observe]
//   amulet-splice SOURCE --same-body FUNCTION=FILE
//
// Exit status: 0 done (or the same body), 1 another body, 2 an error, told on one line.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "source/source.h"
#include "source/splice.h"

namespace {

constexpr int kDiffers = 1;
constexpr int kError = 2;

struct Options {
    std::string source;
    std::string out;
    std::vector<std::string> bodies;
    std::string sameBody;
    bool observe = false;
};

// FUNCTION=FILE split at its first '='.
std::pair<std::string, std::string> functionAndFile(const std::string& arg)
{
    const std::size_t eq = arg.find('=');
    if (eq == 0 || eq == std::string::npos || eq + 1 == arg.size()) {
        throw std::runtime_error("expected FUNCTION=FILE, got '" + arg + "'");
    }
    return {arg.substr(0, eq), arg.substr(eq + 1)};
}

// Writes text to path through a temporary file, so that a failure leaves no output at all.
void writeAtomically(const std::string& path, const std::string& text)
{
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out) {
            static_cast<void>(std::remove(temporary.c_str()));
            throw std::runtime_error(path + ": cannot write the file");
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        static_cast<void>(std::remove(temporary.c_str()));
        throw std::runtime_error(path + ": cannot write the file");
    }
}

// An output of an earlier run must not pass for this one's.
void removeOutput(const Options& o)
{
    if (!o.out.empty()) {
        static_cast<void>(std::remove(o.out.c_str()));
    }
}

int run(const Options& o)
{
    const amulet::Source source = amulet::readSource(o.source);
    if (!o.sameBody.empty()) {
        const auto [function, file] = functionAndFile(o.sameBody);
        return amulet::sameBody(source, function, amulet::readSource(file)) ? 0 : kDiffers;
    }
    std::vector<amulet::BodyReplacement> bodies;
    for (const std::string& arg : o.bodies) {
        auto [function, file] = functionAndFile(arg);
        bodies.push_back({std::move(function), amulet::readSource(file)});
    }
    writeAtomically(o.out, amulet::splice(source, bodies, o.observe));
    return 0;
}

// Parses the command line and runs it; what main does, with nothing left to escape it.
int command(int argc, char** argv)
{
    CLI::App app("Writes a copy of a C++ source with function bodies replaced, or compares a body.",
                 "amulet-splice");
    Options o;
    app.add_option("SOURCE", o.source, "the C++ source to read")->required();
    auto* out = app.add_option("-o,--output", o.out, "where to write the spliced source");
    auto* body = app.add_option("--body", o.bodies, "replace FUNCTION's body with FILE's text")
                     ->type_name("FUNCTION=FILE")
                     ->needs(out);
    auto* observe = app.add_flag("--observe", o.observe,
                                 "rename compass's and main's definitions and declare compass after its own")
                        ->needs(out);
    app.add_option("--same-body", o.sameBody, "exit 0 when FUNCTION's body has FILE's tokens, 1 when not")
        ->type_name("FUNCTION=FILE")
        ->excludes(out)
        ->excludes(body)
        ->excludes(observe);
    try {
        app.parse(argc, argv);
        if (o.out.empty() && o.sameBody.empty()) {
            throw CLI::RequiredError("-o OUT or --same-body");
        }
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help();
        return 0;
    } catch (const CLI::ParseError& e) {
        std::cerr << "amulet-splice: " << e.what() << "\n";
        return kError;
    }
    try {
        return run(o);
    } catch (const amulet::SourceError& e) { // already "FILE:LINE: what", as a compiler says it
        removeOutput(o);
        std::cerr << e.what() << "\n";
        return kError;
    } catch (const std::exception& e) {
        removeOutput(o);
        std::cerr << "amulet-splice: " << e.what() << "\n";
        return kError;
    }
}

} // namespace

int main(int argc, char** argv)
{
    try {
        return command(argc, argv);
    } catch (...) { // a failure of CLI11's own setup or of memory
        static_cast<void>(std::fputs("amulet-splice: internal error\n", stderr));
        return kError;
    }
}
