/*
 * Finds browser history databases that may be compacted and applies the checks each must pass.
 * targets() walks a fixed table of browser folders, takes each visible child as a possible
 * profile, and keeps the candidates that isSafe() accepts. Process names come from the browser
 * preflight's table through ownerOf(), so a caller can compare them with what is running by way of
 * ownerIsActive(). Nothing here opens or changes a database, and the answers describe the file
 * system only at the moment of the call.
 */
#include "optimizer/DatabaseMaintenancePolicy.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <string_view>

#include "support/PathChecks.h"

namespace velmo::optimizer {

namespace fs = std::filesystem;

// The first column is a key into the preflight's table, not a folder name: Edge's Flatpak row is
// keyed com.microsoft.edgemac although its path says com.microsoft.Edge. Row order decides the
// order of targets().
const std::vector<DatabaseMaintenancePolicy::BrowserDefinition>& DatabaseMaintenancePolicy::browsers() {
    // Where each browser's package makes its profiles: the Chromium family below $XDG_CONFIG_HOME,
    // Firefox in ~/.mozilla or, as its newer versions do on a new home, in $XDG_CONFIG_HOME/mozilla.
    // A Flatpak keeps the same below ~/.var/app/<id>, its settings folder being "config" there.
    static const std::vector<BrowserDefinition> rows{
        {"com.google.Chrome", true, "google-chrome", "History"},
        {"com.google.Chrome", false, ".var/app/com.google.Chrome/config/google-chrome", "History"},
        {"org.chromium.Chromium", true, "chromium", "History"},
        {"org.chromium.Chromium", false, ".var/app/org.chromium.Chromium/config/chromium", "History"},
        {"com.microsoft.edgemac", true, "microsoft-edge", "History"},
        {"com.microsoft.edgemac", false, ".var/app/com.microsoft.Edge/config/microsoft-edge", "History"},
        {"com.brave.Browser", true, "BraveSoftware/Brave-Browser", "History"},
        {"com.brave.Browser", false, ".var/app/com.brave.Browser/config/BraveSoftware/Brave-Browser",
         "History"},
        {"org.mozilla.firefox", false, ".mozilla/firefox", "places.sqlite"},
        {"org.mozilla.firefox", true, "mozilla/firefox", "places.sqlite"},
        {"org.mozilla.firefox", false, ".var/app/org.mozilla.firefox/.mozilla/firefox", "places.sqlite"},
        {"org.mozilla.firefox", false, ".var/app/org.mozilla.firefox/config/mozilla/firefox",
         "places.sqlite"},
    };
    return rows;
}

// Wrapping one side in string_view compares characters, not pointer addresses. Every row needs a
// match: a key missing from the preflight's table throws, and so breaks both ownerProcesses() and
// targets().
const OptimizerBrowserPreflight::Browser& DatabaseMaintenancePolicy::ownerOf(const BrowserDefinition& row) {
    for (const auto& browser : OptimizerBrowserPreflight::knownBrowsers())
        if (row.bundleIdentifier == std::string_view(browser.bundleIdentifier)) return browser;
    throw std::logic_error("a database row names a browser the preflight does not know");
}

std::set<std::string> DatabaseMaintenancePolicy::ownerProcesses() {
    // A set, because a browser has several rows; Firefox's four add its process names once.
    std::set<std::string> names;
    for (const auto& row : browsers()) {
        const auto& owner = ownerOf(row).processNames;
        names.insert(owner.begin(), owner.end());
    }
    return names;
}

bool DatabaseMaintenancePolicy::ownerIsActive(const DatabaseMaintenanceTarget& target,
                                              const std::set<std::string>& runningProcesses) {
    // A target without owner processes is never active, since any_of over an empty set is false.
    return std::any_of(target.ownerProcesses.begin(), target.ownerProcesses.end(),
                       [&](const std::string& owner) { return runningProcesses.contains(owner); });
}

std::vector<DatabaseMaintenanceTarget> DatabaseMaintenancePolicy::targets(const fs::path& home,
                                                                          const fs::path& configHome,
                                                                          const FreeSpaceQuery& freeSpace) {
    std::vector<DatabaseMaintenanceTarget> candidates;
    for (const auto& row : browsers()) {
        const auto& owner = ownerOf(row);
        // With a settings folder of /home/u/.config, the row "chromium" gives
        // /home/u/.config/chromium, while a Flatpak row starts from /home/u.
        const fs::path root =
            support::standardizedPath((row.belowConfigHome ? configHome : home) / row.relativeRoot);
        struct stat st {};
        // A browser that is not installed has no such folder and is passed over here. stat follows
        // links, so a linked root gets this far; links are tested in isSafe().
        if (::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        DIR* dir = ::opendir(root.c_str());
        if (!dir) continue;
        std::vector<DatabaseMaintenanceTarget> profiles;
        // readdir returns null both at the end and on an error, and only errno tells them apart.
        // It is cleared before every call, also after the loop body, whose allocations may have
        // set it.
        errno = 0;
        while (const dirent* entry = ::readdir(dir)) {
            // Every visible child, whatever its kind: the safety test drops those without a database.
            if (entry->d_name[0] != '.')
                profiles.push_back(
                    {root / entry->d_name / row.databaseName, root, owner.processNames, owner.displayName});
            errno = 0;
        }
        // Read before closedir, which may change errno. A listing that broke off drops all
        // profiles of this root, while those gathered from earlier roots stay.
        const bool failed = errno != 0;
        ::closedir(dir);
        if (failed) continue;
        candidates.insert(candidates.end(), profiles.begin(), profiles.end());
    }

    std::vector<DatabaseMaintenanceTarget> safe;
    for (auto& candidate : candidates)
        if (isSafe(candidate, kLargestDatabase, freeSpace)) safe.push_back(std::move(candidate));
    return safe;
}

bool DatabaseMaintenancePolicy::isSafe(const DatabaseMaintenanceTarget& target, std::int64_t maxBytes,
                                       const FreeSpaceQuery& freeSpace) {
    // Both paths are standardized before they are compared, so that ".." parts cannot make a file
    // outside the root look as if it lay below it.
    const fs::path file = support::standardizedPath(target.url);
    const fs::path root = support::standardizedPath(target.allowedRoot);
    if (!support::isStrictlyBelow(file, root)) return false;
    if (!support::hasNoSymbolicLink(root, file)) return false;

    struct stat st {};
    // lstat describes a link itself, so a link in the database's place is not a regular file and
    // fails here.
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) return false;
    if (st.st_size <= 0 || st.st_size > maxBytes) return false;

    const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    // The fixed minimum decides up to 32 MiB: a 10 MiB database needs 64 MiB free, a 50 MiB one
    // needs 100 MiB. The size is known to be positive here, so the cast to unsigned keeps its
    // value.
    const std::uint64_t required = std::max(2 * size, kLeastFreeSpace);
    if (!freeSpace) return false;
    const auto available = freeSpace(root);  // the folder's volume, not the file's
    // Space that cannot be determined counts as too little.
    return available && *available >= required;
}

// Inode numbers are unique only within one device, so both are needed to tell whether a path still
// leads to the same file.
std::optional<DatabaseMaintenancePolicy::Identity> DatabaseMaintenancePolicy::identity(const fs::path& file) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) return std::nullopt;
    return Identity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

std::optional<std::uint64_t> DatabaseMaintenancePolicy::availableSpace(const fs::path& folder) {
    struct statvfs vfs {};
    if (::statvfs(folder.c_str(), &vfs) != 0) return std::nullopt;
    // Both factors are widened before multiplying, so the product is formed in 64 bits even where
    // the fields are narrower; 1000 blocks of 4096 give 4096000 bytes.
    return static_cast<std::uint64_t>(vfs.f_bavail) * static_cast<std::uint64_t>(vfs.f_frsize);
}

}  // namespace velmo::optimizer
