// The functions of the bench (src/main.cpp, built without its entry point) that the tests and tools call.
#pragma once

#include <string>

void myPause();
int compass(int guessRow, int guessCol, bool debug, bool doReset);
int findAmulet(int rowLow, int rowHigh, int colLow, int colHigh, int guessCount, bool debug);
std::string readAnswerWord();
bool answerMeansYes(const std::string& answer);
const char* verdictFor(int worstCaseGuesses);
