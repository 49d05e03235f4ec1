// amulet-read: what the compiler reads in a C++ source, as JSON on standard output (reading.h).
//   amulet-read FILE [-- FLAG...]                 the build's flags, as the compiler is given them
//   amulet-read HEADER --precompile OUT [-- FLAG...]   the header saved for -include-pch
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "reading/clang_reader.h"

namespace {

// Turns a command line into one of two jobs: saving a header precompiled, or describing a source
// as JSON on standard output or in a file. The description is built whole before it goes anywhere.
// Failures end as one line on standard error and exit status 1, so a caller can tell them from a
// description. Exceptions from outside readMain's own try block reach main.
int readMain(int argc, char** argv)
{
    CLI::App app{"Describes what the compiler reads in a C++ source, as JSON"};
    std::string file;
    std::string precompile;
    std::string output;
    std::vector<std::string> flags;
    app.add_option("file", file, "The source to read")->required();
    app.add_option("--precompile", precompile, "Save the source, a header, precompiled here instead");
    app.add_option("--output", output, "Write the description here instead of to standard output");
    app.add_option("flags", flags, "The compiler's flags, after --");
    app.positionals_at_end(false);
    // Returns from readMain here on a bad command line or --help, with the status that CLI11
    // gives.
    CLI11_PARSE(app, argc, argv);
    try {
        // This path comes first and returns, so --output has no effect alongside --precompile.
        if (!precompile.empty()) {
            const std::string problem = amulet::precompileWithClang(file, flags, precompile);
            if (!problem.empty()) {
                std::cerr << "amulet-read: " << problem << "\n";
                return 1;
            }
            return 0;
        }
        // Runs before the output file is opened, so a parse that throws leaves an earlier file
        // there untouched. dump() itself throws on text that isn't valid UTF-8.
        const std::string description = nlohmann::json(amulet::readWithClang(file, flags)).dump();
        if (output.empty()) {
            std::cout << description << "\n";
            return std::cout ? 0 : 1;
        }
        std::ofstream out(output, std::ios::binary);
        out << description << "\n";
        // Closing flushes the buffer, so a write that fails only then still shows in the test
        // below.
        out.close();
        if (!out) {
            std::cerr << "amulet-read: could not write " << output << "\n";
            return 1;
        }
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "amulet-read: " << e.what() << "\n";
        return 1;
    }
}

} // namespace

int main(int argc, char** argv)
{
    try {
        return readMain(argc, argv);
    } catch (...) {
        std::cerr << "amulet-read: could not start\n";
        return 1;
    }
}
