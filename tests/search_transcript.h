// Reads the transcript of a bench run whose search really finds the amulet.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixed_clock.h"

struct TrialRecord {
    int record = 0; // the compass's record line at the start of the trial
    int row = -1;   // the cell named by the compass's success line
    int col = -1;
    int compassCount = -1;        // the count in the success line
    int reportedCount = -1;       // the count the search reported to the bench
    int questions = 0;            // narrated questions (debug mode only)
    int downAnswers = 0;          // narrated DOWN answers, the only ones with no pause (debug mode only)
    int pauses = 0;               // pause prompts within the trial
    bool narratedSameCell = true; // every narration names the cell that the success line names
    std::vector<std::string> searchLines; // lines of the trial that neither the bench nor the compass print
};

struct RunRecord {
    std::vector<TrialRecord> trials;
    int worstCase = -1;
    std::string verdict;
    std::string problems; // how the transcript departs from the bench's form; empty when it does not
};

// Splits a run into its trials and checks the lines that frame them.
RunRecord readRun(const std::string& transcript);

// Success when the transcript is that of a whole run of a search that is optimal and
// counts honestly: every trial found within 7 questions, its count the compass's own,
// the record lines rising with the counts, the best verdict; and, in debug mode, every
// question narrated with the hidden cell and followed by its pauses; and each trial's
// amulet found at the cell that hidden names for it.
::testing::AssertionResult isOptimalRun(const std::string& transcript, bool debug,
                                        const std::vector<HiddenCell>& hidden);

// The cells that a run of a copy of the bench with the stopped clock hides its 1000 amulets at.
std::vector<HiddenCell> hiddenCellsOfFixedClockRun();
