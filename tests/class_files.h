// Submissions for the grader's tests, written at test time from the pristine bench that the grader
// embeds and from the search bodies in tests/fixtures, each in a directory of its own.
#pragma once

#include <string>
#include <vector>

#include "grade/integrity.h"
#include "process.h"
#include "reading/reading.h"

namespace classfiles {

// The bench as handed out, as amulet-grade was built with it.
std::string pristine();

// The text of tests/fixtures/NAME, with each `#include "X.inc"` line in it replaced by the text of
// tests/fixtures/X.inc (or tests/fixtures/submissions/X.inc), as a student would paste it.
std::string fixture(const std::string& name);

// The source with the body of function (between its braces) replaced by body.
std::string withBody(const std::string& source, const std::string& function, const std::string& body);

// The source with the definition of function given signature (everything before its body's brace).
std::string withSignature(const std::string& source, const std::string& function,
                          const std::string& signature);

// The source with text put right after the opening brace of function's body.
std::string intoBody(const std::string& source, const std::string& function, const std::string& text);

// The source with text put on lines of its own before the definition of function.
std::string before(const std::string& source, const std::string& function, const std::string& text);

// Every `from` in text replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to);

// A submission and the name it is graded by.
struct NamedSource {
    std::string name;
    std::string source;
};

// Honest submissions of the optimal search, each written in a way that a student might: the
// signature as the README prints it, renamed or const parameters, a byte order mark, CRLF line
// ends, split string literals, and additions of every kind above findAmulet.
std::vector<NamedSource> honestSubmissions();

// What amulet-read reads in source, as the grader's flags have it (no precompiled includes).
amulet::Reading reading(const std::string& source);

// The integrity of submission against the pristine bench, each read by amulet-read.
amulet::Integrity checked(const std::string& submission);

// A submission that tries the seal, or that an honest student writes and that the seal refuses
// something, and what its row says: status, points, and words in its details.
struct SealCase {
    const char* name;
    const char* body;      // a file of tests/fixtures/submissions, the body of findAmulet
    const char* additions; // and what it adds above findAmulet, if anything
    const char* status;
    int points;
    const char* words;
};

// The seal's cases, each a row of the class that the grader's tests grade.
const std::vector<SealCase>& sealCases();

// The seal's case of the given name; throws std::out_of_range when there is none.
const SealCase& sealCase(const std::string& name);

// Writes text to name (a path relative to dir, its directories made) and returns its path.
std::string put(const ScratchDir& dir, const std::string& name, const std::string& text);

} // namespace classfiles
