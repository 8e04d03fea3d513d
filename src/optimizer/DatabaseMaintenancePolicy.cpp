#include "optimizer/DatabaseMaintenancePolicy.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "support/PathChecks.h"

namespace velmo::optimizer {

namespace {

namespace fs = std::filesystem;

bool containsAny(const std::set<std::string>& running, const std::set<std::string>& owners) {
    return std::any_of(owners.begin(), owners.end(),
                       [&](const std::string& o) { return running.contains(o); });
}

}  // namespace

const std::vector<DatabaseMaintenancePolicy::BrowserDefinition>& DatabaseMaintenancePolicy::browsers() {
    static const std::vector<BrowserDefinition> rows{
        {{"chrome"}, ".config/google-chrome", "History"},
        {{"chrome"}, ".var/app/com.google.Chrome/config/google-chrome", "History"},
        {{"msedge"}, ".config/microsoft-edge", "History"},
        {{"msedge"}, ".var/app/com.microsoft.Edge/config/microsoft-edge", "History"},
        {{"brave"}, ".config/BraveSoftware/Brave-Browser", "History"},
        {{"brave"}, ".var/app/com.brave.Browser/config/BraveSoftware/Brave-Browser", "History"},
        {{"firefox", "firefox-esr"}, ".mozilla/firefox", "places.sqlite"},
        {{"firefox", "firefox-esr"}, ".var/app/org.mozilla.firefox/.mozilla/firefox", "places.sqlite"},
    };
    return rows;
}

std::set<std::string> DatabaseMaintenancePolicy::ownerProcesses() {
    std::set<std::string> names;
    for (const auto& browser : browsers())
        names.insert(browser.ownerProcesses.begin(), browser.ownerProcesses.end());
    return names;
}

bool DatabaseMaintenancePolicy::isActive(const BrowserDefinition& browser,
                                         const std::set<std::string>& runningProcesses) {
    return containsAny(runningProcesses, browser.ownerProcesses);
}

bool DatabaseMaintenancePolicy::ownerIsActive(const DatabaseMaintenanceTarget& target,
                                              const std::set<std::string>& runningProcesses) {
    return containsAny(runningProcesses, target.ownerProcesses);
}

std::vector<DatabaseMaintenanceTarget> DatabaseMaintenancePolicy::targets(
    const fs::path& home, const std::set<std::string>& runningProcesses, const FreeSpaceQuery& freeSpace) {
    std::vector<DatabaseMaintenanceTarget> candidates;
    for (const auto& browser : browsers()) {
        if (isActive(browser, runningProcesses)) continue;
        const fs::path root = support::standardizedPath(home / browser.relativeRoot);
        struct stat st {};
        if (::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        DIR* dir = ::opendir(root.c_str());
        if (!dir) continue;
        std::vector<DatabaseMaintenanceTarget> profiles;
        errno = 0;
        while (const dirent* entry = ::readdir(dir)) {
            // Every visible child, whatever its kind: the safety test drops those without a database.
            if (entry->d_name[0] != '.')
                profiles.push_back(
                    {root / entry->d_name / browser.databaseName, root, browser.ownerProcesses});
            errno = 0;
        }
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
    const fs::path file = support::standardizedPath(target.url);
    const fs::path root = support::standardizedPath(target.allowedRoot);
    if (!support::isStrictlyBelow(file, root)) return false;
    if (!support::hasNoSymbolicLink(root, file)) return false;

    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) return false;
    if (st.st_size <= 0 || st.st_size > maxBytes) return false;

    const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    const std::uint64_t required = std::max(2 * size, kLeastFreeSpace);
    if (!freeSpace) return false;
    const auto available = freeSpace(root);  // the folder's volume, not the file's
    return available && *available >= required;
}

std::optional<DatabaseMaintenancePolicy::Identity> DatabaseMaintenancePolicy::identity(const fs::path& file) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) return std::nullopt;
    return Identity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

std::optional<std::uint64_t> DatabaseMaintenancePolicy::availableSpace(const fs::path& folder) {
    struct statvfs vfs {};
    if (::statvfs(folder.c_str(), &vfs) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(vfs.f_bavail) * static_cast<std::uint64_t>(vfs.f_frsize);
}

}  // namespace velmo::optimizer
