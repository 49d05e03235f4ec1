// The seeds that hide the amulet at each cell: the judge's table agrees with rand at every cell,
// and a table that disagrees is said to and replaced by the seeds drawn anew.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "judge/grid.h"
#include "judge/placement.h"
#include "judge/result.h"

namespace {

// The seeds that the judge uses, as found by drawing from rand: once for the whole suite.
const std::vector<unsigned>& drawn()
{
    static const std::vector<unsigned> seeds = amulet::seedsByDrawing();
    return seeds;
}

TEST(Placement, KeptTableIsTheFirstSeedOfEveryCell)
{
    const std::vector<unsigned> kept = amulet::seedsForEveryCell();
    ASSERT_EQ(kept.size(), static_cast<std::size_t>(amulet::kCells));
    EXPECT_EQ(kept, drawn());
}

// Tables that rand would not draw: each is said, in one line, and the seeds are drawn anew.
class PlacementWrongTable : public ::testing::TestWithParam<std::vector<unsigned>> {};

TEST_P(PlacementWrongTable, IsSaidAndReplacedByTheDrawnSeeds)
{
    std::ostringstream err;
    EXPECT_EQ(amulet::seedsFromTable(GetParam(), err), drawn());
    const std::string said = err.str();
    EXPECT_NE(said.find("finding the seeds anew"), std::string::npos) << said;
    EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
}

// The kept table with its last seed swapped for its first.
std::vector<unsigned> lastCellWrong()
{
    std::vector<unsigned> table = amulet::seedsForEveryCell();
    table.back() = table.front();
    return table;
}

// Names a table by its size and first and last seeds.
std::string tableName(const ::testing::TestParamInfo<std::vector<unsigned>>& info)
{
    const std::vector<unsigned>& table = info.param;
    return table.empty() ? "empty"
                         : std::to_string(table.size()) + "_from_" + std::to_string(table.front()) + "_to_" +
                               std::to_string(table.back());
}

INSTANTIATE_TEST_SUITE_P(Tables, PlacementWrongTable,
                         ::testing::Values(std::vector<unsigned>(static_cast<std::size_t>(amulet::kCells),
                                                                 1U),
                                           std::vector<unsigned>{}, lastCellWrong()),
                         tableName);

TEST(Placement, TableThatAgreesIsTakenAsItIs)
{
    std::ostringstream err;
    EXPECT_EQ(amulet::seedsFromTable(drawn(), err), drawn());
    EXPECT_EQ(err.str(), "");
}

} // namespace
