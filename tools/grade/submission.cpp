// Finding and reading a submission's source, with a clear word for each way it can be missing.
#include "grade/submission.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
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
        // A link is listed as what it is, never followed: it is refused by name below.
        const fs::file_status status = it->symlink_status(error);
        if ((fs::is_regular_file(status) || fs::is_symlink(status)) && it->path().extension() == ".cpp") {
            found.push_back(it->path());
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

// The first part of the path below dir that is a symbolic link, as a path from dir ("main.cpp",
// "src"); empty when none is.
fs::path linkOnTheWay(const fs::path& dir, const fs::path& below)
{
    fs::path part;
    std::error_code error;
    for (const fs::path& name : below) {
        part /= name;
        if (fs::is_symlink(fs::symlink_status(dir / part, error))) {
            return part;
        }
    }
    return {};
}

// Why a submission's file is not its own: "main.cpp is a symbolic link; submit the file itself".
std::string linkProblem(const fs::path& link)
{
    return link.generic_string() + " is a symbolic link; submit the file itself";
}

// The submission's file below its directory, or why it is refused: a link on the way to it.
Submission& take(Submission& submission, const fs::path& dir, const fs::path& below)
{
    if (const fs::path link = linkOnTheWay(dir, below); !link.empty()) {
        submission.problem = linkProblem(link);
    } else {
        submission.file = (dir / below).string();
    }
    return submission;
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
    if (fs::is_symlink(fs::symlink_status(given, error)) && !fs::is_directory(given, error)) {
        submission.name = clean.stem().string();
        submission.problem = linkProblem(clean.filename());
        return submission;
    }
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
        return take(submission, given, sources.front().lexically_relative(given));
    }
    for (const char* usual : {"src/main.cpp", "main.cpp"}) {
        const fs::path link = linkOnTheWay(given, usual);
        if (fs::is_regular_file(fs::symlink_status(given / usual, error)) || !link.empty()) {
            return take(submission, given, usual);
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
    // Opened without following a link, and without waiting on what is not a file (a FIFO); what
    // was opened is read, whatever the path comes to name meanwhile.
    const int fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        problem = errno == ELOOP ? linkProblem(fs::path(file).filename())
                                 : "cannot read " + file + ": " + std::strerror(errno);
        return false;
    }
    struct stat opened {};
    const bool regular = fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode);
    if (!regular || static_cast<std::uintmax_t>(opened.st_size) > kMaxSourceBytes) {
        close(fd);
        problem = !regular ? "cannot read " + file + ": not a regular file"
                           : "the source is larger than " + std::to_string(kMaxSourceBytes >> 10) + " KiB";
        return false;
    }
    std::string all;
    std::array<char, 1 << 16> chunk{};
    ssize_t n = 0;
    while ((n = read(fd, chunk.data(), chunk.size())) > 0 || (n < 0 && errno == EINTR)) {
        all.append(chunk.data(), static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
        if (all.size() > kMaxSourceBytes) {
            break;
        }
    }
    close(fd);
    if (n < 0 || all.size() > kMaxSourceBytes) {
        problem = n < 0 ? "cannot read " + file
                        : "the source is larger than " + std::to_string(kMaxSourceBytes >> 10) + " KiB";
        return false;
    }
    text = std::move(all);
    return true;
}

} // namespace amulet
