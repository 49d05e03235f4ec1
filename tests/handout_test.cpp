// The students' handout: what the archive holds (the pristine bench and what builds it, no tests
// and no solution, even when the instructor's own src/main.cpp holds one), and that the commands
// of its own README build and run the bench and amulet-exhaustive once a search is in the slot.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "class_files.h"
#include "lines.h"
#include "process.h"

namespace {

// The archive's paths, as tar lists them.
std::vector<std::string> archived()
{
    // The exit status is not looked at here: a listing that fails outright gives no paths, and the
    // caller asserts that there are some. Directories come out with a slash at the end, which the
    // caller uses to tell them from files.
    const Outcome listing = run({"tar", "tzf", AMULET_HANDOUT_ARCHIVE}, {});
    std::vector<std::string> paths;
    std::istringstream lines(listing.out);
    for (std::string line; std::getline(lines, line);) {
        paths.push_back(line);
    }
    return paths;
}

// The lines of the README's ```sh blocks, in order.
std::vector<std::string> shellCommands(const std::string& readme)
{
    std::vector<std::string> commands;
    std::istringstream lines(readme);
    bool inBlock = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("```", 0) == 0) {
            // Any fence closes an open block, but only one marked exactly sh opens a block that
            // counts. For a block of another kind, both its opening and its closing fence leave
            // inBlock false, so its lines are skipped. Each line is taken as a command of its own,
            // so a command continued over two lines would come out as two.
            inBlock = !inBlock && line == "```sh";
            continue;
        }
        if (inBlock && !line.empty()) {
            commands.push_back(line);
        }
    }
    return commands;
}

// The README's check of a search: the command that builds everything and runs amulet-exhaustive.
bool isTheCheck(const std::string& command)
{
    return command.find("cmake --workflow") != std::string::npos &&
           command.find("build/amulet-exhaustive") != std::string::npos;
}

// The check run from the handout's folder as the student sees it: off a terminal, its standard
// output and standard error in one stream, as a log gets them; then on a terminal, which `script`
// gives it.
struct Seen {
    std::string how;
    Outcome outcome;
};
std::vector<Seen> runCheck(const std::string& top, const std::string& check)
{
    RunOptions options;
    options.timeout = std::chrono::seconds(300);
    const std::string here = "cd '" + top + "' && ";
    std::vector<Seen> seen;
    seen.push_back({"off a terminal", run({"sh", "-c", here + "(" + check + ") 2>&1"}, {}, options)});
    seen.push_back({"on a terminal", run({"script", "-qec", here + check, "/dev/null"}, text(""), options)});
    return seen;
}

// Unpacks the archive afresh for every test, so a test may overwrite src/main.cpp without
// disturbing the others.
class Handout : public ::testing::Test {
protected:
    void SetUp() override
    {
        const Outcome unpacked = run({"tar", "xzf", AMULET_HANDOUT_ARCHIVE, "-C", dir_.path()}, {});
        ASSERT_EQ(unpacked.exitCode, 0) << unpacked.err;
        top_ = dir_.path() + "/amulet-handout";
    }
    ScratchDir dir_;
    std::string top_;
};

TEST_F(Handout, HoldsThePristineBenchAndNoTestsNorSolution)
{
    const std::vector<std::string> paths = archived();
    ASSERT_FALSE(paths.empty());
    // The whole text of the fixture is searched for as one piece, so this notices an exact copy
    // wherever it stands in a file.
    const std::string optimal = classfiles::fixture("optimal_search.inc");
    for (const std::string& path : paths) {
        EXPECT_EQ(path.rfind("amulet-handout/", 0), 0U) << path;
        EXPECT_EQ(path.find("tests/"), std::string::npos) << path;
        EXPECT_EQ(path.find("fixtures"), std::string::npos) << path;
        // A directory cannot be read as a file. The listed paths already begin with
        // amulet-handout/, so they are joined to the scratch directory and not to top_.
        if (path.back() != '/') {
            EXPECT_EQ(contentsOf(dir_.path() + "/" + path).find(optimal), std::string::npos) << path;
        }
    }
    EXPECT_EQ(contentsOf(top_ + "/src/main.cpp"), classfiles::pristine());
    for (const char* needed : {"CMakeLists.txt", "CMakePresets.json", "README.md"}) {
        EXPECT_NE(std::find(paths.begin(), paths.end(), std::string("amulet-handout/") + needed), paths.end())
            << needed;
    }
}

