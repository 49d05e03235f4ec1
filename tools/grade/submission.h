// What a grader is handed: a .cpp file, or a directory holding one, and the name it reports it by.
#pragma once

#include <string>
#include <vector>

namespace amulet {

struct Submission {
    std::string name;    // the file's name without .cpp, or the directory's name
    std::string file;    // the source to judge; empty when none was found (see problem)
    std::string problem; // why there is nothing to judge
};

// Finds the source in a path: the file itself, or in a directory its only .cpp file, else its
// src/main.cpp or main.cpp. A path that does not exist and holds a glob's `*`, `?` or `[` is a
// pattern that matched nothing: named as given, with the problem "no file matches PATTERN".
Submission locateSubmission(const std::string& path);

// Each path's submission (locateSubmission), each with a name of its own: files of the same name in
// different directories are named by the shortest end of their paths that tells them apart
// ("alice/main" and "bob/main"). The same path given twice is one name.
std::vector<Submission> locateSubmissions(const std::vector<std::string>& paths);

// Reads a submission's source, refusing one past kMaxSourceBytes; false with a reason on failure.
constexpr std::size_t kMaxSourceBytes = 1 << 20;
bool readSource(const std::string& file, std::string& text, std::string& problem);

} // namespace amulet
