// The grader's sandbox, tried with a probe program: what a confined program cannot reach (the
// network, files outside its directory, other processes), and the limits that always hold.
#include <arpa/inet.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "class_files.h"
#include "grade/sandbox.h"
#include "process.h"

namespace {

namespace fs = std::filesystem;

// A directory holding a copy of the probe, as the grader's holds a submission's evaluator.
class SandboxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::copy_file(AMULET_SANDBOX_PROBE, fs::path(box_.path()) / "probe");
        sandbox_ = amulet::probeSandbox();
    }

    [[nodiscard]] amulet::Finished probe(const std::vector<std::string>& args,
                                         const amulet::RunOptions& options = {}) const
    {
        return amulet::runConfined(sandbox_, box_.path(), "probe", args, options);
    }

    void requireBubblewrap() const
    {
        if (!sandbox_.bubblewrap) {
            GTEST_SKIP() << sandbox_.why;
        }
    }

    ScratchDir box_;
    ScratchDir elsewhere_;
    amulet::Sandbox sandbox_;
};

TEST_F(SandboxTest, NetworkIsUnreachable)
{
    requireBubblewrap();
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

// Its own directory is read-only too: all it may write is a small /tmp of its own.
TEST_F(SandboxTest, WritesOnlyInASmallTmpOfItsOwn)
{
    requireBubblewrap();
    const std::string outside = elsewhere_.path() + "/written";
    EXPECT_EQ(probe({"write", outside}).output.rfind("failed: write", 0), 0U);
    EXPECT_FALSE(fs::exists(outside));
    for (const char* place : {"/usr/written", "/etc/written", "/written", "inside"}) {
        EXPECT_EQ(probe({"write", place}).output.rfind("failed: write", 0), 0U) << place;
    }
    EXPECT_FALSE(fs::exists(fs::path(box_.path()) / "inside"));
    EXPECT_EQ(probe({"write", "/tmp/scratch"}).output, "ok\n");
    EXPECT_EQ(probe({"fill", "/tmp/big", "20"}).output.rfind("failed: write", 0), 0U);
}

// Whoever runs the grader, root too, the box runs as nobody with no capability at all.
TEST_F(SandboxTest, RunsAsNobodyWithNoCapability)
{
    requireBubblewrap();
    const amulet::Finished status = probe({"status"});
    EXPECT_NE(status.output.find("Uid:\t65534\t"), std::string::npos) << status.output;
    EXPECT_NE(status.output.find("CapEff:\t0000000000000000\n"), std::string::npos) << status.output;
}

TEST_F(SandboxTest, ReadsNothingOutsideTheSystemsDirectories)
{
    requireBubblewrap();
    const std::string other = classfiles::put(elsewhere_, "other.cpp", "int findAmulet();\n");
    EXPECT_EQ(amulet::runProgram({box_.path() + "/probe", "read", other}, {}).output, "ok\n");
    EXPECT_EQ(probe({"read", other}).output.rfind("failed: read", 0), 0U);
    for (const char* place : {"/etc/passwd", "/root/.bashrc", "/home"}) {
        EXPECT_EQ(probe({"read", place}).output.rfind("failed: read", 0), 0U) << place;
    }
    EXPECT_EQ(probe({"read", "/usr/include/stdio.h"}).output, "ok\n");
}

TEST_F(SandboxTest, SeesNoneOfTheGradersEnvironment)
{
    requireBubblewrap();
    ASSERT_EQ(setenv("AMULET_SANDBOX_TEST_SECRET", "hidden", 1), 0);
    const amulet::Finished seen = probe({"environ"});
    unsetenv("AMULET_SANDBOX_TEST_SECRET");
    EXPECT_EQ(seen.exitStatus, 0);
    EXPECT_EQ(seen.output.find("AMULET_SANDBOX_TEST_SECRET"), std::string::npos) << seen.output;
}

TEST_F(SandboxTest, HasAProcessNamespaceOfItsOwn)
{
    requireBubblewrap();
    const amulet::Finished pid = probe({"pid"});
    ASSERT_EQ(pid.exitStatus, 0) << pid.output;
    EXPECT_LT(std::stoi(pid.output), 10) << pid.output;
}

TEST_F(SandboxTest, FileSizeIsLimited)
{
    amulet::RunOptions options;
    options.limits.fileSizeMiB = 1;
    // Confined, the box is read-only and /tmp is the sandbox's own; unconfined, the box is the place.
    const bool confined = sandbox_.bubblewrap;
    const amulet::Finished big = probe({"fill", confined ? "/tmp/big" : "big", "3"}, options);
    EXPECT_EQ(big.output.rfind("failed: write", 0), 0U) << big.output;
    if (!confined) {
        EXPECT_LE(fs::file_size(fs::path(box_.path()) / "big"), 1U << 20);
    }
}

TEST_F(SandboxTest, WallTimeIsLimited)
{
    amulet::RunOptions options;
    options.wallSeconds = 0.5;
    const amulet::Finished slow = probe({"sleep", "30"}, options);
    EXPECT_TRUE(slow.timedOut);
    EXPECT_FALSE(slow.exited);
}

TEST_F(SandboxTest, ProgramThatCannotStartIsToldSo)
{
    const amulet::Finished missing = amulet::runConfined({}, box_.path(), "absent", {}, {});
    EXPECT_FALSE(missing.started);
    EXPECT_NE(missing.output.find("absent"), std::string::npos) << missing.output;
}

} // namespace
