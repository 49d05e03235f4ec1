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
    constexpr std::size_t kMany = 100;
    std::vector<fs::path> found;
    std::error_code error;
    fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::recursive_directory_iterator() && found.size() < kMany; it.increment(error)) {
        if (it.depth() >= kDepth) {
            it.disable_recursion_pending();
        }
        if (it->is_regular_file(error) && it->path().extension() == ".cpp") {
            found.push_back(it->path());
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace

Submission locateSubmission(const std::string& path)
{
    Submission submission;
    const fs::path given(path);
    fs::path clean = given.lexically_normal();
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

namespace {

// The last `count` parts of a path, the last without .cpp when it names a file: "bob/main".
std::string lastParts(const std::vector<std::string>& parts, std::size_t count, bool file)
{
    std::string name;
    for (std::size_t i = parts.size() - std::min(count, parts.size()); i < parts.size(); ++i) {
        std::string part = parts[i];
        if (i + 1 == parts.size() && file && fs::path(part).extension() == ".cpp") {
            part = fs::path(part).stem().string();
        }
        name += (name.empty() ? "" : "/") + part;
    }
    return name;
}

} // namespace

std::vector<Submission> locateSubmissions(const std::vector<std::string>& paths)
{
    std::vector<Submission> submissions;
    std::vector<std::vector<std::string>> parts; // of each absolute path
    std::vector<std::string> where;              // each absolute path
    for (const std::string& path : paths) {
        submissions.push_back(locateSubmission(path));
        std::error_code error;
        fs::path clean = fs::absolute(fs::path(path), error).lexically_normal();
        if (!clean.has_filename()) {
            clean = clean.parent_path();
        }
        where.push_back(clean.string());
        std::vector<std::string> names;
        for (const fs::path& part : clean.relative_path()) {
            names.push_back(part.string());
        }
        parts.push_back(std::move(names));
    }
    // The name of submission i by the last `count` parts of its path.
    const auto byParts = [&](std::size_t i, std::size_t count) {
        return lastParts(parts[i], count, fs::path(where[i]).extension() == ".cpp");
    };
    // Whether another submission, at another path, has that name by as many parts of its own.
    const auto clashes = [&](std::size_t i, std::size_t count) {
        for (std::size_t j = 0; j < submissions.size(); ++j) {
            if (where[j] != where[i] && byParts(j, count) == byParts(i, count)) {
                return true;
            }
        }
        return false;
    };
    std::vector<std::string> names(submissions.size());
    for (std::size_t i = 0; i < submissions.size(); ++i) {
        names[i] = submissions[i].name;
        bool shared = false;
        for (std::size_t j = 0; j < submissions.size(); ++j) {
            shared = shared || (where[j] != where[i] && submissions[j].name == submissions[i].name);
        }
        if (!shared || !submissions[i].problem.empty()) {
            continue;
        }
        std::size_t count = 2;
        while (count < parts[i].size() && clashes(i, count)) {
            ++count;
        }
        names[i] = clashes(i, count) ? where[i] : byParts(i, count);
    }
    for (std::size_t i = 0; i < submissions.size(); ++i) {
        submissions[i].name = names[i];
    }
    return submissions;
}

bool readSource(const std::string& file, std::string& text, std::string& problem)
{
    std::error_code error;
    const auto size = fs::file_size(file, error);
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
    if (!in && !in.eof()) {
        problem = "cannot read " + file;
        return false;
    }
    text = all.str();
    return true;
}

} // namespace amulet
