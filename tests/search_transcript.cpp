/*
 * Turns the printed text of a whole bench run back into records and judges them. readRun cuts the
 * text between the debug question and the summary into one block per trial, and readTrial fills a
 * TrialRecord from each block. Departures from the expected form are gathered in one problems
 * string, so parsing mostly goes on after the first. isOptimalRun parses first, refuses a run with
 * problems, then walks the trials in order, because each record line depends on the counts before
 * it.
 */
#include "search_transcript.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <iterator>
#include <sstream>

#include "judge/bench.h"

namespace {

const std::string kQuestion =
    "Would you like to see debug output from the compass each time you call it? (yes or no)";
const std::string kPrompt = "(Press any key, then enter, to continue)";
const std::string kReminder = "Don't forget to submit your code and a comment describing your worst-case "
                              "performance, according to the readme.";

// Matches line against pattern, in which each %d stands for a decimal integer, and keeps the integers.
bool scan(const std::string& line, const std::string& pattern, std::vector<int>& numbers)
{
    // On failure the numbers read before the mismatch stay here, so callers use them only after a
    // true result.
    numbers.clear();
    std::size_t at = 0;
    for (std::size_t p = 0; p < pattern.size(); ++p) {
        if (pattern.compare(p, 2, "%d") == 0) {
            const char* begin = line.c_str() + at;
            char* end = nullptr;
            errno = 0;
            // strtol takes a sign and also skips leading blanks. At the end of the line it
            // converts nothing, which leaves end equal to begin and fails the match.
            const long value = std::strtol(begin, &end, 10);
            if (end == begin || errno != 0 || value < INT_MIN || value > INT_MAX) {
                return false;
            }
            numbers.push_back(static_cast<int>(value));
            at += static_cast<std::size_t>(end - begin);
            // Steps over the d; the loop's own increment then moves past the pair.
            ++p;
        } else if (at >= line.size() || line[at++] != pattern[p]) {
            return false;
        }
    }
    // Text left over after the pattern is a mismatch too.
    return at == line.size();
}

// Removes every pause prompt from text and returns how many there were.
int stripPrompts(std::string& text)
{
    int count = 0;
    // The search resumes where the prompt was cut out, since the text after it has moved there and
    // may begin with another prompt.
    for (auto at = text.find(kPrompt); at != std::string::npos; at = text.find(kPrompt, at)) {
        text.erase(at, kPrompt.size());
        ++count;
    }
    return count;
}

// Reads the lines of one trial's block after its header line.
void readTrial(std::istringstream& lines, TrialRecord& trial, std::string& problems)
{
    std::string line;
    std::vector<int> n;
    std::getline(lines, line);
    if (line != "----------------------") {
        problems += "no separator; ";
    }
    std::getline(lines, line);
    if (line != "compass(): Resetting the compass and secret location") {
        problems += "no reset line; ";
    }
    std::getline(lines, line);
    if (scan(line, "compass(): The worst-case usage of this compass so far is %d", n)) {
        trial.record = n[0];
    } else {
        problems += "no record line; ";
    }
    int treasureRow = -1;
    int treasureCol = -1;
    // Case matters here: the lowercase line is the bench's result and ends the trial, while the
    // compass's success line starts with a capital. If the block runs out first, line holds no
    // result and the scan after the loop reports it.
    while (std::getline(lines, line) && line.rfind("you found the amulet in ", 0) != 0) {
        if (scan(line, "You found the amulet at %d, %d after using the compass %d times!", n)) {
            // Only the first success line counts; later ones are passed over without becoming
            // search lines.
            if (trial.compassCount < 0) {
                trial.row = n[0];
                trial.col = n[1];
                trial.compassCount = n[2];
            }
        } else if (scan(line, "compass(): shhhh.. the treasure is at row=%d, col=%d", n)) {
            // Compares each narration with the one before it. A single difference clears the flag
            // for good, and the first narration has nothing to differ from.
            trial.narratedSameCell =
                trial.narratedSameCell && (treasureRow < 0 || (n[0] == treasureRow && n[1] == treasureCol));
            treasureRow = n[0];
            treasureCol = n[1];
        } else if (line.rfind("compass(): this is the ", 0) == 0) {
            ++trial.questions;
        } else if (line.rfind("compass(): you should search directly DOWN(4)", 0) == 0) {
            ++trial.downAnswers;
        } else if (line.rfind("compass(): ", 0) != 0 && line.rfind("You found the amulet at ", 0) != 0) {
            // Whatever is left was printed by the search, and even an empty line counts.
            trial.searchLines.push_back(line);
        }
    }
    if (scan(line, "you found the amulet in %d guesses for this trial", n)) {
        trial.reportedCount = n[0];
    } else {
        problems += "no result line; ";
    }
    // Checking the last narrated cell is enough, because the loop has already compared the
    // narrations with each other.
    if (treasureRow >= 0 && (treasureRow != trial.row || treasureCol != trial.col)) {
        trial.narratedSameCell = false;
    }
}

} // namespace

