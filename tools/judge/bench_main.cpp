// The bench's program from the one compile of src/main.cpp (through amulet-splice --observe, which
// renames its compass and its main): the bench's own compass and main, by their names.
#include "judge/slot.h"

int amuletBenchMain();

int compass(int guessRow, int guessCol, bool debug, bool doReset)
{
    return amuletBenchCompass(guessRow, guessCol, debug, doReset);
}

int main()
{
    return amuletBenchMain();
}
