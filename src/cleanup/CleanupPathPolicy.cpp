#include "cleanup/CleanupPathPolicy.h"

#include "support/PathChecks.h"

#include <algorithm>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace velmo::cleanup {

namespace {

bool lstatIs(const std::filesystem::path& path, mode_t type, bool ownedByUser) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    if ((st.st_mode & S_IFMT) != type) return false;
    return !ownedByUser || st.st_uid == ::getuid();
}

}  // namespace

bool CleanupPathPolicy::isProtected(const std::filesystem::path& url, const std::filesystem::path& base) {
    const auto components = support::pathComponents(url);
    const std::size_t skip = support::pathComponents(base).size();
    for (std::size_t i = skip; i < components.size(); ++i)
        if (std::find(protectedNames.begin(), protectedNames.end(), components[i]) != protectedNames.end())
            return true;
    return false;
}

bool CleanupPathPolicy::hasNoSymbolicLink(const std::filesystem::path& base,
                                          const std::filesystem::path& target) {
    return support::hasNoSymbolicLink(base, target);
}

bool CleanupPathPolicy::isSafeRoot(const std::filesystem::path& root, const std::filesystem::path& base) {
    return support::isStrictlyBelow(root, base) && hasNoSymbolicLink(base, root) &&
           lstatIs(support::standardizedPath(root), S_IFDIR, false);
}

bool CleanupPathPolicy::isSafeDirectory(const std::filesystem::path& directory,
                                        const std::filesystem::path& root) {
    return support::isStrictlyBelow(directory, root) && !isProtected(directory, root) &&
           hasNoSymbolicLink(root, directory) && lstatIs(support::standardizedPath(directory), S_IFDIR, true);
}

std::optional<CleanupPathPolicy::FileIdentity> CleanupPathPolicy::metadata(const std::filesystem::path& url) {
    struct stat st {};
    if (::lstat(url.c_str(), &st) != 0) return std::nullopt;
    FileIdentity identity;
    identity.device = static_cast<std::uint64_t>(st.st_dev);
    identity.inode = static_cast<std::uint64_t>(st.st_ino);
    identity.owner = static_cast<std::uint32_t>(st.st_uid);
    // Saturate rather than wrap: 65537 links must never read as one.
    identity.linkCount =
        static_cast<std::uint16_t>(std::min<nlink_t>(st.st_nlink, std::numeric_limits<std::uint16_t>::max()));
    identity.modificationSeconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    return identity;
}

bool CleanupPathPolicy::isSafeRegularFile(const CleanupFile& file) {
    const auto u = support::standardizedPath(file.url);
    const auto r = support::standardizedPath(file.allowedRoot);
    if (!support::isStrictlyBelow(u, r)) return false;
    if (isProtected(u, r)) return false;
    if (!hasNoSymbolicLink(r, u)) return false;
    const auto identity = metadata(u);
    if (!identity || identity->device != file.device || identity->inode != file.inode) return false;
    if (identity->owner != ::getuid() || identity->linkCount != 1) return false;
    const auto recordedSeconds =
        std::chrono::duration_cast<std::chrono::seconds>(file.modificationDate.time_since_epoch()).count();
    if (identity->modificationSeconds != recordedSeconds) return false;
    return lstatIs(u, S_IFREG, false);
}

}  // namespace velmo::cleanup
