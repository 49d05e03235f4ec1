/* amulet-floor: the least a program can do to give the bench's console what the bench gives it.
 *
 * It writes the bench's question, reads its standard input once, as the bench reads its
 * answer, then writes the rest of the bench's transcript with the placeholder search, byte
 * for byte and in the same 5004 writes: in C, with the C library alone and no formatting,
 * the floor against which the bench's own run is timed. */

#include <string.h>
#include <unistd.h>

enum { kTrials = 1000 };

static const char kQuestion[] =
    "Would you like to see debug output from the compass each time you call it? (yes or no)";
/* The four lines of a trial after its header, one write each. */
static const char* const kTrialLines[] = {
    "----------------------\n",
    "compass(): Resetting the compass and secret location\n",
    "compass(): The worst-case usage of this compass so far is -1\n",
    "you found the amulet in 100000 guesses for this trial\n",
};
static const char* const kEnding[] = {
    "\nALL DONE: out of 1000 trials, your worst-case was 100000 guesses.\n",
    "\xF0\x9F\x98\x9F Hmmm something seems amiss!  Your algorithm is performing quite badly... have you "
    "written it yet?\n",
    "\n\nDon't forget to submit your code and a comment describing your worst-case performance, according "
    "to the readme.\n",
};

/* Writes the whole of a string in one call; 0 when the write failed or fell short. */
static int say(const char* text, size_t size)
{
    return write(STDOUT_FILENO, text, size) == (ssize_t)size;
}

/* Writes "\nTry #N: \n", the header of trial n, in one call. */
static int sayHeader(int n)
{
    char header[32] = "\nTry #";
    char digits[12];
    size_t count = 0;
    do {
        digits[count++] = (char)('0' + n % 10);
        n /= 10;
    } while (n > 0);
    size_t at = strlen(header);
    while (count > 0) {
        header[at++] = digits[--count];
    }
    header[at++] = ':';
    header[at++] = ' ';
    header[at++] = '\n';
    return say(header, at);
}

int main(void)
{
    char answer[4096];
    if (!say(kQuestion, sizeof kQuestion - 1) || read(STDIN_FILENO, answer, sizeof answer) < 0) {
        return 1;
    }
    for (int t = 0; t < kTrials; ++t) {
        if (!sayHeader(t)) {
            return 1;
        }
        for (size_t i = 0; i < sizeof kTrialLines / sizeof kTrialLines[0]; ++i) {
            if (!say(kTrialLines[i], strlen(kTrialLines[i]))) {
                return 1;
            }
        }
    }
    for (size_t i = 0; i < sizeof kEnding / sizeof kEnding[0]; ++i) {
        if (!say(kEnding[i], strlen(kEnding[i]))) {
            return 1;
        }
    }
    return 0;
}
