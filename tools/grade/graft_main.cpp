// amulet-graft: the student's build of their search, made as amulet-grade makes it. It reads the
// student's file with libclang and the build's own flags, checks it against the pristine bench
// (checkIntegrity), prints the changes that the grader would list, and writes the source that the
// grader compiles: the student's file with only the bench's definitions put back.
//   amulet-graft FILE --pristine BENCH --pristine-reading JSON -o OUT [--flags-out RSP --header H] -- FLAG...
//   amulet-graft --pristine BENCH --pristine-reading JSON --bench OUT
//   amulet-graft FILE --pristine BENCH --pristine-reading JSON --same-slot -- FLAG...
// The second form writes the pristine bench around a slot declared only: the bench's own program
// for the student's search. The third exits 0 when FILE's findAmulet is still the one handed out,
// 1 when it is not (or cannot be read). RSP receives the flags that the compile of OUT adds, as the grader
// adds them: `-include H`, the bench's precompiled includes, when the file opens with the bench's own. Files
// are written only when their text changes, so that nothing is built again for nothing.
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "grade/integrity.h"
#include "grade/submission.h"
#include "reading/clang_reader.h"

namespace {

// The file that the messages name, as the student's build and the compiler's #line name it.
constexpr const char* kShown = "src/main.cpp";

bool writeIfChanged(const std::string& path, const std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (in && std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) == text) {
        return true;
    }
    in.close();
    std::ofstream out(path, std::ios::binary);
    out << text;
    out.close();
    if (!out) {
        std::cerr << "amulet-graft: could not write " << path << "\n";
    }
    return static_cast<bool>(out);
}

// The file's text, or why not, told on standard error.
bool readText(const std::string& file, std::string& text)
{
    std::string problem;
    if (!amulet::readSource(file, text, problem)) {
        std::cerr << "amulet-graft: " << problem << "\n";
        return false;
    }
    return true;
}

// A word of a compiler's response file (@FILE): its blanks, quotes and backslashes escaped.
std::string responseWord(const std::string& word)
{
    std::string escaped;
    for (const char c : word) {
        if (std::string_view(" \t\n\r'\"\\").find(c) != std::string_view::npos) {
            escaped += '\\';
        }
        escaped += c;
    }
    return escaped;
}

int fail(const std::string& why)
{
    std::cerr << kShown << ": error: " << why << "\n";
    return 1;
}

int graftMain(int argc, char** argv)
{
    CLI::App app{"Writes the student's search as amulet-grade builds it, from libclang's reading"};
    std::string file;
    std::string pristineFile;
    std::string pristineReadingFile;
    std::string output;
    std::string bench;
    std::string flagsOut;
    std::string header;
    std::vector<std::string> flags;
    bool sameSlot = false;
    app.add_option("file", file, "The student's source");
    app.add_flag("--same-slot", sameSlot, "Exit 0 when findAmulet is the one handed out, 1 when not");
    app.add_option("--pristine", pristineFile, "The pristine bench")->required();
    app.add_option("--pristine-reading", pristineReadingFile,
                   "amulet-read's description of the pristine bench")
        ->required();
    app.add_option("-o,--output", output, "Where the source to compile goes");
    app.add_option("--bench", bench, "Write the pristine bench around a slot declared only, here");
    app.add_option("--flags-out", flagsOut, "Where the compile's added flags go, one a line");
    app.add_option("--header", header, "The bench's includes, precompiled beside it as HEADER.gch");
    app.add_option("flags", flags, "The compiler's flags, after --");
    app.positionals_at_end(false);
    CLI11_PARSE(app, argc, argv);

    std::string pristine;
    std::string described;
    if (!readText(pristineFile, pristine) || !readText(pristineReadingFile, described)) {
        return 1;
    }
    amulet::Reading pristineReading;
    try {
        pristineReading = nlohmann::json::parse(described).get<amulet::Reading>();
    } catch (const nlohmann::json::exception& e) {
        std::cerr << "amulet-graft: " << pristineReadingFile
                  << " is not amulet-read's description: " << e.what() << "\n";
        return 1;
    }
    if (!bench.empty()) {
        const std::string around = amulet::benchAround(pristine, pristineReading);
        if (around.empty()) {
            std::cerr << "amulet-graft: " << pristineFile << " holds no findAmulet of the bench's type\n";
            return 1;
        }
        return writeIfChanged(bench, around) ? 0 : 1;
    }
    if (file.empty() || (output.empty() && !sameSlot)) {
        std::cerr << "amulet-graft: give the student's FILE and -o OUT, or --bench OUT\n";
        return 1;
    }
    std::string text;
    if (!readText(file, text)) {
        return 1;
    }
    amulet::Reading reading;
    try {
        reading = amulet::readWithClang(file, flags);
    } catch (const std::exception& e) {
        return fail(std::string("could not be read: ") + e.what());
    }
    if (const std::string outside = amulet::outsideFiles(reading); !outside.empty()) {
        return fail(outside);
    }
    const amulet::Integrity integrity = amulet::checkIntegrity(pristine, pristineReading, text, reading);
    if (sameSlot) {
        return integrity.slotAsHandedOut ? 0 : 1;
    }
    for (const std::string& change : integrity.alterations) {
        std::cerr << kShown << ": warning: outside findAmulet, the grader lists: " << change << "\n";
    }
    if (integrity.graded.empty()) {
        return fail("no search to grade: " + integrity.ungradable);
    }
    const std::string added =
        integrity.opensWithBenchIncludes && !header.empty() ? "-include\n" + responseWord(header) + "\n" : "";
    return writeIfChanged(output, integrity.graded) && (flagsOut.empty() || writeIfChanged(flagsOut, added))
               ? 0
               : 1;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        return graftMain(argc, argv);
    } catch (...) {
        std::cerr << "amulet-graft: could not start\n";
        return 1;
    }
}
