#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velmo::optimizer {

// One database that the optimizer may compact.
struct DatabaseMaintenanceTarget {
    std::filesystem::path url;          // the database file
    std::filesystem::path allowedRoot;  // the folder it must lie under
    // The names of the processes of the programs that own it; empty where only the system does.
    std::set<std::string> ownerProcesses;

    bool operator==(const DatabaseMaintenanceTarget&) const = default;
};

// The rules for compacting other programs' databases: which ones, and whether one may be touched
// now. Stateless.
struct DatabaseMaintenancePolicy {
    static constexpr std::int64_t kLargestDatabase = 104857600;  // 100 MiB
    static constexpr std::uint64_t kLeastFreeSpace = 67108864;   // 64 MiB

    struct Identity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        bool operator==(const Identity&) const = default;
    };

    // Bytes available to this user on the volume of a folder; nothing when it cannot be told.
    using FreeSpaceQuery = std::function<std::optional<std::uint64_t>(const std::filesystem::path& folder)>;

    // Every process name that owns one of the known databases.
    static std::set<std::string> ownerProcesses();

    // The history databases of the browsers whose processes are not running: one candidate in each
    // profile folder of each browser's folder (its own and its Flatpak one), then only those that
    // pass isSafe() with 100 MiB. In the order of the browser table.
    static std::vector<DatabaseMaintenanceTarget> targets(const std::filesystem::path& home,
                                                          const std::set<std::string>& runningProcesses,
                                                          const FreeSpaceQuery& freeSpace = availableSpace);

    static bool ownerIsActive(const DatabaseMaintenanceTarget& target,
                              const std::set<std::string>& runningProcesses);

    // The database is a regular file of this user with 0 < size <= maxBytes, below its root and
    // reached from it without a symbolic link (the root itself no link either), and the root's volume
    // has room for twice the database and at least 64 MiB.
    static bool isSafe(const DatabaseMaintenanceTarget& target, std::int64_t maxBytes,
                       const FreeSpaceQuery& freeSpace = availableSpace);

    // The file's device and inode, without following a final link; nothing when lstat fails.
    static std::optional<Identity> identity(const std::filesystem::path& file);

    // statvfs: the blocks left to unprivileged users times the fragment size.
    static std::optional<std::uint64_t> availableSpace(const std::filesystem::path& folder);

private:
    struct BrowserDefinition {
        std::set<std::string> ownerProcesses;
        const char* relativeRoot;  // below the home folder; each child is a profile
        const char* databaseName;
    };
    static const std::vector<BrowserDefinition>& browsers();
    static bool isActive(const BrowserDefinition& browser, const std::set<std::string>& runningProcesses);
};

}  // namespace velmo::optimizer