RunRecord readRun(const std::string& transcript)
{
    RunRecord run;
    if (transcript.rfind(kQuestion, 0) != 0) {
        run.problems += "no debug question; ";
        return run;
    }
    const std::size_t end = transcript.find("\nALL DONE: ");
    if (end == std::string::npos) {
        run.problems += "no summary; ";
        return run;
    }
    const std::string body = transcript.substr(kQuestion.size(), end - kQuestion.size());
    // A block runs from its own "Try #" up to the newline before the next one, or to the end of
    // the body for the last trial.
    for (std::size_t at = body.find("\nTry #"); at != std::string::npos;) {
        const std::size_t next = body.find("\nTry #", at + 1);
        std::string block =
            body.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
        TrialRecord trial;
        // Prompts go before the block is split, as one sharing a line with other text would spoil
        // the prefix and pattern matches.
        trial.pauses = stripPrompts(block);
        std::istringstream lines(block);
        std::string header;
        std::getline(lines, header);
        // Trials are numbered from 0, so the count of those already stored is the number expected
        // here.
        if (header != "Try #" + std::to_string(run.trials.size()) + ": ") {
            run.problems += "bad header [" + header + "]; ";
        }
        readTrial(lines, trial, run.problems);
        run.trials.push_back(trial);
        at = next;
    }
    std::istringstream tail(transcript.substr(end + 1));
    std::string line;
    std::vector<int> n;
    std::getline(tail, line);
    if (scan(line, "ALL DONE: out of 1000 trials, your worst-case was %d guesses.", n)) {
        run.worstCase = n[0];
    } else {
        run.problems += "bad summary [" + line + "]; ";
    }
    std::getline(tail, run.verdict);
    // getline has consumed the newline that ends the verdict, so the two at the start of the
    // expected rest are two empty lines before the reminder.
    const std::string rest((std::istreambuf_iterator<char>(tail)), std::istreambuf_iterator<char>());
    if (rest != "\n\n" + kReminder + "\n") {
        run.problems += "bad ending; ";
    }
    return run;
}

std::vector<HiddenCell> hiddenCellsOfFixedClockRun()
{
    // The seed and the number of cells must match the run's, since isOptimalRun compares cell t
    // with trial t.
    return hiddenCellsAfterSeed(static_cast<unsigned>(kFixedClock), 1000);
}

::testing::AssertionResult isOptimalRun(const std::string& transcript, bool debug,
                                        const std::vector<HiddenCell>& hidden)
{
    const RunRecord run = readRun(transcript);
    if (!run.problems.empty()) {
        return ::testing::AssertionFailure() << run.problems;
    }
    if (run.trials.size() != 1000) {
        return ::testing::AssertionFailure() << run.trials.size() << " trials";
    }
    // The record line is printed before a trial's own search, so it shows the highest count of
    // earlier trials. With counts 3, 5, 4 the four first lines read -1, 3, 5, 5.
    int record = -1;
    int worst = 0;
    for (std::size_t t = 0; t < run.trials.size(); ++t) {
        const TrialRecord& trial = run.trials[t];
        auto failure = [t]() { return ::testing::AssertionFailure() << "trial " << t << ": "; };
        if (trial.record != record) {
            return failure() << "record line " << trial.record << ", expected " << record;
        }
        // A trial without a success line keeps the count -1 and fails here as well.
        if (trial.compassCount < 1 || trial.compassCount > 7 || trial.reportedCount != trial.compassCount) {
            return failure() << "compass counted " << trial.compassCount << ", search reported "
                             << trial.reportedCount;
        }
        if (t >= hidden.size() || trial.row != hidden[t].row || trial.col != hidden[t].col) {
            return failure() << "found at " << trial.row << ", " << trial.col << ", hidden at "
                             << (t < hidden.size()
                                     ? std::to_string(hidden[t].row) + ", " + std::to_string(hidden[t].col)
                                     : std::string("no cell"));
        }
        if (!trial.searchLines.empty()) {
            return failure() << "a line of the search's own: " << trial.searchLines.front();
        }
        const int expectedQuestions = debug ? trial.compassCount : 0;
        // Each narrated question brings a pause unless the answer was DOWN: 5 questions with 1
        // DOWN need 4 pauses. Without debug all three numbers must be 0.
        if (trial.questions != expectedQuestions || trial.pauses != trial.questions - trial.downAnswers ||
            !trial.narratedSameCell) {
            return failure() << trial.questions << " narrated questions, " << trial.downAnswers << " DOWN, "
                             << trial.pauses << " pauses" << (trial.narratedSameCell ? "" : ", cell changed");
        }
        record = std::max(record, trial.compassCount);
        worst = std::max(worst, trial.reportedCount);
    }
    // The verdict must be the one for 7 even if the worst count of this run came out lower.
    if (run.worstCase != worst || run.verdict != verdictFor(7)) {
        return ::testing::AssertionFailure()
               << "worst case " << run.worstCase << " (" << worst << "), verdict " << run.verdict;
    }
    return ::testing::AssertionSuccess();
}