TEST_F(Handout, BenchCompilesWithoutAWarning)
{
    // Nothing is generated; the compiler only checks the code. With -Werror any warning gives a
    // nonzero exit, so a parameter that the slot leaves unused must be marked as such in the
    // bench.
    const Outcome compiled =
        run({"g++", "-std=c++17", "-Wall", "-Wextra", "-Wpedantic", "-Wshadow", "-Wconversion",
             "-Wsign-conversion", "-Werror", "-fsyntax-only", top_ + "/src/main.cpp"},
            {});
    EXPECT_EQ(compiled.exitCode, 0) << compiled.err;
    EXPECT_EQ(compiled.err, "");
}

// A copy of the project whose src/main.cpp holds the instructor's own solution: a helper, an
// include and comments above findAmulet, and a signature without [[maybe_unused]].
class HandoutOfASolvedProject : public ::testing::Test {
protected:
    // Only prepares the sources. Configuring and building are left to buildHandout, because the
    // tests differ in the cache variables they pass.
    void SetUp() override
    {
        // Both directories must exist beforehand: cp -R is to copy into the first, and tar -C does
        // not create the second.
        std::filesystem::create_directories(project());
        std::filesystem::create_directories(dir_.path() + "/unpacked");
        for (const char* entry :
             {"CMakeLists.txt", "CMakePresets.json", "bench", "cmake", "kit", "src", "tests", "tools"}) {
            const Outcome copied =
                run({"cp", "-R", std::string(AMULET_SOURCE_DIR) + "/" + entry, project()}, {});
            ASSERT_EQ(copied.exitCode, 0) << copied.err;
        }
        const std::string shipped = contentsOf(project() + "/src/main.cpp");
        // The edits build on one another: the new body goes in first, then the signature is
        // replaced, and last the comment and the helpers are put above the function. Each kind of
        // addition is thereby present for the handout to remove.
        std::string solved = classfiles::withSignature(
            classfiles::withBody(shipped, "findAmulet", classfiles::fixture("submissions/helpers.inc")),
            "findAmulet",
            "int findAmulet(int rowLow, int rowHigh, int colLow, int colHigh, int guessCount, bool debug)");
        solved = classfiles::before(solved, "findAmulet",
                                    "// My solution: bisect both axes at once.\n\n" +
                                        classfiles::fixture("submissions/helpers.before.inc"));
        classfiles::put(dir_, "project/src/main.cpp", solved);
    }

    // Builds the handout with the cache variables given; the build's output.
    std::string buildHandout(const std::vector<std::string>& cache)
    {
        std::vector<std::string> configure = {
            "cmake", "-S", project(), "-B", project() + "/build", "-DBUILD_TESTING=OFF", "-DAMULET_TOOLS=ON"};
        configure.insert(configure.end(), cache.begin(), cache.end());
        RunOptions options;
        options.timeout = std::chrono::seconds(240);
        const Outcome configured = run(configure, {}, options);
        // These checks are not fatal, since the function returns a value; after a failure the
        // later steps still run and report their own errors.
        EXPECT_EQ(configured.exitCode, 0) << configured.out << configured.err;
        const Outcome built =
            run({"cmake", "--build", project() + "/build", "--target", "handout", "-j", "2"}, {}, options);
        EXPECT_EQ(built.exitCode, 0) << built.out << built.err;
        const Outcome unpacked = run(
            {"tar", "xzf", project() + "/build/amulet-handout.tar.gz", "-C", dir_.path() + "/unpacked"}, {});
        EXPECT_EQ(unpacked.exitCode, 0) << unpacked.err;
        // The build's output holds the report of what was left out, which a test reads.
        return built.out;
    }

