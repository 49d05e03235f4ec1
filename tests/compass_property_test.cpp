// The compass against what its answers mean, over many random sequences of calls.
#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "console.h"
#include "judge/bench.h"

namespace {

// Where a direction code says the amulet lies, on each axis: 1 higher, 0 the same, -1 lower.
struct Bearing {
    int row;
    int col;
};

Bearing bearingOf(int code)
{
    switch (code) {
    case 0:
        return {1, 0};
    case 1:
        return {1, 1};
    case 2:
        return {0, 1};
    case 3:
        return {-1, 1};
    case 4:
        return {-1, 0};
    case 5:
        return {-1, -1};
    case 6:
        return {0, -1};
    case 7:
        return {1, -1};
    default:
        return {2, 2}; // no direction
    }
}

int signOf(long long value)
{
    return value > 0 ? 1 : value < 0 ? -1 : 0;
}

// What the test knows of the compass: the hidden cell, the trial's count and the record.
struct Model {
    Cell hidden{-1, -1};
    int count = 0;
    int record = -1;
};

class CompassProperty : public ::testing::Test {
protected:
    std::mt19937 random_{20261220}; // NOLINT(cert-msc32-c,cert-msc51-cpp): repeatable on purpose
    Console console_;               // no keys: every pause returns at once
    Model model_;

    int below(int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(random_); }

    // A cell on the grid, near the hidden one, or far outside it.
    Cell anyCell()
    {
        constexpr std::array<int, 6> kExtremes = {INT_MIN, INT_MIN + 1, -1, 100, INT_MAX - 1, INT_MAX};
        const int kind = below(20);
        if (kind < 14) {
            return {below(100), below(100)};
        }
        if (kind < 17) {
            return {model_.hidden.row + below(3) - 1, model_.hidden.col + below(3) - 1};
        }
        const auto extreme = [this, &kExtremes] { return kExtremes.at(static_cast<std::size_t>(below(6))); };
        return {extreme(), below(2) == 0 ? extreme() : below(100)};
    }

    // Begins a trial through a known seed and checks the record line it prints.
    void reset()
    {
        const auto seed = static_cast<unsigned>(random_());
        model_.hidden = cellAfterSeed(seed);
        std::srand(seed); // NOLINT(cert-msc32-c,cert-msc51-cpp): a known seed places the amulet
        const Cell guess = anyCell();
        ASSERT_EQ(compass(guess.row, guess.col, below(2) == 0, true), -1);
        ASSERT_EQ(console_.take(), "compass(): Resetting the compass and secret location\n"
                                   "compass(): The worst-case usage of this compass so far is " +
                                       std::to_string(model_.record) + "\n");
        model_.count = 0;
    }

    // Asks about one cell and checks the answer against the hidden cell and the count.
    void ask(Cell guess, bool debug)
    {
        const int code = compass(guess.row, guess.col, debug, false);
        const std::string out = console_.take();
        const int before = model_.count;
        model_.count = before + 1;
        model_.record = std::max(model_.record, model_.count);
        const std::string narration = "compass(): this is the " + std::to_string(before) + " time";
        ASSERT_EQ(debug, out.rfind(narration, 0) == 0) << out;
        const std::string success = "You found the amulet at " + std::to_string(model_.hidden.row) + ", " +
                                    std::to_string(model_.hidden.col) + " after using the compass " +
                                    std::to_string(model_.count) + " times!\n";
        if (model_.count >= 10000) {
            ASSERT_EQ(code, -1) << "question " << model_.count;
            ASSERT_EQ(countOf(out, "passage is blocked"), 1);
            ASSERT_EQ(countOf(out, "You found"), 0);
        } else if (guess.row == model_.hidden.row && guess.col == model_.hidden.col) {
            ASSERT_EQ(code, 8);
            ASSERT_EQ(countOf(out, success), 1) << out;
        } else {
            const Bearing bearing = bearingOf(code);
            ASSERT_EQ(bearing.row, signOf(static_cast<long long>(model_.hidden.row) - guess.row))
                << guess.row << "," << guess.col << " -> " << code;
            ASSERT_EQ(bearing.col, signOf(static_cast<long long>(model_.hidden.col) - guess.col))
                << guess.row << "," << guess.col << " -> " << code;
            ASSERT_TRUE(debug || out.empty()) << out;
        }
    }
};

TEST_F(CompassProperty, AnswersAgreeWithTheHiddenCellOverRandomSequences)
{
    constexpr int kSequences = 120;
    constexpr int kSteps = 40;
    for (int sequence = 0; sequence < kSequences; ++sequence) {
        SCOPED_TRACE("sequence " + std::to_string(sequence));
        ASSERT_NO_FATAL_FAILURE(reset());
        for (int step = 0; step < kSteps; ++step) {
            const int kind = below(100);
            if (kind < 4) {
                ASSERT_NO_FATAL_FAILURE(reset());
            } else if (kind < 7) {
                const int burst = 1 + below(11000); // long enough to reach the budget now and then
                for (int i = 0; i < burst; ++i) {
                    ASSERT_NO_FATAL_FAILURE(ask(anyCell(), false));
                }
            } else {
                ASSERT_NO_FATAL_FAILURE(ask(anyCell(), below(5) == 0));
            }
        }
    }
    ASSERT_NO_FATAL_FAILURE(reset()); // the last record line, checked
    EXPECT_GE(model_.record, 10000) << "the sequences never reached the budget";
}

} // namespace
