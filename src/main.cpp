// amulet: the test bench for a search exercise.
//
// An amulet hides at a random cell of a 100 x 100 grid (rows and columns 0..99).
// A search routine learns where it lies only by asking the compass about cells:
// each answer is one of eight directions toward the amulet, or "found", and the
// compass counts every question. The bench runs 1000 trials, prints how many
// questions each one took, and judges the worst case.
//
// Your search goes in the body of findAmulet(); nothing else needs to change.

#include <array>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <iomanip>
#include <iostream>
#include <string>

// Rows and columns both run 0..kGridSize-1.
constexpr int kGridSize = 100;
// In debug mode, questions kSandWarnAfter+1 .. kSandWarnBefore-1 of a trial draw a warning.
constexpr int kSandWarnAfter = 50;
constexpr int kSandWarnBefore = 500;
// The count of the first question of a trial that the compass refuses.
constexpr int kBudget = 10000;
// What compass() answers when the question names the amulet's cell.
constexpr int kFound = 8;

// Waits for a key and Enter, so that debug narration can be read one step at a time.
void myPause()
{
    std::cout << "(Press any key, then enter, to continue)" << std::flush;
    char key = 0;
    std::cin >> key; // skips white space, takes one character; returns at once at end of input
}

// The direction code from a guess toward the hidden cell, which the guess is not.
int directionTo(int guessRow, int guessCol, int secretRow, int secretCol)
{
    if (secretRow == guessRow) {
        return secretCol > guessCol ? 2 : 6;
    }
    if (secretCol == guessCol) {
        return secretRow > guessRow ? 0 : 4;
    }
    if (secretRow < guessRow && secretCol < guessCol) {
        return 5;
    }
    if (secretRow > guessRow && secretCol < guessCol) {
        return 7;
    }
    if (secretRow > guessRow && secretCol > guessCol) {
        return 1;
    }
    return 3;
}

// What the compass says in debug mode for each direction code, indexed by the code.
constexpr std::array<const char*, 8> kDirectionLines = {
    "compass(): you should search directly UP (0) (your column guess is correct)",
    "compass(): you should search up-right (1)",
    "compass(): you should search directly RIGHT (2) (your row guess is correct)",
    "compass(): you should search down-right (3)",
    "compass(): you should search directly DOWN(4) (your column guess is correct)",
    "compass(): you should search down-left (5)",
    "compass(): you should search directly LEFT (6) (your row guess is correct)",
    "compass(): you should search up-left (7)",
};

// The only way to learn where the amulet is. With doReset true (or on the very
// first call) it hides the amulet anew, starts the count again and returns -1.
// Otherwise it answers a question about the cell (guessRow, guessCol), where up
// means a higher row and right a higher column:
//   0 up, 1 up-right, 2 right, 3 down-right, 4 down, 5 down-left, 6 left,
//   7 up-left, 8 found; -1 once the trial's 9999 answered questions are spent.
// In debug mode it narrates each question and pauses.
int compass(int guessRow, int guessCol, bool debug, bool doReset)
{
    static int secretRow = -1;
    static int secretCol = -1;
    static int callCount = -1;     // questions in this trial; -1 before the first trial
    static int callCountEver = -1; // the highest callCount of the run
    static int lastRowGuess = -1;
    static int lastColGuess = -1;

    if (doReset || callCount == -1) {
        std::cout << "compass(): Resetting the compass and secret location" << std::endl;
        std::cout << "compass(): The worst-case usage of this compass so far is " << callCountEver
                  << std::endl;
        // The bench's generator is rand, seeded once by main; the row is drawn first.
        secretRow = std::rand() % kGridSize; // NOLINT(cert-msc30-c,cert-msc50-cpp)
        secretCol = std::rand() % kGridSize; // NOLINT(cert-msc30-c,cert-msc50-cpp)
        callCount = 0;
        lastRowGuess = -1;
        lastColGuess = -1;
        return -1;
    }

    if (debug) {
        std::cout << "compass(): this is the " << callCount << " time you have made a guess using the compass"
                  << std::endl;
        std::cout << "compass(): called from row=" << guessRow << ", col=" << guessCol << std::endl;
        std::cout << "compass(): shhhh.. the treasure is at row=" << secretRow << ", col=" << secretCol
                  << std::endl;
        if (guessRow == lastRowGuess && guessCol == lastColGuess) {
            std::cout << "compass(): You asked me that last time.. are you stuck???" << std::endl;
            myPause();
        }
    }
    lastRowGuess = guessRow;
    lastColGuess = guessCol;
    if (callCount < INT_MAX) { // a search that never stops asking must not overflow the count
        ++callCount;
    }
    if (callCount > callCountEver) {
        callCountEver = callCount;
    }

    if (debug && callCount > kSandWarnAfter && callCount < kSandWarnBefore) {
        std::cout << "compass():  You are running out of time!!! The sand has almost blocked the passage!"
                  << std::endl;
        myPause();
    } else if (callCount >= kBudget) {
        std::cout << "compass(): Sadly, the passage is blocked, and you are stranded forever.  While you "
                     "may have eventually found the amulet, you will be celebrating alone!"
                  << std::endl;
        return -1;
    }

    if (guessRow == secretRow && guessCol == secretCol) {
        std::cout << "You found the amulet at " << secretRow << ", " << secretCol
                  << " after using the compass " << callCount << " times!" << std::endl;
        if (debug) {
            myPause();
        }
        return kFound;
    }
    const int code = directionTo(guessRow, guessCol, secretRow, secretCol);
    if (debug) {
        std::cout << kDirectionLines.at(static_cast<std::size_t>(code)) << std::endl;
        if (code != 4) {
            myPause();
        }
    }
    return code;
}