    [[nodiscard]] std::string project() const { return dir_.path() + "/project"; }
    // Reads the unpacked archive, so buildHandout has to run first.
    [[nodiscard]] std::string handedOut() const
    {
        return contentsOf(dir_.path() + "/unpacked/amulet-handout/src/main.cpp");
    }

    ScratchDir dir_;
};

TEST_F(HandoutOfASolvedProject, LeavesTheSolutionOutAndSaysWhatItLeftOut)
{
    const std::string said = buildHandout({});
    // Comparing the whole text also covers the signature, which must be back in its pristine form,
    // and not only the removal of the additions.
    EXPECT_EQ(handedOut(), classfiles::pristine());
    EXPECT_EQ(contentsOf(project() + "/build/grade/pristine/main.cpp"), classfiles::pristine());
    EXPECT_NE(
        said.find("Left out of the handout and the pristine bench: " + project() + "/src/main.cpp, line "),
        std::string::npos)
        << said;
    // One name for each kind of thing removed: an include, a type, a constant, a function, a
    // comment, and the signature with its body.
    for (const char* named : {"#include <utility>", "Range", "kHalf", "middleOf", "a comment",
                              "findAmulet's signature and body"}) {
        EXPECT_NE(said.find(named), std::string::npos) << named << "\n" << said;
    }
}

TEST_F(HandoutOfASolvedProject, KeepsTheAdditionsThatTheInstructorNames)
{
    // The names form a CMake list. They are passed as a single argument with no shell in between,
    // so the semicolons do not end a command.
    buildHandout({"-DAMULET_HANDOUT_KEEP=Range;middleOf;kHalf"});
    const std::string bench = handedOut();
    EXPECT_NE(bench.find("int middleOf(Range range)"), std::string::npos) << bench;
    EXPECT_NE(bench.find("struct Range"), std::string::npos) << bench;
    // Whatever is not named still goes: the comment and the include are dropped, and the signature
    // gets its attribute back, even though the helpers beside them stay.
    EXPECT_EQ(bench.find("My solution"), std::string::npos) << bench;
    EXPECT_EQ(bench.find("#include <utility>"), std::string::npos) << bench;
    EXPECT_NE(bench.find("[[maybe_unused]] bool debug)"), std::string::npos) << bench;
    EXPECT_NE(bench.find("constexpr int kNotSearched = 100000;"), std::string::npos) << bench;
}

TEST_F(Handout, ReadmeCommandsBuildAndRunTheBenchAndTheEvaluator)
{
    // The student writes a search in the slot, then follows the README.
    const std::string mainCpp = top_ + "/src/main.cpp";
    const std::string solved =
        classfiles::withBody(contentsOf(mainCpp), "findAmulet", classfiles::fixture("optimal_search.inc"));
    classfiles::put(dir_, "amulet-handout/src/main.cpp", solved);
    const std::vector<std::string> commands = shellCommands(contentsOf(top_ + "/README.md"));
    ASSERT_GE(commands.size(), 4U);
    std::string transcript;
    for (const std::string& command : commands) {
        if (command.find("apt-get install") != std::string::npos) {
            continue; // installing the system's packages is the machine owner's step
        }
        if (isTheCheck(command)) {
            // It passes, and its verdict is the last line on the screen.
            for (const Seen& seen : runCheck(top_, command)) {
                SCOPED_TRACE(seen.how);
                EXPECT_EQ(seen.outcome.exitCode, 0) << tailOf(seen.outcome.out);
                EXPECT_EQ(lastLine(seen.outcome.out), "Every cell found, every count agreed.")
                    << tailOf(seen.outcome.out);
                transcript += seen.outcome.out;
            }
            continue;
        }
        const Outcome outcome = run({"sh", "-c", "cd '" + top_ + "' && " + command}, {});
        ASSERT_EQ(outcome.exitCode, 0) << command << "\n" << outcome.out.substr(0, 4000) << outcome.err;
        transcript += outcome.out;
    }
    EXPECT_NE(transcript.find("ALL DONE: out of 1000 trials, your worst-case was 7 guesses."),
              std::string::npos);
    EXPECT_NE(transcript.find("Worst case: 7 questions"), std::string::npos);
    EXPECT_NE(transcript.find("Replaying (0, 1)"), std::string::npos);
}

