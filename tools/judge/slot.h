// What the judge and the search link against in a bench's source passed through
// `amulet-splice --observe`: the bench's compass, renamed, and the search in the slot. Every call of
// `compass` in that source reaches the `compass` of the program it is linked into: the stub that
// asks the judge, in the search's process.
#pragma once

int amuletBenchCompass(int guessRow, int guessCol, bool debug, bool doReset);
int findAmulet(int rowLow, int rowHigh, int colLow, int colHigh, int guessCount, bool debug);
int compass(int guessRow, int guessCol, bool debug, bool doReset);