// Finds the amulet by questioning the compass and returns how many questions it
// took. The region is rows rowLow..rowHigh and columns colLow..colHigh, bounds
// included; guessCount questions have been asked in this trial so far. Ask each
// question as compass(row, col, debug, false).
int findAmulet([[maybe_unused]] int rowLow, [[maybe_unused]] int rowHigh, [[maybe_unused]] int colLow,
               [[maybe_unused]] int colHigh, [[maybe_unused]] int guessCount, [[maybe_unused]] bool debug)
{
    // Placeholder: asks nothing, so every trial counts as a failure.
    constexpr int kNotSearched = 100000;
    return kNotSearched;
}

// Reads the next word of standard input and keeps its first few characters: a
// word of any length is consumed whole, in bounded memory.
std::string readAnswerWord()
{
    constexpr int kKeep = 4; // one more than "yes", so that a longer word never passes for it
    constexpr int kChunk = 4096;
    std::string word;
    std::cin >> std::setw(kKeep) >> word;
    std::string rest;
    for (auto next = std::cin.peek(); next != std::istream::traits_type::eof() && std::isspace(next) == 0;
         next = std::cin.peek()) {
        std::cin >> std::setw(kChunk) >> rest;
    }
    return word;
}

// True when the answer asks for debug output: yes in any letter case, or y.
bool answerMeansYes(const std::string& answer)
{
    std::string lower;
    for (const char c : answer) {
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower == "yes" || lower == "y";
}

// The one-line verdict on a worst case. No search can promise fewer than 7
// questions here: each answer splits the rows and the columns three ways at once,
// and 7 questions are the fewest that single out one of 100 values on an axis.
const char* verdictFor(int worstCaseGuesses)
{
    constexpr int kOptimal = 7;
    constexpr int kAxisByAxis = 14; // bisecting the rows first and then the columns
    if (worstCaseGuesses <= kOptimal) {
        return "🏆 Superb!  No search can promise fewer than 7 guesses on this grid, and yours never "
               "needed more.";
    }
    if (worstCaseGuesses <= kAxisByAxis) {
        return "😀 Very good!  Now make every answer narrow the rows and the columns at once: 7 "
               "guesses are enough.";
    }
    if (worstCaseGuesses <= kSandWarnAfter) {
        return "🙂 Not bad: you always got out before the sand began to fall, but each answer tells "
               "you more than you are using.";
    }
    if (worstCaseGuesses < kSandWarnBefore) {
        return "😐 Slow going: the sand was falling by the time you found it. Halve the search area "
               "with every guess.";
    }
    if (worstCaseGuesses < kBudget) {
        return "😬 You found it every time, but only just before the passage closed. Let the compass "
               "guide each guess.";
    }
    return "😟 Hmmm something seems amiss!  Your algorithm is performing quite badly... have you "
           "written it yet?";
}

// Ends the run: a transcript that could not be written is a failure, told on standard error.
int finishRun()
{
    std::cout.flush();
    if (std::cout) {
        return EXIT_SUCCESS;
    }
    std::cerr << "amulet: could not write the transcript to standard output" << std::endl;
    return EXIT_FAILURE;
}

#ifndef AMULET_NO_MAIN
// Runs the trials, then reports the worst case and its verdict.
int main()
{
    constexpr int kTrials = 1000;
    // The bench must use the platform generator, seeded from the clock so every run differs.
    std::srand(static_cast<unsigned>(std::time(nullptr))); // NOLINT(cert-msc32-c,cert-msc51-cpp)

    std::cout << "Would you like to see debug output from the compass each time you call it? (yes or no)"
              << std::flush;
    const std::string response = readAnswerWord();
    const bool debug = answerMeansYes(response);

    int worstCaseGuesses = 0;
    for (int t = 0; t < kTrials; ++t) {
        std::cout << "\nTry #" << t << ": " << std::endl;
        std::cout << "----------------------" << std::endl;
        compass(0, 0, false, true);
        // The whole grid, bounds included, with no questions asked yet.
        const int totalGuesses = findAmulet(0, kGridSize - 1, 0, kGridSize - 1, 0, debug);
        if (totalGuesses > worstCaseGuesses) {
            worstCaseGuesses = totalGuesses;
        }
        std::cout << "you found the amulet in " << totalGuesses << " guesses for this trial" << std::endl;
    }

    std::cout << "\nALL DONE: out of 1000 trials, your worst-case was " << worstCaseGuesses << " guesses."
              << std::endl;
    std::cout << verdictFor(worstCaseGuesses) << std::endl;
    std::cout << "\n\nDon't forget to submit your code and a comment describing your worst-case "
                 "performance, according to the readme."
              << std::endl;
    return finishRun();
}
#endif
