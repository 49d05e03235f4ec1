// The students' handout: what the archive holds (the pristine bench and what builds it, no tests
// and no solution), and that the commands of its own README build and run the bench and
// amulet-exhaustive once a search is in the slot.
#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "class_files.h"
#include "process.h"

namespace {

// The archive's paths, as tar lists them.
std::vector<std::string> archived()
{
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
            inBlock = !inBlock && line == "```sh";
            continue;
        }
        if (inBlock && !line.empty()) {
            commands.push_back(line);
        }
    }
    return commands;
}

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
    const std::string optimal = classfiles::fixture("optimal_search.inc");
    for (const std::string& path : paths) {
        EXPECT_EQ(path.rfind("amulet-handout/", 0), 0U) << path;
        EXPECT_EQ(path.find("tests/"), std::string::npos) << path;
        EXPECT_EQ(path.find("fixtures"), std::string::npos) << path;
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
        if (command.rfind("sudo ", 0) == 0) {
            continue; // installing the system's packages is the machine owner's step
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

// Each command block of the README's section for instructors runs from a fresh clone: a block
// that builds with a preset configures it first.
TEST(InstructorsReadme, EveryBlockConfiguresThePresetItBuilds)
{
    const std::string readme = contentsOf(AMULET_README);
    const std::size_t begin = readme.find("\n## Setting the exercise and grading a class (for instructors)");
    ASSERT_NE(begin, std::string::npos);
    const std::string section = readme.substr(begin, readme.find("\n## ", begin + 1) - begin);
    const std::regex block("```sh\n([^`]*)```");
    const std::regex build("cmake --build --preset ([a-z-]+)");
    int builds = 0;
    for (auto b = std::sregex_iterator(section.begin(), section.end(), block); b != std::sregex_iterator();
         ++b) {
        const std::string commands = (*b)[1];
        for (auto m = std::sregex_iterator(commands.begin(), commands.end(), build);
             m != std::sregex_iterator(); ++m) {
            const std::string configure = "cmake --preset " + (*m)[1].str();
            const std::size_t configured = commands.find(configure);
            EXPECT_LT(configured, static_cast<std::size_t>(m->position())) << commands;
            ++builds;
        }
    }
    EXPECT_GE(builds, 2) << section;
}

} // namespace
