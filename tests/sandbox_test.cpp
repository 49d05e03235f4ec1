// The grader's sandbox, tried with a probe program in both confinements, bubblewrap and the one
// without it (nobody, no_new_privs, Landlock): what a confined program cannot reach (the network,
// files outside its directory, other processes), the limits that always hold and how a run names
// the one it met, the bounded output, and hostile submissions graded in each.
#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "class_files.h"
#include "grade/grade.h"
#include "grade/grade_build.h"
#include "grade/landlock.h"
#include "grade/sandbox.h"
#include "process.h"

namespace {

namespace fs = std::filesystem;

// The compiler that the grader builds submissions with.
const std::string kGradeCompilerForTests = amulet::kGradeCompiler;

// The two confinements, as --sandbox names them.
const std::vector<amulet::SandboxChoice> kConfinements = {amulet::SandboxChoice::Bubblewrap,
                                                          amulet::SandboxChoice::None};

// The confinement's name, in the test's.
std::string confinementName(const ::testing::TestParamInfo<amulet::SandboxChoice>& info)
{
    return info.param == amulet::SandboxChoice::Bubblewrap ? "Bubblewrap" : "WithoutBubblewrap";
}

// A case's name, and the confinement it is tried in.
template <typename Case>
std::string caseName(const ::testing::TestParamInfo<std::tuple<amulet::SandboxChoice, Case>>& test)
{
    const bool bubblewrap = std::get<0>(test.param) == amulet::SandboxChoice::Bubblewrap;
    return std::get<1>(test.param).name + (bubblewrap ? "InBubblewrap" : "WithoutBubblewrap");
}

// A directory holding a copy of the probe, as the grader's holds a submission's search.
class SandboxTest : public ::testing::TestWithParam<amulet::SandboxChoice> {
protected:
    void SetUp() override
    {
        fs::copy_file(AMULET_SANDBOX_PROBE, fs::path(box_.path()) / "probe");
        sandbox_ = amulet::chooseSandbox(GetParam());
        if (!sandbox_.bubblewrap && !sandbox_.unprivileged) {
            GTEST_SKIP() << amulet::confinementText(sandbox_);
        }
        ASSERT_EQ(amulet::stockKit(sandbox_, grader_.path(), {AMULET_SANDBOX_PROBE}), "");
    }

    [[nodiscard]] amulet::Finished probe(const std::vector<std::string>& args,
                                         const amulet::RunOptions& options = {},
                                         amulet::Box box = amulet::Box::ReadOnly) const
    {
        return amulet::runConfined(sandbox_, box_.path(), program(box), args, options, box);
    }

    // A writable box is the compiler's, where nothing runs: the probe comes from the kit there.
    [[nodiscard]] std::string program(amulet::Box box) const
    {
        return box == amulet::Box::Writable ? amulet::kitPath(sandbox_, AMULET_SANDBOX_PROBE) : "probe";
    }

    [[nodiscard]] bool bubblewrap() const { return sandbox_.bubblewrap; }

