// Judges one submission: its integrity against the pristine bench, its search built into that
// bench as a search's program, run sealed by the pristine judge, and its worst case placed on the
// verdict ladder.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "definition/build.h"
#include "grade/sandbox.h"
#include "grade/submission.h"
#include "judge/result.h"
#include "reading/reading.h"
#include "report/summary.h"

namespace amulet {

enum class Status {
    Graded,
    Altered,
    DoesNotCompile,
    Crashed,
    Stopped,
    RanOut,     // findAmulet returned without the amulet found: its budget of questions spent
    Miscounted, // findAmulet returned another count than the questions it asked
    OwnTrial,   // the search called compass with doReset true
    NotJudged
};

// "graded", "altered", "does not compile", "crashed", "stopped", "ran out of questions",
// "miscounted", "reset the compass", "not judged".
const char* statusName(Status status);

struct Grade {
    std::string name;
    Status status = Status::NotJudged;
    bool measured = false; // the judge ran to its end: the figures below are its own
    bool anyFound = false; // worst and mean are meaningful
    int worst = 0;         // questions at the worst cell found, on the pristine bench
    double mean = 0;
    int cellsFound = 0;   // found soundly, of the grid's cells
    int cellsCovered = 0; // the cells found, soundly or not: what worst and mean are taken over
    std::string verdict;  // graded: the bench's verdict on the worst case; else why it scored 0
    int points = 0;       // from the verdict's rung; 0 unless graded
    std::vector<std::string>
        changes; // what changed outside the slot, with its line: "compass changed at line 95"
    std::vector<std::string> changedParts; // the same, by what changed: "compass"
    std::vector<std::string> details;      // the changes, the compiler's first lines, what went wrong
    std::vector<RefusalCount> refused;     // the calls that the seal refused, by kind: they cost nothing
    std::string variation;                 // when its questions vary from run to run, the words; else ""
    std::vector<int> sweepWorsts;          // each whole sweep's worst case
    std::optional<Cell> worstCell;         // the first cell of the worst case, when a cell was found
    std::optional<Cell> problemCell;       // the first cell of what its status names, when a cell does
    std::optional<SweepResult> sweep;      // what the judge saw at every cell, when it ran to its end
    // The submission as the compiler compiles it (compiledText): what similarity compares; "" when
    // it could not be read.
    std::string compiled;
};

// How submissions are built and run: the project's compiler and flags, and the limits.
struct GradeSettings {
    std::string pristine; // the bench as handed out
    std::string compiler;
    std::vector<std::string> flags;           // for compiling and linking alike
    std::vector<std::string> searchLibraries; // the search's runtime: a search's program but its search
    std::string judge;                        // the judge, built from the pristine bench
    std::string workDirectory;                // private to this grader; each submission gets its own below it
    // The bench's includes as the kit precompiled them (bench_header.h), its compiled form beside
    // it; "" for none, and made "" by prepareGrading when the compiler cannot use them.
    std::string precompiled;
    std::string reader;       // amulet-read, which parses a source with libclang, confined like the compiler
    std::string readerHeader; // the bench's includes as libclang precompiled them; "" for none
    Reading pristineReading;  // what the reader read in the pristine bench, by prepareGrading
    Sandbox sandbox;
    double compileSeconds = build::kCompileSeconds; // CPU time of one compile or one link
    double runSeconds =
        build::kJudgeSeconds; // CPU time of the judge; both stopped at 4 times theirs on the clock
    double cellSeconds = build::kTrialSeconds; // one cell's processor time, for the judge's --time-limit
    unsigned long memoryMiB =
        build::kSearchMemoryMiB;   // the search's address space (the judge's --memory-limit)
    bool limitAddressSpace = true; // the judge's too: false where a sanitizer reserves more than the limit
    bool strict = false;           // a change outside the slot makes a submission altered, worth 0
    int sweepsIfVarying = build::kSweepsIfVarying; // the judge's --sweeps
};

// The settings of the grader as built: the embedded bench, the compiler and flags of the build.
GradeSettings builtSettings();

// Compiles the pristine bench as each submission will be, to learn that the grader can work at all,
// and whether every submission's compile may use the bench's precompiled includes. Returns why it
// could not (no compiler, no room to write, say), or "" when it could.
std::string prepareGrading(GradeSettings& settings);

Grade gradeSubmission(const Submission& submission, const GradeSettings& settings);

// The grade from what the judge saw at every cell: status, figures, points, and a line of details
// for each kind of problem with its first cell (the lesson too where the search kept asking after
// the compass refused). Adds to the grade's details; sets its status if it is still NotJudged.
void judgeSweep(const SweepResult& sweep, Grade& grade);

// What a failed compile printed that says why: its first lines that say "error", else its last
// lines, else that it printed nothing. Paths below directory are taken out.
std::vector<std::string> compilerLines(const std::string& output, const std::string& directory);

} // namespace amulet
