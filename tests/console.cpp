#include "console.h"

#include <cstdlib>
#include <stdexcept>

#include "bench.h"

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
    std::string rest;
    for (int c = std::cin.rdbuf()->sbumpc(); c != std::char_traits<char>::eof();
         c = std::cin.rdbuf()->sbumpc()) {
        rest += static_cast<char>(c);
    }
    return rest;
}

int countOf(const std::string& haystack, const std::string& text)
{
    int count = 0;
    for (auto at = haystack.find(text); at != std::string::npos; at = haystack.find(text, at + 1)) {
        ++count;
    }
    return count;
}

Cell cellAfterSeed(unsigned seed)
{
    std::srand(seed);
    const int row = std::rand() % 100; // NOLINT(cert-msc30-c,cert-msc50-cpp): mirrors the bench's draws
    const int col = std::rand() % 100; // NOLINT(cert-msc30-c,cert-msc50-cpp): mirrors the bench's draws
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
