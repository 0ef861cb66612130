#pragma once
// A fresh directory for one test, removed with everything in it when the test ends.
#include <filesystem>
#include <string>
#include <string_view>

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& relative) const { return path_ / relative; }

    // Setting up and checking trees: relative names, parents created as needed.
    std::filesystem::path makeDir(const std::filesystem::path& relative) const;
    std::filesystem::path writeFile(const std::filesystem::path& relative, std::string_view bytes) const;
    std::string readFile(const std::filesystem::path& relative) const;  // throws when unreadable

private:
    std::filesystem::path path_;
};
