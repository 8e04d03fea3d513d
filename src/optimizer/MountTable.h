#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace velmo::optimizer {

// The mount points of this system's tables, standardized, in table order.
struct MountTable {
    // Where something is mounted now: the fifth field of each line of a mountinfo file. Nothing when
    // the table cannot be read to its end.
    static std::optional<std::vector<std::filesystem::path>> mounted(
        const std::filesystem::path& mountInfo = "/proc/self/mountinfo");
    // Where volumes are meant to be mounted, whether they are now or not: the second field of each
    // entry of a file-system table (fstab). Entries without an absolute mount point (swap) are left
    // out; a table that is missing or unreadable declares none.
    static std::vector<std::filesystem::path> declared(
        const std::filesystem::path& fileSystemTable = "/etc/fstab");
};

}  // namespace velmo::optimizer
