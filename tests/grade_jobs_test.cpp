// amulet-grade's default -j: half the processors that it may use, as taskset leaves them, at least
// one, since each judge wants two processors while it sweeps.
#include <cstddef>
#include <sched.h>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "process.h"

namespace {

// The first count processors that this test may use, as taskset's list ("3,5"); "" when fewer.
std::string firstProcessors(int count)
{
    cpu_set_t usable;
    CPU_ZERO(&usable);
    if (sched_getaffinity(0, sizeof usable, &usable) != 0) {
        return "";
    }
    std::string list;
    int found = 0;
    for (std::size_t cpu = 0; cpu < CPU_SETSIZE && found < count; ++cpu) {
        if (CPU_ISSET(cpu, &usable)) {
            list += (found++ == 0 ? "" : ",") + std::to_string(cpu);
        }
    }
    return found == count ? list : "";
}

class DefaultJobs : public ::testing::TestWithParam<std::pair<int, std::string>> {};

TEST_P(DefaultJobs, AreHalfTheProcessorsItMayUse)
{
    const auto& [processors, jobs] = GetParam();
    const std::string list = firstProcessors(processors);
    if (list.empty()) {
        GTEST_SKIP() << "fewer than " << processors << " processors here";
    }
    const Outcome help = run({"taskset", "-c", list, AMULET_GRADE_BIN, "--help"}, {});
    ASSERT_EQ(help.exitCode, 0) << help.err;
    EXPECT_NE(help.out.find("-j,--jobs UINT:UINT in [1 - 1024]=" + jobs + "\n"), std::string::npos)
        << help.out;
}

INSTANTIATE_TEST_SUITE_P(Processors, DefaultJobs,
                         ::testing::Values(std::pair<int, std::string>{1, "1"},
                                           std::pair<int, std::string>{2, "1"},
                                           std::pair<int, std::string>{3, "1"},
                                           std::pair<int, std::string>{4, "2"}),
                         [](const ::testing::TestParamInfo<std::pair<int, std::string>>& test) {
                             return std::to_string(test.param.first) + "Processors";
                         });

} // namespace
