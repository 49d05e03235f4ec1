// Headless Chromium: found on PATH, run with every directory it writes inside the test's own.
#include "browser.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <unistd.h>

// Turns a search of PATH and a fixed set of flags into one command line for run(). headless() asks
// chromiumOnPath() again on each call and uses the answer unchecked, so a test asks first and
// skips when it is empty.
std::string chromiumOnPath()
{
    const char* path = std::getenv("PATH");
    // A string cannot be built from a null pointer, so an unset PATH is read as an empty one and
    // the loop never runs.
    std::istringstream dirs(path == nullptr ? "" : path);
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::filesystem::path candidate = std::filesystem::path(dir) / "chromium";
        if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) {
            return candidate.string();
        }
    }
    return "";
}

Outcome headless(const ScratchDir& dir, const std::vector<std::string>& args, const std::string& file)
{
    std::filesystem::create_directories(dir.path("profile"));
    // env takes each NAME=value word up to the first word without an equals sign, the program, so
    // the test's own environment stays unchanged.
    std::vector<std::string> argv = {"env",
                                     "HOME=" + dir.path(),
                                     "XDG_CONFIG_HOME=" + dir.path("config"),
                                     "XDG_CACHE_HOME=" + dir.path("cache"),
                                     chromiumOnPath(),
                                     "--headless",
                                     "--disable-gpu",
                                     "--disable-quic",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--user-data-dir=" + dir.path("profile")};
    if (geteuid() == 0) {
        argv.emplace_back("--no-sandbox");
    }
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back("file://" + file);
    return run(argv, {});
}
