// Submissions for the grader's tests, written at test time from the pristine bench that the grader
// embeds and from the search bodies in tests/fixtures, each in a directory of its own.
#pragma once

#include <string>

namespace classfiles {

// The bench as handed out, as amulet-grade was built with it.
std::string pristine();

// The text of tests/fixtures/NAME, with each `#include "X.inc"` line in it replaced by the text of
// tests/fixtures/X.inc (or tests/fixtures/submissions/X.inc), as a student would paste it.
std::string fixture(const std::string& name);

// The source with the body of function (between its braces) replaced by body.
std::string withBody(const std::string& source, const std::string& function, const std::string& body);

// The source with text put right after the opening brace of function's body.
std::string intoBody(const std::string& source, const std::string& function, const std::string& text);

// The source with text put on lines of its own before the definition of function.
std::string before(const std::string& source, const std::string& function, const std::string& text);

// Every `from` in text replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to);

// A fresh directory under the system's temporary one, removed with everything in it at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    TempDir(TempDir&&) = delete;
    TempDir& operator=(TempDir&&) = delete;
    [[nodiscard]] const std::string& path() const { return path_; }
    // Writes text to the file name in this directory (its directories made) and returns its path.
    // NOLINTNEXTLINE(modernize-use-nodiscard): the path is wanted only now and then
    std::string write(const std::string& name, const std::string& text) const;

private:
    std::string path_;
};

std::string readText(const std::string& path);

} // namespace classfiles
