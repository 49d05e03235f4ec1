// The search slot as it ships: a placeholder that asks the compass nothing.
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console.h"
#include "judge/bench.h"

namespace {

struct Region {
    int rowLow;
    int rowHigh;
    int colLow;
    int colHigh;
    int guessCount;
    bool debug;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter when a
// case fails, so the message shows the ranges instead of raw bytes.
void PrintTo(const Region& r, std::ostream* os)
{
    *os << "rows " << r.rowLow << ".." << r.rowHigh << ", cols " << r.colLow << ".." << r.colHigh
        << ", count " << r.guessCount << (r.debug ? ", debug" : "");
}

class Placeholder : public ::testing::TestWithParam<Region> {};

TEST_P(Placeholder, ReportsOneHundredThousandAndAsksNothing)
{
    const Region& r = GetParam();
    Console console("k");
    hideAt({10, 20});
    // Drops what has been printed so far, so that output found by the next take() can only come
    // from findAmulet.
    console.take();
    EXPECT_EQ(findAmulet(r.rowLow, r.rowHigh, r.colLow, r.colHigh, r.guessCount, r.debug), 100000);
    EXPECT_EQ(console.take(), "");
    // The one key handed to the console is still waiting, so the search read no input.
    EXPECT_EQ(console.unread(), "k");
    compass(15, 20, true, false); // the compass still stands at its first question
    EXPECT_EQ(console.take().rfind("compass(): this is the 0 time", 0), 0U);
}

// The ranges include reversed ones, a single cell and the limits of int, where a mere width such
// as INT_MAX - INT_MIN would overflow.
INSTANTIATE_TEST_SUITE_P(AnyArguments, Placeholder,
                         ::testing::ValuesIn(std::vector<Region>{
                             {0, 99, 0, 99, 0, false},
                             {0, 99, 0, 99, 0, true},
                             {99, 0, 99, 0, 0, false},
                             {50, 50, 7, 7, 3, true},
                             {INT_MIN, INT_MAX, INT_MAX, INT_MIN, -1, false},
                         }));

} // namespace
