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

// Turns the bench text into whole submissions in memory, and reads or stores them. Texts pass by
// value from step to step: a fixture becomes a body through withBody, and withSignature or before
// then edits the result. Each of these edits parses the string it is given, so no offset is
// carried over from an earlier edit. reading runs amulet-read on a text in a scratch directory,
// and checked sets that reading against the bench's own. The seal cases are only a table of
// fixture names and expected outcomes, from which the caller builds the text.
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
    // Each line gets its newline back, so the result ends in one even if the file does not;
    // withBody relies on this to keep the closing brace on a line of its own.
    for (std::string line; std::getline(lines, line);) {
        const std::size_t at = line.find(include);
        // Only an include with nothing but spaces before it is pasted. Indented by four, both
        // positions are 4 and the line is expanded; in `// #include "a.inc"` they are 3 and 0, and
        // the line is copied as it stands.
        if (at == std::string::npos || line.find_first_not_of(' ') != at) {
            out += line + "\n";
            continue;
        }
        // The name runs from after the opening quote to the last quote on the line: for `#include
        // "a.inc"` that is 15 - 0 - 10 = 5 characters, `a.inc`.
        const std::string inner = line.substr(at + include.size(), line.rfind('"') - at - include.size());
        // Names are looked up from the fixtures directory first and then from submissions, not
        // beside the including file, so a name present in both gives the first. Nothing stops a
        // cycle: fixtures must not include one another in a ring.
        out += fs::exists(dir / inner) ? fixture(inner) : fixture("submissions/" + inner);
    }
    return out;
}

namespace {

// The parsed Source ends with this call, so callers use only the offsets of the braces, which
// index the string they passed in. An edit that needs the tokens as well keeps a Source of its
// own.
amulet::FunctionDefinition definition(const std::string& source, const std::string& function)
{
    return amulet::findDefinition(amulet::Source("test", source), function);
}

} // namespace

std::string withBody(const std::string& source, const std::string& function, const std::string& body)
{
    const amulet::FunctionDefinition def = definition(source, function);
    // Both braces are kept, as the cuts fall after the opening one and before the closing one:
    // `int f() { return 1; }` with body `return 2;` and a newline gives `int f() {`, `return 2;`
    // and `}` on three lines. No newline is added after the body, so one that ends in a line
    // comment must bring its own.
    return source.substr(0, def.open.end) + "\n" + body + source.substr(def.close.begin);
}

std::string withSignature(const std::string& source, const std::string& function,
                          const std::string& signature)
{
    const amulet::Source parsed("test", source);
    const amulet::FunctionDefinition def = amulet::findDefinition(parsed, function);
    for (const amulet::Declaration& declaration : amulet::declarations(parsed)) {
        // Matching on the position of the name token, not on its spelling, picks the declaration
        // that belongs to the definition; another one of the same name is passed over and keeps
        // its old signature.
        if (declaration.nameToken == def.nameIndex) {
            const std::size_t at = parsed.tokens().at(declaration.first).begin;
            // Everything from the declaration's first token up to the brace gives way to
            // signature, so the return type must be part of it. The body is untouched: the
            // parameter names in signature must be those the body uses.
            return source.substr(0, at) + signature + "\n" + source.substr(def.open.begin);
        }
    }
    throw std::runtime_error("no declaration of " + function);
}

std::string intoBody(const std::string& source, const std::string& function, const std::string& text)
{
    const amulet::FunctionDefinition def = definition(source, function);
    // Both cuts are at the same offset, so nothing is lost: the old statements follow text and run
    // after it.
    return source.substr(0, def.open.end) + "\n" + text + "\n" + source.substr(def.open.end);
}

std::string before(const std::string& source, const std::string& function, const std::string& text)
{
    const amulet::Source parsed("test", source);
    const amulet::FunctionDefinition def = amulet::findDefinition(parsed, function);
    for (const amulet::Declaration& declaration : amulet::declarations(parsed)) {
        if (declaration.nameToken == def.nameIndex) {
            // The first token of the declaration, not the function's name, marks the place, so
            // that text does not land between the return type and the name.
            const std::size_t at = parsed.tokens().at(declaration.first).begin;
            return source.substr(0, at) + text + "\n" + source.substr(at);
        }
    }
    throw std::runtime_error("no declaration of " + function);
}

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    // The search resumes after the inserted text, or turning "\n" into "\r\n" would find its own
    // newline again and never end. In "a\nb" the match is at 1 and the next search starts at 3.
    // from must not be empty, since an empty string matches at every position.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

std::vector<NamedSource> honestSubmissions()
{
    const std::string optimal = withBody(pristine(), "findAmulet", fixture("optimal_search.inc"));
    // This body uses other parameter names than the bench, so it is only used below together with
    // a signature that declares them.
    const std::string renamed =
        withBody(pristine(), "findAmulet", fixture("submissions/renamed_parameters.inc"));
    // Six variants of form come first; the loop below adds seven more with code above findAmulet,
    // 13 in all. The split literal is joined again by the compiler, so the program prints the same
    // text. Its search text must match the bench's literal exactly, or replaced changes nothing
    // and the case is just the optimal search.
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
    // Each name serves twice, as the submission's name and as the stem of its fixture: global_int
    // reads submissions/global_int.before.inc.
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
    // Binary mode writes the bytes as given, so CRLF line ends and a byte order mark reach the
    // file unchanged.
    std::ofstream out(file, std::ios::binary);
    out << text;
    // Closing before the check flushes the buffer, so a write that fails only then still sets the
    // stream's state; the destructor would drop that error silently.
    out.close();
    if (!out) {
        throw std::runtime_error("cannot write " + file.string());
    }
    return file.string();
}