// The check's build reads the file as the grader does: a file with no findAmulet of the bench's type
// stops it in the grader's words; forms that a hand-written reader got wrong build and pass; a
// change outside findAmulet is listed as the grader lists it, while the search runs on the bench
// as handed out.
TEST_F(Handout, BuildReadsTheFileAsTheGraderDoes)
{
    const std::string handedOut = contentsOf(top_ + "/src/main.cpp");
    const std::string build = "cd '" + top_ + "' && cmake --workflow --preset default";
    RunOptions options;
    options.timeout = std::chrono::seconds(300);
    classfiles::put(dir_, "amulet-handout/src/main.cpp",
                    classfiles::replaced(handedOut, "int findAmulet(", "int findAmulets("));
    const Outcome refused = run({"sh", "-c", build}, {}, options);
    EXPECT_NE(refused.exitCode, 0) << tailOf(refused.out);
    EXPECT_NE(
        (refused.out + refused.err)
            .find("src/main.cpp: error: no search to grade: no findAmulet of the bench's type is defined"),
        std::string::npos)
        << tailOf(refused.out) << refused.err;

    std::string solved = classfiles::withBody(handedOut, "findAmulet",
                                              "#ifdef USE_OLD_SCAN\n    return -1;\n#else\n" +
                                                  classfiles::fixture("optimal_search.inc") + "\n#endif\n");
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"int findAmulet([[maybe_unused]] int rowLow", "auto findAmulet([[maybe_unused]] int rowLow"},
             {"[[maybe_unused]] bool debug)\n{", "[[maybe_unused]] bool debug) noexcept -> int\n{"},
             {"constexpr int kSandWarnAfter = 50;", "constexpr int kSandWarnAfter = 51;"}}) {
        ASSERT_NE(solved.find(from), std::string::npos) << from;
        solved = classfiles::replaced(solved, from, to);
    }
    solved = classfiles::before(
        solved, "findAmulet",
        "namespace amulet {\nint post(int x) { return x; }\n}\n#define key(r, c) ((r) * 100 + (c))");
    classfiles::put(dir_, "amulet-handout/src/main.cpp", solved);
    const std::size_t changed = solved.find("kSandWarnAfter = 51");
    const long line = 1 + std::count(solved.begin(), solved.begin() + static_cast<long>(changed), '\n');
    const Outcome checked = run({"sh", "-c", build + " && build/amulet-exhaustive"}, {}, options);
    EXPECT_EQ(checked.exitCode, 0) << tailOf(checked.out) << checked.err;
    EXPECT_EQ(lastLine(checked.out), "Every cell found, every count agreed.") << tailOf(checked.out);
    EXPECT_NE(
        (checked.out + checked.err)
            .find("src/main.cpp: warning: outside findAmulet, the grader lists: kSandWarnAfter changed at "
                  "line " +
                  std::to_string(line) + ":"),
        std::string::npos)
        << checked.out << checked.err;
    const Outcome bench = run({"sh", "-c", "cd '" + top_ + "' && echo no | build/amulet"}, {});
    EXPECT_NE(bench.out.find("ALL DONE: out of 1000 trials, your worst-case was 7 guesses."),
              std::string::npos)
        << tailOf(bench.out);
}

