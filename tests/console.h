// Puts the console of the bench's functions under a test's control.
#pragma once

#include <iostream>
#include <sstream>
#include <string>

// For its lifetime, standard input reads from the given text and standard output is kept.
class Console {
public:
    explicit Console(const std::string& input = "");
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // All the output so far, and from then on none.
    std::string take();
    // What standard input has not consumed yet; reading it consumes nothing.
    std::string unread();

private:
    std::istringstream in_;
    std::ostringstream out_;
    std::streambuf* savedIn_;
    std::streambuf* savedOut_;
    std::ios::iostate savedInState_;
};

// The number of times that text occurs in haystack.
int countOf(const std::string& haystack, const std::string& text);

// The hidden cell that a trial begun just after srand(seed) receives: the row is drawn first.
struct Cell {
    int row;
    int col;
};
Cell cellAfterSeed(unsigned seed);
// A seed after which a new trial hides the amulet at (row, col).
unsigned seedFor(Cell cell);
// Begins a trial (output discarded by the caller's Console) with the amulet at the cell.
void hideAt(Cell cell);
