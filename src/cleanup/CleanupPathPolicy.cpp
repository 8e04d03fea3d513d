/*
 * Answers whether a single path may be cleaned. Name and depth questions are settled on the path's
 * components alone, while link, directory and identity questions go to the file system. The two
 * removal checks create a SafeDeletionWalker for each call and pass it the allowed root with the
 * target, so no result carries over from one path to the next.
 */
#include "cleanup/CleanupPathPolicy.h"

#include "cleanup/SafeDeletionWalker.h"
#include "support/PathChecks.h"

#include <algorithm>
#include <limits>
#include <sys/stat.h>

namespace velmo::cleanup {

namespace {

// lstat reports a link as a link, so a link to a directory gives false, as does a missing path.
bool isRealDirectory(const std::filesystem::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool CleanupPathPolicy::isProtectedName(std::string_view name) {
    return std::find(protectedNames.begin(), protectedNames.end(), name) != protectedNames.end();
}

bool CleanupPathPolicy::isProtected(const std::filesystem::path& url, const std::filesystem::path& base) {
    const auto components = support::pathComponents(url);
    // The base's component count is the index of the first component below it. With base /home/u
    // and url /home/u/.config/x, testing starts at .config. A protected name inside the base
    // itself does not count, and a url no deeper than the base gives false.
    const std::size_t skip = support::pathComponents(base).size();
    for (std::size_t i = skip; i < components.size(); ++i)
        if (isProtectedName(components[i])) return true;
    return false;
}

bool CleanupPathPolicy::hasNoSymbolicLink(const std::filesystem::path& base,
                                          const std::filesystem::path& target) {
    return support::hasNoSymbolicLink(base, target);
}

bool CleanupPathPolicy::isSafeRoot(const std::filesystem::path& root, const std::filesystem::path& base) {
    // The tests short-circuit, so a root outside the base is refused before its directory entry is
    // read.
    return support::isStrictlyBelow(root, base) && hasNoSymbolicLink(base, root) &&
           isRealDirectory(support::standardizedPath(root));
}

bool CleanupPathPolicy::isSafeDirectory(const std::filesystem::path& directory,
                                        const std::filesystem::path& root) {
    SafeDeletionWalker walker;
    // The walker takes the root first, the reverse of this method's parameters.
    return walker.isRemovableDirectory(root.native(), directory.native());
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
    SafeDeletionWalker walker;
    // The identity comes from the record, not from a fresh reading, which gives the walker
    // something to compare the present file with.
    return walker.isRemovableFile(
        file.allowedRoot, file.url,
        SafeDeletionWalker::FileIdentity::of(file.device, file.inode, file.modificationDate));
}

}  // namespace velmo::cleanup
