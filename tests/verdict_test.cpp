// The verdict ladder: which worst cases share a verdict, and where each one changes.
#include <climits>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "judge/bench.h"

namespace {

struct Rung {
    int worstCase;
    int band; // worst cases in one band get the same verdict; neighbouring bands differ
};

// Each side of every threshold: 7 is the proven optimum, 14 bisects one axis after the
// other, and 50, 499 and 9999 are the compass's own limits.
const std::vector<Rung> kLadder = {
    {0, 0},  {1, 0},   {7, 0},   {8, 1},    {14, 1},    {15, 2},     {50, 2},
    {51, 3}, {499, 3}, {500, 4}, {9999, 4}, {10000, 5}, {100000, 5}, {INT_MAX, 5},
};

TEST(VerdictFor, ChangesExactlyAtEachThreshold)
{
    std::map<int, std::string> byBand;
    for (const Rung& rung : kLadder) {
        SCOPED_TRACE("worst case " + std::to_string(rung.worstCase));
        const std::string verdict = verdictFor(rung.worstCase);
        EXPECT_FALSE(verdict.empty());
        EXPECT_EQ(verdict.find('\n'), std::string::npos);
        const auto known = byBand.emplace(rung.band, verdict).first;
        EXPECT_EQ(known->second, verdict);
    }
    ASSERT_EQ(byBand.size(), 6U);
    for (int band = 1; band < 6; ++band) {
        EXPECT_NE(byBand[band - 1], byBand[band]) << "bands " << band - 1 << " and " << band;
    }
}

TEST(VerdictFor, WorstResultsGetTheWorriedFace)
{
    const std::string worried = "\xF0\x9F\x98\x9F Hmmm something seems amiss!  Your algorithm is performing "
                                "quite badly... have you written it yet?";
    ASSERT_EQ(worried.size(), 102U);
    EXPECT_EQ(verdictFor(100000), worried);
    EXPECT_EQ(verdictFor(10000), worried);
    EXPECT_NE(verdictFor(9999), worried);
}

} // namespace
