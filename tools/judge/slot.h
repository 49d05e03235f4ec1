// What the evaluator links against: the bench's compass, renamed when its source is observed, and
// the search in the slot. Every call of `compass` in that source reaches the evaluator's wrapper.
#pragma once

int amuletBenchCompass(int guessRow, int guessCol, bool debug, bool doReset);
int findAmulet(int rowLow, int rowHigh, int colLow, int colHigh, int guessCount, bool debug);
// The wrapper through which the slot's source reaches amuletBenchCompass.
int compass(int guessRow, int guessCol, bool debug, bool doReset);
