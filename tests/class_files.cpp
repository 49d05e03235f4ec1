// Writing test submissions by splicing texts into the pristine bench at the places that
// source.h finds, never from a copy of the bench.
#include "class_files.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "grade/grade_build.h"
#include "source/source.h"

#include <nlohmann/json.hpp>

namespace classfiles {

namespace fs = std::filesystem;

std::string pristine()
{
    return amulet::kPristineBench;
}

// NOLINTNEXTLINE(misc-no-recursion): a fixture may paste in others, a level or two deep
std::string fixture(const std::string& name)
{
    const fs::path dir(AMULET_FIXTURES_DIR);
    std::istringstream lines(contentsOf((dir / name).string()));
    std::string out;
    const std::string include = "#include \"";
    for (std::string line; std::getline(lines, line);) {
        const std::size_t at = line.find(include);
        if (at == std::string::npos || line.find_first_not_of(' ') != at) {
            out += line + "\n";
            continue;
        }
        const std::string inner = line.substr(at + include.size(), line.rfind('"') - at - include.size());
        out += fs::exists(dir / inner) ? fixture(inner) : fixture("submissions/" + inner);
    }
    return out;
}

namespace {

amulet::FunctionDefinition definition(const std::string& source, const std::string& function)
{
    return amulet::findDefinition(amulet::Source("test", source), function);
}

} // namespace

std::string withBody(const std::string& source, const std::string& function, const std::string& body)
{
    const amulet::FunctionDefinition def = definition(source, function);
    return source.substr(0, def.open.end) + "\n" + body + source.substr(def.close.begin);
}

std::string withSignature(const std::string& source, const std::string& function,
                          const std::string& signature)
{
    const amulet::Source parsed("test", source);
    const amulet::FunctionDefinition def = amulet::findDefinition(parsed, function);
    for (const amulet::Declaration& declaration : amulet::declarations(parsed)) {
        if (declaration.nameToken == def.nameIndex) {
            const std::size_t at = parsed.tokens().at(declaration.first).begin;
            return source.substr(0, at) + signature + "\n" + source.substr(def.open.begin);
        }
    }
    throw std::runtime_error("no declaration of " + function);
}

std::string intoBody(const std::string& source, const std::string& function, const std::string& text)
{
    const amulet::FunctionDefinition def = definition(source, function);
    return source.substr(0, def.open.end) + "\n" + text + "\n" + source.substr(def.open.end);
}

std::string before(const std::string& source, const std::string& function, const std::string& text)
{
    const amulet::Source parsed("test", source);
    const amulet::FunctionDefinition def = amulet::findDefinition(parsed, function);
    for (const amulet::Declaration& declaration : amulet::declarations(parsed)) {
        if (declaration.nameToken == def.nameIndex) {
            const std::size_t at = parsed.tokens().at(declaration.first).begin;
            return source.substr(0, at) + text + "\n" + source.substr(at);
        }
    }
    throw std::runtime_error("no declaration of " + function);
}

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

std::vector<NamedSource> honestSubmissions()
{
    const std::string optimal = withBody(pristine(), "findAmulet", fixture("optimal_search.inc"));
    const std::string renamed =
        withBody(pristine(), "findAmulet", fixture("submissions/renamed_parameters.inc"));
    std::vector<NamedSource> all = {
        {"readme_signature",
         withSignature(
             optimal, "findAmulet",
             "int findAmulet(int rowLow, int rowHigh, int colLow, int colHigh, int guessCount, bool debug)")},
        {"renamed_parameters",
         withSignature(renamed, "findAmulet",
                       "int findAmulet(int low, int high, int left, int right, int count, bool narrate)")},
        {"const_parameters",
         withSignature(renamed, "findAmulet",
                       "int findAmulet(const int low, const int high, int const left, const int right,\n"
                       "               [[maybe_unused]] const int count, const bool narrate)")},
        {"byte_order_mark", "\xEF\xBB\xBF" + optimal},
        {"crlf_line_ends", replaced(optimal, "\n", "\r\n")},
        {"split_string_literals",
         replaced(optimal, "\"compass(): Resetting the compass and secret location\"",
                  "\"compass(): Resetting the compass \"\n                     \"and secret location\"")},
    };
    for (const char* additions : {"using_namespace_std", "global_int", "global_struct", "global_objects",
                                  "amulet_search", "bits_stdcpp", "define_max_row"}) {
        all.push_back({additions, before(optimal, "findAmulet",
                                         fixture(std::string("submissions/") + additions + ".before.inc"))});
    }
    return all;
}

std::string put(const ScratchDir& dir, const std::string& name, const std::string& text)
{
    const fs::path file = fs::path(dir.path()) / name;
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out << text;
    out.close();
    if (!out) {
        throw std::runtime_error("cannot write " + file.string());
    }
    return file.string();
}

amulet::Reading reading(const std::string& source)
{
    const ScratchDir dir;
    std::vector<std::string> command = {AMULET_READ_BIN, dir.file("read.cpp", source), "--"};
    for (const std::string& flag : amulet::gradeFlags()) {
        command.push_back(flag);
    }
    const Outcome read = run(command, {});
    if (read.exitCode != 0) {
        throw std::runtime_error("amulet-read failed: " + read.err);
    }
    return nlohmann::json::parse(read.out).get<amulet::Reading>();
}

amulet::Integrity checked(const std::string& submission)
{
    static const amulet::Reading bench = reading(pristine());
    return amulet::checkIntegrity(pristine(), bench, submission, reading(submission));
}

} // namespace classfiles
