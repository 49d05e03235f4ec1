// The seal as the judge builds and checks it: the filter carries the search's pid where the child
// puts it, and the check from outside tells a process under a filter of its own from one without.
#include <array>
#include <csignal>
#include <cstddef>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <string>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "judge/seal.h"

namespace {

// The places where two copies of the filter, for two pids, differ.
std::vector<std::size_t> differences(const std::vector<sock_filter>& a, const std::vector<sock_filter>& b)
{
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (a[i].code != b[i].code || a[i].jt != b[i].jt || a[i].jf != b[i].jf || a[i].k != b[i].k) {
            at.push_back(i);
        }
    }
    return at;
}

TEST(SealFilter, CarriesThePidOnlyWhereTheChildPutsIt)
{
    const amulet::Seal seal("/nonexistent/search");
    EXPECT_STREQ(seal.execPath(), "/nonexistent/search");
    const std::vector<sock_filter> first = seal.forProcess(4321);
    const std::vector<sock_filter> second = seal.forProcess(8765);
    ASSERT_EQ(first.size(), second.size());
    const std::vector<std::size_t> places = differences(first, second);
    // kill, tkill and rt_sigqueueinfo share one comparison, tgkill and rt_tgsigqueueinfo two (the
    // process and the thread), prlimit64 one.
    EXPECT_GE(places.size(), 4U);
    for (const std::size_t i : places) {
        EXPECT_EQ(first[i].k, 4321U);
        EXPECT_EQ(second[i].k, 8765U);
    }
    std::vector<sock_filter> patched = first;
    seal.patch(patched.data(), 8765);
    EXPECT_TRUE(differences(patched, second).empty());
}

// A child that loads a filter that allows everything, says so on a pipe, and waits to be killed;
// it dies with the test.
pid_t filteredChild(bool filtered)
{
    std::array<int, 2> ready{};
    if (pipe(ready.data()) != 0) {
        return -1;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        std::array<sock_filter, 1> allow = {{BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW)}};
        const sock_fprog program{static_cast<unsigned short>(allow.size()), allow.data()};
        if (filtered) {
            prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
            syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program);
        }
        static_cast<void>(write(ready[1], "r", 1));
        pause();
        _exit(0);
    }
    close(ready[1]);
    char byte = 0;
    static_cast<void>(read(ready[0], &byte, 1));
    close(ready[0]);
    return pid;
}

TEST(SealCheck, TellsAProcessUnderAFilterFromOneWithout)
{
    for (const bool filtered : {true, false}) {
        SCOPED_TRACE(filtered ? "filtered" : "not filtered");
        const pid_t pid = filteredChild(filtered);
        ASSERT_GT(pid, 0);
        const std::string wrong = amulet::notSealed(pid);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        if (filtered) {
            EXPECT_EQ(wrong, "");
        } else {
            EXPECT_NE(wrong.find("seccomp mode 0 with 0 filters"), std::string::npos) << wrong;
        }
    }
    EXPECT_NE(amulet::notSealed(-1).find("does not show its seccomp filters"), std::string::npos);
}

// A process under a filter of its own, as a judge in a sandbox with a filter would be: a child that
// only inherits its filters is not sealed, and one with a filter more is. Told in the first
// child's exit status: 0 when both looks say what they should.
TEST(SealCheck, AProcessWithOnlyTheJudgesFiltersIsNotSealed)
{
    const pid_t judge = fork();
    if (judge == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        std::array<sock_filter, 1> allow = {{BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW)}};
        const sock_fprog program{static_cast<unsigned short>(allow.size()), allow.data()};
        prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
        syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program);
        const pid_t inherits = filteredChild(false);
        const pid_t adds = filteredChild(true);
        const bool told = !amulet::notSealed(inherits).empty() && amulet::notSealed(adds).empty();
        for (const pid_t child : {inherits, adds}) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        _exit(told ? 0 : 1);
    }
    ASSERT_GT(judge, 0);
    int status = -1;
    ASSERT_EQ(waitpid(judge, &status, 0), judge);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

} // namespace
