#pragma once

#include <filesystem>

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
// The permission bits of a path (without following a final symbolic link).
unsigned modeOf(const std::filesystem::path& path);

}  // namespace velmo::testkit
