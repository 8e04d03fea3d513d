#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace velmo::testkit {

// A fresh folder below the system's temporary folder, removed with everything in it at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& relative) const { return path_ / relative; }

private:
    std::filesystem::path path_;
};

// Creates the file with its parent folders and the given contents.
void writeFile(const std::filesystem::path& file, std::string_view contents = "");
// The whole contents of a file; empty when it cannot be read.
std::string readText(const std::filesystem::path& file);
// Sets the file's modification and access times (without following a final symbolic link); a test
// fails when that cannot be done.
void setModified(const std::filesystem::path& path, std::chrono::system_clock::time_point when);
// The permission bits of a path (without following a final symbolic link).
unsigned modeOf(const std::filesystem::path& path);

}  // namespace velmo::testkit
