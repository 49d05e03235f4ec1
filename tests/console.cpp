/*
 * Swaps the stream buffers of std::cin and std::cout for in-memory ones and puts the old ones back
 * on destruction, so nested objects must end in reverse order. To place the amulet, seeds are
 * tried in turn until the two draws after one give the wanted cell. The search leaves the
 * generator past those draws, so hideAt() seeds again just before the reset.
 */
#include "console.h"

#include <cstdlib>
#include <stdexcept>

#include "judge/bench.h"

Console::Console(const std::string& input)
    : in_(input), savedIn_(std::cin.rdbuf(in_.rdbuf())), savedOut_(std::cout.rdbuf(out_.rdbuf())),
      savedInState_(std::cin.rdstate())
{
    std::cin.clear();
}

Console::~Console()
{
    std::cin.rdbuf(savedIn_);
    std::cout.rdbuf(savedOut_);
    std::cin.clear(savedInState_);
}

std::string Console::take()
{
    std::string text = out_.str();
    out_.str("");
    return text;
}

std::string Console::unread()
{
    const auto at = in_.rdbuf()->pubseekoff(0, std::ios::cur, std::ios::in);
    return in_.str().substr(static_cast<std::size_t>(at));
}

int countOf(const std::string& haystack, const std::string& text)
{
    int count = 0;
    // Steps on by one character, so overlapping matches count: "aa" occurs twice in "aaa".
    for (auto at = haystack.find(text); at != std::string::npos; at = haystack.find(text, at + 1)) {
        ++count;
    }
    return count;
}

Cell cellAfterSeed(unsigned seed)
{
    std::srand(seed);
    // The same platform generator as the bench's, drawn the same way.
    const int row = std::rand() % 100; // NOLINT(cert-msc30-c,cert-msc50-cpp)
    const int col = std::rand() % 100; // NOLINT(cert-msc30-c,cert-msc50-cpp)
    return {row, col};
}

unsigned seedFor(Cell cell)
{
    constexpr unsigned kSearchLimit = 10000000;
    for (unsigned seed = 1; seed < kSearchLimit; ++seed) {
        const Cell drawn = cellAfterSeed(seed);
        if (drawn.row == cell.row && drawn.col == cell.col) {
            return seed;
        }
    }
    throw std::runtime_error("no seed hides the amulet at the requested cell");
}

void hideAt(Cell cell)
{
    std::srand(seedFor(cell));
    compass(0, 0, false, true);
}
