#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "optimizer/OptimizerBrowserPreflight.h"

namespace velmo::optimizer {

// One database that the optimizer may compact.
struct DatabaseMaintenanceTarget {
    std::filesystem::path url;          // the database file
    std::filesystem::path allowedRoot;  // the folder it must lie under
    // The names of the processes of the programs that own it; empty where only the system does.
    std::set<std::string> ownerProcesses;
    // The owner's name for the user ("Firefox"); empty where only the system owns it.
    std::string ownerName;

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

    // The history databases of the browsers: one candidate in each profile folder of each browser's
    // folders (its own, below the home or the settings folder as the browser keeps it, and its Flatpak
    // ones), then only those that pass isSafe() with 100 MiB. In the order of the browser table.
    // Whether a browser runs is the caller's to ask, so that it can name the ones it passes over.
    static std::vector<DatabaseMaintenanceTarget> targets(const std::filesystem::path& home,
                                                          const std::filesystem::path& configHome,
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
        const char* bundleIdentifier;  // the browser of the browser preflight's table
        bool belowConfigHome;          // relativeRoot is below $XDG_CONFIG_HOME, else below the home folder
        const char* relativeRoot;      // each child is a profile
        const char* databaseName;
    };
    static const std::vector<BrowserDefinition>& browsers();
    static const OptimizerBrowserPreflight::Browser& ownerOf(const BrowserDefinition& row);
};

}  // namespace velmo::optimizer