// The README's one check of a search: it passes an optimal search (above) and fails one whose
// returned count is wrong, saying so, with each compiler message about the student's file once,
// and with its verdict the last line on the screen, on a terminal and off one.
TEST_F(Handout, CheckFailsUnlessEveryCellIsFoundAndEveryCountAgrees)
{
    const std::vector<std::string> commands = shellCommands(contentsOf(top_ + "/README.md"));
    const auto check = std::find_if(commands.begin(), commands.end(), isTheCheck);
    ASSERT_NE(check, commands.end());
    const std::string mainCpp = top_ + "/src/main.cpp";
    const std::string miscounting =
        classfiles::withBody(contentsOf(mainCpp), "findAmulet",
                             "    int unused = 0;\n" + classfiles::fixture("miscounting_search.inc"));
    classfiles::put(dir_, "amulet-handout/src/main.cpp", miscounting);
    const std::vector<Seen> seen = runCheck(top_, *check);
    for (const Seen& each : seen) {
        SCOPED_TRACE(each.how);
        const std::string& out = each.outcome.out;
        EXPECT_NE(each.outcome.exitCode, 0) << tailOf(out);
        EXPECT_EQ(lastLine(out).rfind("FAILED: the count is wrong at ", 0), 0U) << tailOf(out);
        EXPECT_NE(out.find("\n  lesson: count every question"), std::string::npos) << tailOf(out);
    }
    // Every command that the report prints runs as printed, from where the student ran the check.
    const std::string& out = seen.front().outcome.out;
    const std::regex replayLine("replay it with: ([^\n]+)");
    int replays = 0;
    for (auto m = std::sregex_iterator(out.begin(), out.end(), replayLine); m != std::sregex_iterator();
         ++m) {
        const std::string command = (*m)[1];
        EXPECT_EQ(command.rfind("build/amulet-exhaustive --cell ", 0), 0U) << command;
        const Outcome replayed = run({"sh", "-c", "cd '" + top_ + "' && " + command}, {});
        EXPECT_EQ(replayed.exitCode, 1) << command << "\n" << replayed.out << replayed.err;
        EXPECT_NE(replayed.out.find("Replaying ("), std::string::npos) << command << "\n" << replayed.out;
        ++replays;
    }
    EXPECT_GE(replays, 1) << out;
    // The first run built the search, and said so once.
    EXPECT_EQ(occurrences(out, "unused variable"), 1U) << out;
}

// Each command block of the README's section for instructors runs from a fresh clone: a block
// that builds with a preset configures it first.
TEST(InstructorsReadme, EveryBlockConfiguresThePresetItBuilds)
{
    const std::string readme = contentsOf(AMULET_README);
    const std::size_t begin = readme.find("\n## Setting the exercise and grading a class (for instructors)");
    ASSERT_NE(begin, std::string::npos);
    // The search for the next heading starts one character on, so that it does not find this
    // heading again. If this is the last section, find gives npos, and the length is still larger
    // than the rest of the text, so substr stops at the end.
    const std::string section = readme.substr(begin, readme.find("\n## ", begin + 1) - begin);
    const std::regex block("```sh\n([^`]*)```");
    const std::regex build("cmake --build --preset ([a-z-]+)");
    int builds = 0;
    for (auto b = std::sregex_iterator(section.begin(), section.end(), block); b != std::sregex_iterator();
         ++b) {
        // Kept in a named string because the inner iterator and its matches point into it and need
        // it to outlive the loop.
        const std::string commands = (*b)[1];
        for (auto m = std::sregex_iterator(commands.begin(), commands.end(), build);
             m != std::sregex_iterator(); ++m) {
            const std::string configure = "cmake --preset " + (*m)[1].str();
            const std::size_t configured = commands.find(configure);
            // A block that never configures the preset gives npos, the largest value, so the
            // comparison fails just as it does when configuring comes after building. With the
            // configure command at 0 and the build at 30, it passes.
            EXPECT_LT(configured, static_cast<std::size_t>(m->position())) << commands;
            ++builds;
        }
    }
    // Shows that the patterns still match the README; with no match at all, the loops would pass
    // without checking anything.
    EXPECT_GE(builds, 2) << section;
}

} // namespace
