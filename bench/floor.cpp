// amulet-floor: the fastest program that does what the bench does to its console.
//
// It reads its standard input once, as the bench reads its answer, then writes the bench's
// transcript with the placeholder search, byte for byte and in the same 5004 writes, with no
// formatting and no streams: the floor against which the bench's own run is timed.

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The bench's transcript as the writes that it makes, one string a write.
std::vector<std::string> transcriptWrites()
{
    std::vector<std::string> writes = {
        "Would you like to see debug output from the compass each time you call it? (yes or no)"};
    for (int t = 0; t < 1000; ++t) {
        writes.push_back("\nTry #" + std::to_string(t) + ": \n");
        writes.emplace_back("----------------------\n");
        writes.emplace_back("compass(): Resetting the compass and secret location\n");
        writes.emplace_back("compass(): The worst-case usage of this compass so far is -1\n");
        writes.emplace_back("you found the amulet in 100000 guesses for this trial\n");
    }
    writes.emplace_back("\nALL DONE: out of 1000 trials, your worst-case was 100000 guesses.\n");
    writes.emplace_back("\xF0\x9F\x98\x9F Hmmm something seems amiss!  Your algorithm is performing quite "
                        "badly... have you written it yet?\n");
    writes.emplace_back("\n\nDon't forget to submit your code and a comment describing your worst-case "
                        "performance, according to the readme.\n");
    return writes;
}

} // namespace

int main()
{
    const std::vector<std::string> writes = transcriptWrites();
    std::vector<char> answer(4096);
    if (!writes.empty() && write(STDOUT_FILENO, writes[0].data(), writes[0].size()) < 0) {
        return 1;
    }
    if (read(STDIN_FILENO, answer.data(), answer.size()) < 0) {
        return 1;
    }
    for (std::size_t i = 1; i < writes.size(); ++i) {
        if (write(STDOUT_FILENO, writes[i].data(), writes[i].size()) < 0) {
            return 1;
        }
    }
    return 0;
}
