// Finding and reading a submission's source, with a clear word for each way it can be missing.
#include "grade/submission.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

namespace amulet {

namespace {

namespace fs = std::filesystem;

// The .cpp files under dir, a few levels deep at most, in a stable order.
std::vector<fs::path> sourcesUnder(const fs::path& dir)
{
    constexpr int kDepth = 3;
    // Caps the files kept, not the entries visited; locateSubmission needs only to tell none, one
    // and several apart.
    constexpr std::size_t kMany = 100;
    std::vector<fs::path> found;
    std::error_code error;
    fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::recursive_directory_iterator() && found.size() < kMany; it.increment(error)) {
        // Entries directly in dir have depth 0, so dir/a/b/c/x.cpp, at depth 3, is as deep as a
        // source is found.
        if (it.depth() >= kDepth) {
            it.disable_recursion_pending();
        }
        // A failed look-up here only skips the entry, since increment overwrites error before the
        // loop tests it.
        if (it->is_regular_file(error) && it->path().extension() == ".cpp") {
            found.push_back(it->path());
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace

// On return exactly one of file and problem is non-empty, so callers can test either.
Submission locateSubmission(const std::string& path)
{
    Submission submission;
    const fs::path given(path);
    fs::path clean = given.lexically_normal();
    // A trailing slash leaves no filename: "work/alice/" becomes "work/alice", which yields the
    // name "alice".
    if (!clean.has_filename()) {
        clean = clean.parent_path();
    }
    std::error_code error;
    if (fs::is_regular_file(given, error)) {
        submission.name = clean.stem().string();
        submission.file = path;
        return submission;
    }
    const fs::path absolute = fs::absolute(clean, error);
    // Only .cpp is cut off, so a missing "alice.cpp" is still reported as "alice", while a
    // directory "v1.2" keeps its whole name.
    submission.name = (absolute.extension() == ".cpp" ? absolute.stem() : absolute.filename()).string();
    if (!fs::is_directory(given, error)) {
        // A shell's glob that matched nothing reaches us as the pattern itself.
        if (!fs::exists(given, error) && path.find_first_of("*?[") != std::string::npos) {
            submission.name = path;
            submission.problem = "no file matches " + path;
        } else {
            submission.problem = "no such file or directory";
        }
        return submission;
    }
    const std::vector<fs::path> sources = sourcesUnder(given);
    if (sources.size() == 1) {
        submission.file = sources.front().string();
        return submission;
    }
    // Looked up directly rather than in sources, which may have reached its cap first;
    // src/main.cpp wins when both exist.
    for (const char* usual : {"src/main.cpp", "main.cpp"}) {
        if (fs::is_regular_file(given / usual, error)) {
            submission.file = (given / usual).string();
            return submission;
        }
    }
    submission.problem = sources.empty() ? "the directory holds no .cpp file"
                                         : "the directory holds several .cpp files and no main.cpp";
    return submission;
}

bool readSource(const std::string& file, std::string& text, std::string& problem)
{
    std::error_code error;
    const auto size = fs::file_size(file, error);
    // Must come before the size test: on failure file_size returns the largest value, which would
    // read as an oversized source.
    if (error) {
        problem = "cannot read " + file + ": " + error.message();
        return false;
    }
    if (size > kMaxSourceBytes) {
        problem = "the source is larger than " + std::to_string(kMaxSourceBytes >> 10) + " KiB";
        return false;
    }
    std::ifstream in(file, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    // Reading through rdbuf() leaves in's flags alone, so this catches a failed open. An empty
    // file sets failbit on all instead, and gives an empty text and true.
    if (!in && !in.eof()) {
        problem = "cannot read " + file;
        return false;
    }
    text = all.str();
    return true;
}

} // namespace amulet
