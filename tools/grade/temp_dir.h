// A private directory, made under a parent and removed with everything in it when it goes out of
// scope: the grader's own, and one for each submission inside it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace amulet {

class TempDir {
public:
    // Makes PARENT/PREFIX-XXXXXX; path() is empty when it could not be made.
    TempDir(const std::filesystem::path& parent, const std::string& prefix)
    {
        std::string pattern = (parent / (prefix + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    ~TempDir()
    {
        std::error_code ignored;
        if (!path_.empty()) {
            std::filesystem::remove_all(path_, ignored);
        }
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    TempDir(TempDir&&) = delete;
    TempDir& operator=(TempDir&&) = delete;
    [[nodiscard]] const std::string& path() const { return path_; }

private:
    std::string path_;
};

} // namespace amulet