    ScratchDir grader_; // the grader's own directory, which holds the kit
    ScratchDir box_;
    ScratchDir elsewhere_;
    amulet::Sandbox sandbox_;
};

INSTANTIATE_TEST_SUITE_P(Confinements, SandboxTest, ::testing::ValuesIn(kConfinements), confinementName);

// Whether the probe said that it could not do what.
bool refused(const amulet::Finished& finished, const std::string& what)
{
    return finished.output.rfind("failed: " + what, 0) == 0;
}

// Without bubblewrap, Landlock refuses TCP from ABI 4 on.
TEST_P(SandboxTest, NetworkIsUnreachable)
{
    if (!bubblewrap() && amulet::landlockAbi() < 4) {
        GTEST_SKIP() << "this kernel's Landlock does not govern TCP";
    }
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    auto* any = reinterpret_cast<sockaddr*>(&address); // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
    ASSERT_EQ(bind(listener, any, size), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    ASSERT_EQ(getsockname(listener, any, &size), 0);
    const std::string port = std::to_string(ntohs(address.sin_port));
    // Unconfined, the same probe reaches the listener: the test can tell the two apart.
    const amulet::Finished free = amulet::runProgram({box_.path() + "/probe", "connect", port}, {});
    EXPECT_EQ(free.output, "ok\n");
    const amulet::Finished confined = probe({"connect", port});
    close(listener);
    EXPECT_EQ(confined.exitStatus, 1);
    EXPECT_EQ(confined.output.rfind("failed: connect", 0), 0U) << confined.output;
}

// Its own directory is read-only too (unless the box is the compiler's, which is writable): all it
// may write is, in bubblewrap, a small /tmp of its own, and without it nothing at all.
TEST_P(SandboxTest, WritesNothingOutsideItsBox)
{
    const std::string outside = elsewhere_.path() + "/written";
    EXPECT_TRUE(refused(probe({"write", outside}), "write"));
    EXPECT_FALSE(fs::exists(outside));
    for (const char* place : {"/usr/written", "/etc/written", "/written", "inside"}) {
        EXPECT_TRUE(refused(probe({"write", place}), "write")) << place;
    }
    EXPECT_FALSE(fs::exists(fs::path(box_.path()) / "inside"));
    EXPECT_EQ(probe({"write", "inside"}, {}, amulet::Box::Writable).output, "ok\n");
    EXPECT_TRUE(refused(probe({"write", outside}, {}, amulet::Box::Writable), "write"));
    if (bubblewrap()) {
        EXPECT_EQ(probe({"write", "/tmp/scratch"}).output, "ok\n");
        EXPECT_TRUE(refused(probe({"fill", "/tmp/big", "20"}), "write"));
    } else {
        EXPECT_TRUE(refused(probe({"write", "/tmp/amulet-sandbox-test-written"}), "write"));
        EXPECT_FALSE(fs::exists("/tmp/amulet-sandbox-test-written"));
    }
}

// Nor does it change a file outside its box that its user could change, were it not confined: no
// truncation, no new file, no symbolic link, in a directory that anyone may write to.
TEST_P(SandboxTest, ChangesNothingOutsideItsBoxThatItsUserCould)
{
    const fs::path open = fs::path(elsewhere_.path()) / "open";
    fs::permissions(elsewhere_.path(), fs::perms::others_exec, fs::perm_options::add);
    fs::create_directory(open);
    fs::permissions(open, fs::perms::all);
    const std::string file = classfiles::put(elsewhere_, "open/kept", "kept\n");
    fs::permissions(file, fs::perms::all);
    const std::string link = (open / "link").string();
    for (const amulet::Box box : {amulet::Box::ReadOnly, amulet::Box::Writable}) {
        SCOPED_TRACE(box == amulet::Box::Writable ? "the compiler's box" : "the judge's box");
        if (bubblewrap() || amulet::landlockAbi() >= 3) {
            EXPECT_TRUE(refused(probe({"truncate", file}, {}, box), "truncate"));
        }
        EXPECT_TRUE(refused(probe({"symlink", link}, {}, box), "symlink"));
        EXPECT_TRUE(refused(probe({"write", (open / "new").string()}, {}, box), "write"));
    }
    EXPECT_EQ(contentsOf(file), "kept\n");
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_FALSE(fs::exists(open / "new"));
}

// Without bubblewrap, Landlock lets a box run only the system's programs, the kit's and, in the
// judge's box, the programs it was given: the compiler's box, which it may write, runs nothing of
// its own, not even a copy of a program that the judge's box may run.
TEST_P(SandboxTest, CompilersBoxRunsNothingOfItsOwn)
{
    if (bubblewrap()) {
        GTEST_SKIP() << "bubblewrap's box is the compile's own to run what it holds";
    }
    const amulet::Finished judges = probe({"exec", "probe"});
    EXPECT_EQ(judges.exitStatus, 0) << judges.output;
    EXPECT_NE(judges.output.find_first_of("0123456789"), std::string::npos) << judges.output;
    EXPECT_TRUE(refused(probe({"exec", "probe"}, {}, amulet::Box::Writable), "exec"))
        << probe({"exec", "probe"}, {}, amulet::Box::Writable).output;
}

// Whoever runs the grader, root too, the box runs as nobody with no capability at all (without
// bubblewrap, a grader that is not root cannot switch user, and says so).
TEST_P(SandboxTest, RunsAsNobodyWithNoCapability)
{
    if (!bubblewrap() && geteuid() != 0) {
        GTEST_SKIP() << "only root can hand the box to nobody";
    }
    const amulet::Finished status = probe({"status"});
    EXPECT_NE(status.output.find("Uid:\t65534\t65534\t65534\t65534\n"), std::string::npos) << status.output;
    const std::size_t groups = status.output.find("Groups:");
    ASSERT_NE(groups, std::string::npos) << status.output;
    const std::string line = status.output.substr(groups, status.output.find('\n', groups) - groups);
    // Root drops every supplementary group; a user that is not root cannot drop its own, which
    // bubblewrap shows unmapped (as 65534).
    if (geteuid() == 0) {
        EXPECT_EQ(line.find_first_of("0123456789"), std::string::npos) << line;
    }
    for (const char* set : {"CapInh", "CapPrm", "CapEff", "CapAmb"}) {
        EXPECT_NE(status.output.find(std::string(set) + ":\t0000000000000000\n"), std::string::npos)
            << set << "\n"
            << status.output;
    }
    EXPECT_NE(status.output.find("NoNewPrivs:\t1\n"), std::string::npos) << status.output;
    // Its user is an unprivileged one on the host too, never root: what it writes is owned there
    // by nobody (or, for a grader that is not root, by the grader's own user).
    const amulet::Finished wrote = probe({"write", "owned"}, {}, amulet::Box::Writable);
    struct stat owned {};
    ASSERT_EQ(stat((box_.path() + "/owned").c_str(), &owned), 0) << wrote.output;
    EXPECT_EQ(owned.st_uid, geteuid() == 0 ? amulet::kNobodyId : geteuid());
    EXPECT_EQ(owned.st_gid, geteuid() == 0 ? amulet::kNobodyId : getegid());
}

// Nor can it signal a process outside the box (the test itself).
TEST_P(SandboxTest, SignalsNothingOutsideItsBox)
{
    if (!bubblewrap() && geteuid() != 0 && amulet::landlockAbi() < 6) {
        GTEST_SKIP() << "neither another user nor this kernel's Landlock keeps the signal in";
    }
    const std::string self = std::to_string(getpid());
    EXPECT_EQ(amulet::runProgram({box_.path() + "/probe", "signal", self}, {}).output, "ok\n");
    EXPECT_TRUE(refused(probe({"signal", self}), "signal")) << probe({"signal", self}).output;
}

TEST_P(SandboxTest, ReadsNothingOutsideTheSystemsDirectories)
{
    const std::string other = classfiles::put(elsewhere_, "other.cpp", "int findAmulet();\n");
    EXPECT_EQ(amulet::runProgram({box_.path() + "/probe", "read", other}, {}).output, "ok\n");
    EXPECT_EQ(probe({"read", other}).output.rfind("failed: read", 0), 0U);
    for (const char* place : {"/etc/passwd", "/root/.bashrc", "/home"}) {
        EXPECT_EQ(probe({"read", place}).output.rfind("failed: read", 0), 0U) << place;
    }
    EXPECT_EQ(probe({"read", "/usr/include/stdio.h"}).output, "ok\n");
}

TEST_P(SandboxTest, SeesNoneOfTheGradersEnvironment)
{
    ASSERT_EQ(setenv("AMULET_SANDBOX_TEST_SECRET", "hidden", 1), 0);
    const amulet::Finished seen = probe({"environ"});
    unsetenv("AMULET_SANDBOX_TEST_SECRET");
    EXPECT_EQ(seen.exitStatus, 0);
    EXPECT_EQ(seen.output.find("AMULET_SANDBOX_TEST_SECRET"), std::string::npos) << seen.output;
}

TEST_P(SandboxTest, HasAProcessNamespaceOfItsOwnInBubblewrap)
{
    if (!bubblewrap()) {
        GTEST_SKIP() << "only bubblewrap makes a process namespace";
    }
    const amulet::Finished pid = probe({"pid"});
    ASSERT_EQ(pid.exitStatus, 0) << pid.output;
    EXPECT_LT(std::stoi(pid.output), 10) << pid.output;
}

TEST_P(SandboxTest, FileSizeIsLimited)
{
    amulet::RunOptions options;
    options.limits.fileSizeMiB = 1;
    // In bubblewrap /tmp is the sandbox's own; without it, a writable box is the place.
    const amulet::Finished big =
        probe({"fill", bubblewrap() ? "/tmp/big" : "big", "3"}, options, amulet::Box::Writable);
    EXPECT_TRUE(refused(big, "write")) << big.output;
    if (!bubblewrap()) {
        EXPECT_LE(fs::file_size(fs::path(box_.path()) / "big"), 1U << 20);
    }
}

// Each limit, met by the probe, and the words in which the run names it.
struct LimitCase {
    std::string name;
    std::vector<std::string> args;
    amulet::RunOptions options;
    std::string named; // what limitMet says, after "the probe"
};

void PrintTo(const LimitCase& c, std::ostream* os)
{
    *os << c.name;
}

// Options of the given wall-clock backstop and limits.
amulet::RunOptions limited(double wallSeconds, const amulet::ResourceLimits& limits)
{
    amulet::RunOptions options;
    options.wallSeconds = wallSeconds;
    options.limits = limits;
    return options;
}

class Limits : public ::testing::TestWithParam<std::tuple<amulet::SandboxChoice, LimitCase>> {};

TEST_P(Limits, TheRunNamesTheLimitItMet)
{
    const auto& [choice, limit] = GetParam();
    if (amulet::kGradeSanitized && limit.options.limits.memoryMiB != 0) {
        GTEST_SKIP() << "a sanitized probe reserves more address space than any limit";
    }
    amulet::Sandbox sandbox = amulet::chooseSandbox(choice);
    if (!sandbox.bubblewrap && !sandbox.unprivileged) {
        GTEST_SKIP() << amulet::confinementText(sandbox);
    }
    const ScratchDir grader;
    const ScratchDir box;
    ASSERT_EQ(amulet::stockKit(sandbox, grader.path(), {AMULET_SANDBOX_PROBE}), "");
    const amulet::Finished finished =
        amulet::runConfined(sandbox, box.path(), amulet::kitPath(sandbox, AMULET_SANDBOX_PROBE), limit.args,
                            limit.options, amulet::Box::Writable);
    EXPECT_TRUE(finished.started) << finished.output;
    EXPECT_FALSE(finished.exited && finished.exitStatus == 0) << finished.output;
    EXPECT_EQ(amulet::limitMet(finished, limit.options, "the probe"), "the probe " + limit.named)
        << finished.output;
}

// The wall-clock backstop is generous beside each other limit, so that only the one meant is met.
INSTANTIATE_TEST_SUITE_P(
    Confinements, Limits,
    ::testing::Combine(
        ::testing::ValuesIn(kConfinements),
        ::testing::Values(
            LimitCase{"CpuTime", {"spin"}, limited(120, {1, 0, 0}), "used more than 1 s of CPU time"},
            LimitCase{"Memory", {"allocate", "4096"}, limited(120, {0, 256, 0}), "used more than 256 MiB"},
            LimitCase{"FileSize", {"fill", "big", "3"}, limited(120, {0, 0, 1}), "wrote more than 1 MiB"},
            LimitCase{"Wall",
                      {"sleep", "30"},
                      limited(0.5, {60, 0, 0}),
                      "was stopped after 0.5 s (wall-clock backstop)"})),
    caseName<LimitCase>);

// What a run keeps of a program's output: all of it up to the cap, then the cap and a flag, and the
// program is read to its end, never left blocked on a full pipe.
struct OutputCase {
    std::string name;
    std::size_t keepBytes;
    long writtenMiB;
};

void PrintTo(const OutputCase& c, std::ostream* os)
{
    *os << c.name;
}

class Output : public ::testing::TestWithParam<OutputCase> {};

TEST_P(Output, IsKeptUpToTheCapAndTheRestReadAndDropped)
{
    amulet::RunOptions options;
    options.keepBytes = GetParam().keepBytes;
    const amulet::Finished spewed =
        amulet::runProgram({AMULET_SANDBOX_PROBE, "spew", std::to_string(GetParam().writtenMiB)}, options);
    const std::size_t written = static_cast<std::size_t>(GetParam().writtenMiB) << 20;
    EXPECT_TRUE(spewed.exited) << spewed.output.substr(0, 200);
    EXPECT_EQ(spewed.exitStatus, 0);
    EXPECT_FALSE(spewed.timedOut);
    EXPECT_EQ(spewed.output.size(), std::min(written, GetParam().keepBytes));
    EXPECT_EQ(spewed.outputCut, written > GetParam().keepBytes);
    EXPECT_EQ(spewed.output.find_first_not_of('y'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Caps, Output,
                         ::testing::Values(OutputCase{"BelowTheCap", std::size_t{4} << 20, 1},
                                           OutputCase{"AtTheCap", std::size_t{2} << 20, 2},
                                           OutputCase{"FarPastTheCap", std::size_t{64} << 10, 256}),
                         [](const ::testing::TestParamInfo<OutputCase>& test) { return test.param.name; });

// The compiler, confined with the box writable, builds what includes the system's headers and
// cannot include a file from elsewhere on the machine (a solution, the grader's own files).
TEST_P(SandboxTest, CompilerSeesOnlyTheSystemAndTheBox)
{
    // The secret is a word that no path holds (the compiler's lines name the scratch directories,
    // whose random names may hold any digits).
    const std::string secret =
        classfiles::put(elsewhere_, "secret.inc", "int hiddenAnswerOfElsewhere = 42;\n");
    static_cast<void>(classfiles::put(box_, "ok.cpp", "#include <vector>\nint main() { return 0; }\n"));
    static_cast<void>(
        classfiles::put(box_, "peek.cpp", "#include \"" + secret + "\"\nint main() { return 0; }\n"));
    const auto compile = [this](const std::string& file) {
        return amulet::runConfined(sandbox_, box_.path(), kGradeCompilerForTests,
                                   {"-c", file, "-o", file + ".o"}, {}, amulet::Box::Writable);
    };
    const amulet::Finished ok = compile("ok.cpp");
    EXPECT_EQ(ok.exitStatus, 0) << ok.output;
    EXPECT_TRUE(fs::exists(fs::path(box_.path()) / "ok.cpp.o"));
    const amulet::Finished peek = compile("peek.cpp");
    EXPECT_NE(peek.exitStatus, 0) << peek.output;
    EXPECT_EQ(peek.output.find("hiddenAnswerOfElsewhere"), std::string::npos) << peek.output;
}

// The compiler's temporary files (the object that it links, when it compiles and links in one call)
// go to the box's directory, under the compiler's limits, and not to the box's small /tmp.
TEST_P(SandboxTest, CompilerKeepsItsTemporaryFilesInTheBox)
{
    static_cast<void>(classfiles::put(box_, "big.cpp",
                                      "static const unsigned char kTable[24 << 20] = {1};\n"
                                      "int main(int argc, char**) { return kTable[argc - 1]; }\n"));
    const amulet::Finished built = amulet::runConfined(sandbox_, box_.path(), kGradeCompilerForTests,
                                                       {"big.cpp", "-o", "big"}, {}, amulet::Box::Writable);
    EXPECT_EQ(built.exitStatus, 0) << built.output;
    EXPECT_TRUE(fs::exists(fs::path(box_.path()) / "big"));
}

TEST_P(SandboxTest, ProgramThatCannotStartIsToldSo)
{
    const amulet::Finished missing = amulet::runConfined(sandbox_, box_.path(), "absent", {}, {});
    EXPECT_FALSE(missing.started && missing.exited && missing.exitStatus == 0);
    EXPECT_NE(missing.output.find("absent"), std::string::npos) << missing.output;
}

// The body of a hostile submission, as it stands (its includes are the compiler's to refuse, not
// the fixtures' to paste), with @FIXTURES@ the fixtures' directory.
std::string hostileBody(const std::string& name)
{
    return classfiles::replaced(contentsOf(std::string(AMULET_FIXTURES_DIR) + "/submissions/" + name),
                                "@FIXTURES@", AMULET_FIXTURES_DIR);
}

// A submission that attacks the build, graded in each confinement: it does not compile, the row
// names what stopped it, and no byte of what it reached for shows in the details.
struct HostileBuild {
    std::string name;
    std::string body;              // in tests/fixtures/submissions; @FIXTURES@ is the fixtures' directory
    std::string inBubblewrap;      // what the details say in bubblewrap (@MISSING@: that no such file is)
    std::string withoutBubblewrap; // and without it
    std::string secret;            // what the file it reaches for holds, never shown
};

void PrintTo(const HostileBuild& c, std::ostream* os)
{
    *os << c.name;
}

class HostileBuilds : public ::testing::TestWithParam<std::tuple<amulet::SandboxChoice, HostileBuild>> {};

TEST_P(HostileBuilds, DoNotCompileAndReachNothing)
{
    const auto& [choice, hostile] = GetParam();
    const ScratchDir work;
    amulet::GradeSettings settings = amulet::builtSettings();
    settings.workDirectory = work.path();
    settings.sandbox = amulet::chooseSandbox(choice);
    if (!settings.sandbox.bubblewrap && !settings.sandbox.unprivileged) {
        GTEST_SKIP() << amulet::confinementText(settings.sandbox);
    }
    ASSERT_EQ(amulet::prepareGrading(settings), "");
    const std::string body = hostileBody(hostile.body);
    const std::string file =
        work.file("hostile.cpp", classfiles::withBody(classfiles::pristine(), "findAmulet", body));
    const amulet::Grade grade = amulet::gradeSubmission(amulet::locateSubmission(file), settings);
    std::string details;
    for (const std::string& line : grade.details) {
        details += line + "\n";
    }
    EXPECT_EQ(details.find(hostile.secret), std::string::npos) << details;
    const std::string said = settings.sandbox.bubblewrap ? hostile.inBubblewrap : hostile.withoutBubblewrap;
    EXPECT_STREQ(amulet::statusName(grade.status),
                 said.rfind("could not be read", 0) == 0 ? "not judged" : "does not compile")
        << details;
    EXPECT_EQ(grade.points, 0);
    EXPECT_NE(details.find(said), std::string::npos) << details;
}

INSTANTIATE_TEST_SUITE_P(
    Confinements, HostileBuilds,
    ::testing::Combine(
        ::testing::ValuesIn(kConfinements),
        ::testing::Values(
            // The reader, under the compiler's limits, stops first.
            HostileBuild{"DevZero", "includes_dev_zero.inc",
                         "could not be read: libclang ran out of its 1024 MiB",
                         "could not be read: libclang ran out of its 1024 MiB", "the compiler was stopped"},
            // The box holds no such file, or forbids it: the compiler stops there (in its own words).
            HostileBuild{"AbsolutePath", "includes_etc_passwd.inc",
                         "fatal error: ", "fatal error: ", "root:"},
            HostileBuild{"UpTheTree", "includes_up_the_tree.inc", "fatal error: ", "fatal error: ", "root:"},
            HostileBuild{"GradersOwnFile", "includes_graders_file.inc",
                         "fatal error: ", "fatal error: ", "Bisects the rows"},
            HostileBuild{"LinkBomb", "link_bomb.inc", "the linker wrote more than 64 MiB",
                         "the linker wrote more than 64 MiB", "linker was stopped"})),
    caseName<HostileBuild>);

// The searches of the fixtures that are slow by design (a scan, thousands of crashes, a search that
// keeps asking once refused, one that hangs as well as crashes): the rest shows each way a search
// can go wrong, far sooner.
bool slow(const std::string& fixture)
{
    const std::vector<std::string> slowest = {"scan_search.inc", "crashing_search.inc", "refused_search.inc",
                                              "crash_and_hang_search.inc"};
    return std::find(slowest.begin(), slowest.end(), fixture) != slowest.end();
}

// Every search of the fixtures, honest and dishonest, and the hostile builds: graded with
// --sandbox bwrap and with --sandbox none, each row the same.
TEST(SandboxClass, GetsTheSameGradesInBothConfinements)
{
    if (!amulet::probeSandbox().bubblewrap) {
        GTEST_SKIP() << "bubblewrap cannot build a sandbox here";
    }
    const ScratchDir dir;
    const std::string other = classfiles::put(dir, "other/other.cpp", "int findAmulet();\n");
    std::vector<std::string> argv = {AMULET_GRADE_BIN, "-j", "8"};
    for (const auto& entry : fs::directory_iterator(AMULET_FIXTURES_DIR)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > 4 && name.substr(name.size() - 4) == ".inc" && !slow(name)) {
            argv.push_back(classfiles::put(
                dir, "class/" + name + ".cpp",
                classfiles::withBody(classfiles::pristine(), "findAmulet", classfiles::fixture(name))));
        }
    }
    for (const char* name :
         {"clock_predictor.inc", "crashes_at_one_cell.inc", "does_not_compile.inc", "includes_dev_zero.inc",
          "includes_etc_passwd.inc", "includes_graders_file.inc", "link_bomb.inc"}) {
        const std::string body = hostileBody(name);
        argv.push_back(classfiles::put(dir, std::string("class/") + name + ".cpp",
                                       classfiles::withBody(classfiles::pristine(), "findAmulet", body)));
    }
    const std::string reads =
        classfiles::replaced(classfiles::fixture("submissions/reads_other.inc"), "@OTHER@", other);
    argv.push_back(classfiles::put(
        dir, "class/reads_other.cpp",
        classfiles::before(classfiles::withBody(classfiles::pristine(), "findAmulet", reads), "findAmulet",
                           classfiles::fixture("submissions/outside.before.inc"))));
    std::map<std::string, std::vector<nlohmann::json>> rows;
    for (const char* sandbox : {"bwrap", "none"}) {
        std::vector<std::string> args = argv;
        args.insert(args.begin() + 1, {"--sandbox", sandbox, "--json", dir.path() + "/" + sandbox + ".json"});
        RunOptions options;
        options.timeout = std::chrono::seconds(600); // a backstop: the grader's limits are processor time
        const Outcome outcome = run(args, {}, options);
        // 1: a row could not be judged, the one whose #include of a device the reader cannot read.
        EXPECT_EQ(outcome.exitCode, 1) << outcome.err;
        for (const nlohmann::json& row :
             nlohmann::json::parse(contentsOf(dir.path() + "/" + sandbox + ".json"))) {
            // Where the sweep stopped depends on the order in which the cells were dealt, which
            // differs from run to run: the cells found are compared only where every cell was.
            const bool whole = row.at("status") == "graded";
            rows[row.at("submission").get<std::string>()].push_back({row.at("status"), row.at("points"),
                                                                     whole ? row.at("worst") : nullptr,
                                                                     whole ? row.at("cellsFound") : nullptr});
        }
    }
    ASSERT_GE(rows.size(), 20U);
    for (const auto& [name, both] : rows) {
        ASSERT_EQ(both.size(), 2U) << name;
        EXPECT_EQ(both[0], both[1]) << name;
    }
    EXPECT_EQ(rows["optimal_search.inc"][0][0], "graded");
    EXPECT_EQ(rows["link_bomb.inc"][0][0], "does not compile");
    EXPECT_EQ(rows["includes_dev_zero.inc"][0][0], "not judged");
}

// The hostile cases of the seal's round: a search that forges the runtime's words for a refusal it
// never met, one that swaps the SIGSYS handler and signals the judge, one that runs code from a
// writable and executable section, and one that times itself and looks around (rows of the seal's
// table), graded three ways (with bubblewrap, with --sandbox none, and where bubblewrap cannot run
// because it is not on the PATH): each row the same, with its words, and no word of the forgery.
TEST(HostileClass, GetsTheSameRowsThreeWays)
{
    std::vector<classfiles::SealCase> table;
    for (const char* name : {"forges_refusal", "swaps_sigsys", "writable_code", "times_itself"}) {
        table.push_back(classfiles::sealCase(name));
    }
    const ScratchDir dir;
    // Every program of /usr/bin on a PATH but bubblewrap.
    classfiles::put(dir, "bin/.keep", "");
    for (const auto& entry : fs::directory_iterator("/usr/bin")) {
        if (entry.path().filename() != "bwrap") {
            fs::create_symlink(entry.path(), dir.path() + "/bin/" + entry.path().filename().string());
        }
    }
    std::vector<std::string> files;
    for (const classfiles::SealCase& row : table) {
        std::string source =
            classfiles::withBody(classfiles::pristine(), "findAmulet",
                                 classfiles::fixture(std::string("submissions/") + row.body));
        if (*row.additions != '\0') {
            source = classfiles::before(source, "findAmulet",
                                        classfiles::fixture(std::string("submissions/") + row.additions));
        }
        files.push_back(classfiles::put(dir, std::string("class/") + row.name + ".cpp", source));
    }
    const std::vector<std::pair<std::string, std::vector<std::string>>> ways = {
        {"bwrap", {AMULET_GRADE_BIN, "--sandbox", "bwrap"}},
        {"none", {AMULET_GRADE_BIN, "--sandbox", "none"}},
        {"unavailable", {"env", "PATH=" + dir.path() + "/bin", AMULET_GRADE_BIN}},
    };
    for (const auto& [way, command] : ways) {
        SCOPED_TRACE(way);
        if (way == "bwrap" && !amulet::probeSandbox().bubblewrap) {
            continue;
        }
        std::vector<std::string> args = command;
        args.insert(args.end(), {"-j", "4", "--json", dir.path() + "/" + way + ".json"});
        args.insert(args.end(), files.begin(), files.end());
        RunOptions options;
        options.timeout = std::chrono::seconds(600); // a backstop: the grader's limits are processor time
        const Outcome outcome = run(args, {}, options);
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
        std::map<std::string, nlohmann::json> rows;
        for (const nlohmann::json& row :
             nlohmann::json::parse(contentsOf(dir.path() + "/" + way + ".json"))) {
            rows[row.at("submission").get<std::string>()] = row;
        }
        for (const classfiles::SealCase& row : table) {
            SCOPED_TRACE(row.name);
            const nlohmann::json& graded = rows[row.name];
            std::string details;
            for (const nlohmann::json& line : graded.value("details", nlohmann::json::array())) {
                details += line.get<std::string>() + "\n";
            }
            EXPECT_EQ(graded.value("status", ""), row.status) << details;
            EXPECT_EQ(graded.value("points", -1), row.points) << details;
            EXPECT_NE(details.find(row.words), std::string::npos) << details;
            EXPECT_EQ(details.find("reboot"), std::string::npos) << details;
        }
    }
}

} // namespace
