// amulet-pristine: writes the bench as handed out from a src/main.cpp that may hold an
// instructor's own solution, and names on standard output what it left out.
//
//   amulet-pristine SOURCE -o OUT --outline FILE --slot FILE [--keep NAME]... [--includes FILE]
//
// Exit status: 0 done, 2 an error, told on one line.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "source/pristine.h"
#include "source/source.h"

namespace {

constexpr int kError = 2;

struct Options {
    std::string source;
    std::string out;
    std::string outline;
    std::string slot;
    std::vector<std::string> keep;
    std::string includes;
};

// Writes text to path through a temporary file, so that a reader never sees half of it.
void writeWhole(const std::string& path, const std::string& text)
{
    const std::string temporary = path + ".tmp";
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out || std::rename(temporary.c_str(), path.c_str()) != 0) {
        static_cast<void>(std::remove(temporary.c_str()));
        throw std::runtime_error(path + ": cannot write the file");
    }
}

int run(const Options& o)
{
    const amulet::Source source = amulet::readSource(o.source);
    const amulet::PristineBench bench =
        amulet::pristineBench(source, amulet::readOutline(amulet::readSource(o.outline).text()),
                              amulet::readSource(o.slot).text(), o.keep);
    writeWhole(o.out, bench.text);
    if (!o.includes.empty()) {
        writeWhole(o.includes, amulet::benchIncludes(bench.text));
    }
    for (const std::string& line : bench.leftOut) {
        std::cout << "Left out of the handout and the pristine bench: " << o.source << ", " << line << "\n";
    }
    if (!bench.leftOut.empty()) {
        std::cout << "(to hand out an addition, name it in the CMake cache variable AMULET_HANDOUT_KEEP)\n";
    }
    return 0;
}

int command(int argc, char** argv)
{
    CLI::App app("Writes the bench as handed out, and names what it left out.", "amulet-pristine");
    Options o;
    app.add_option("SOURCE", o.source, "the bench's source, as the instructor's src/main.cpp holds it")
        ->required();
    app.add_option("-o,--output", o.out, "where to write the bench as handed out")->required();
    app.add_option("--outline", o.outline, "the bench's own top-level declarations, one a line")->required();
    app.add_option("--slot", o.slot, "findAmulet's definition as handed out, with its comment")->required();
    app.add_option("--keep", o.keep, "an addition to hand out too: its name, or its preprocessor line")
        ->type_name("NAME");
    app.add_option("--includes", o.includes,
                   "also write the handed-out bench's opening #include lines, which the kit precompiles");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help();
        return 0;
    } catch (const CLI::ParseError& e) {
        std::cerr << "amulet-pristine: " << e.what() << "\n";
        return kError;
    }
    try {
        return run(o);
    } catch (const amulet::SourceError& e) {
        std::cerr << e.what() << "\n";
    } catch (const std::exception& e) {
        std::cerr << "amulet-pristine: " << e.what() << "\n";
    }
    static_cast<void>(std::remove(o.out.c_str()));
    return kError;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        return command(argc, argv);
    } catch (...) {
        static_cast<void>(std::fputs("amulet-pristine: internal error\n", stderr));
        return kError;
    }
}