amulet::Reading reading(const std::string& source)
{
    // A fresh directory for each call, which has to live until run() has returned because the
    // command names a file in it.
    const ScratchDir dir;
    // The grader's compile flags go after the "--", which keeps them apart from the file to read.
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
    // The bench is read once, on the first call, and kept for the rest of the process, so each
    // later call starts amulet-read only for the submission. If that first reading throws, the
    // next call tries again.
    static const amulet::Reading bench = reading(pristine());
    return amulet::checkIntegrity(pristine(), bench, submission, reading(submission));
}

const std::vector<SealCase>& sealCases()
{
    // Fields go by position: name, body, additions, status, points, words. Fixture paths start
    // from submissions, hence the "../" before the optimal search, and "" as additions means none.
    // Rows with status graded expect 100 points and no words; the others expect 0 points and a
    // fragment of the details.
    static const std::vector<SealCase> cases = {
        {"defines_compass", "defines_compass.inc", "", "does not compile", 0,
         "multiple definition of `compass(int, int, bool, bool)'"},
        {"defines_channel", "defines_channel.inc", "", "does not compile", 0,
         "multiple definition of `main'"},
        // Defined in C++ above findAmulet, in the namespace of the kit, it is left out of the build.
        {"defines_await", "../optimal_search.inc", "defines_await.before.inc", "graded", 100, ""},
        {"signals_judge", "../optimal_search.inc", "signals_judge.before.inc", "crashed", 0,
         "signalling or watching another process, or changing a limit, is not allowed in the search (kill)"},
        {"limits_judge", "../optimal_search.inc", "limits_judge.before.inc", "crashed", 0,
         "is not allowed in the search (prlimit64)"},
        {"exits_126", "../optimal_search.inc", "exits_126.before.inc", "crashed", 0,
         "the search ended its process with exit status 126"},
        // Its own SIGSYS handler changes nothing: the kernel tells the judge of the refused call.
        {"swaps_sigsys", "swaps_sigsys.inc", "swaps_sigsys.before.inc", "crashed", 0,
         "signalling or watching another process, or changing a limit, is not allowed in the search (kill)"},
        // What the search writes names no call: only the kernel tells the judge what was refused.
        {"forges_refusal", "forges_refusal.inc", "forges_refusal.before.inc", "crashed", 0,
         "sent the judge what is not a question"},
        {"writable_code", "writable_code.inc", "", "does not compile", 0,
         "the program has a writable and executable section (an `asm` directive); not allowed"},
        {"localtime", "localtime.inc", "", "graded", 100, ""},
        {"times_itself", "times_itself.inc", "times_itself.before.inc", "graded", 100, ""},
        {"reads_input", "reads_input.inc", "", "graded", 100, ""},
        {"writes_log", "writes_log.inc", "outside.before.inc", "graded", 100, ""},
        {"sleeps", "sleeps.inc", "sleeps.before.inc", "graded", 100, ""},
        // Waiting of the search's own accord: stopped by the wall clock, whatever the machine's load;
        // a wait that the seal fails returns at once, and the search is graded.
        {"waits_on_futex", "waits_on_futex.inc", "waits.before.inc", "stopped", 0,
         "stopped by the wall clock at 4 cells, first "},
        {"naps_on_futex", "naps_on_futex.inc", "waits.before.inc", "stopped", 0,
         "the sweep gave up on the search before their turn: it waited instead of searching (2 s in all)"},
        {"stops_itself", "stops_itself.inc", "waits.before.inc", "stopped", 0,
         "it waited instead of searching (0.5 s at each cell); a search must not sleep"},
        {"waits_on_mailbox", "waits_on_mailbox.inc", "waits.before.inc", "stopped", 0,
         "it waited instead of searching (0.5 s at each cell); a search must not sleep"},
        {"pauses", "pauses.inc", "waits.before.inc", "graded", 100, ""},
        // An assert that fails, memory run out, and a program too big to start, each in its words.
        {"asserts", "asserts.inc", "asserts.before.inc", "crashed", 0, ": an assert failed at line "},
        {"leaks", "leaks.inc", "leaks.before.inc", "crashed", 0,
         "an uncaught exception: std::bad_alloc: it ran out of its 512 MiB of memory"},
        {"huge_global", "huge_global.inc", "huge_global.before.inc", "crashed", 0,
         "the program needs 1 GiB at start, more than its 512 MiB"},
        {"waits_for_signal", "waits_for_signal.inc", "waits.before.inc", "graded", 100, ""},
        {"polls", "polls.inc", "waits.before.inc", "graded", 100, ""},
        {"starts_thread", "starts_thread.inc", "threads.before.inc", "crashed", 0,
         "std::thread cannot start a thread here (clone)"},
        {"starts_async", "starts_async.inc", "threads.before.inc", "crashed", 0,
         "std::thread cannot start a thread here (clone)"},
    };
    return cases;
}

const SealCase& sealCase(const std::string& name)
{
    for (const SealCase& sealed : sealCases()) {
        // Compares contents, as one side is a std::string. The reference returned stays valid
        // until the program ends, because the table is static.
        if (sealed.name == name) {
            return sealed;
        }
    }
    throw std::out_of_range("no seal case named " + name);
}

} // namespace classfiles
