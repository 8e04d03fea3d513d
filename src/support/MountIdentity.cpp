/*
 * Tells mounts apart by device number first, then by mount id where statx supplies one.
 */
#include "support/MountIdentity.h"

#include <fcntl.h>

namespace velmo::support {

std::optional<std::uint64_t> MountIdentity::idOf(int dirFd, const char* name, int flags) {
    struct statx st {};
    // statx can succeed without filling in the id, so the returned mask is checked too.
    if (::statx(dirFd, name, flags | AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &st) != 0 ||
        !(st.stx_mask & STATX_MNT_ID))
        return std::nullopt;
    return st.stx_mnt_id;
}

MountIdentity MountIdentity::ofFolder(int fd, const struct stat& status) {
    return {static_cast<std::uint64_t>(status.st_dev), idOf(fd, "", AT_EMPTY_PATH)};
}

bool MountIdentity::holds(int dirFd, const char* name, const struct stat& status) const {
    if (static_cast<std::uint64_t>(status.st_dev) != device) return false;
    if (!id) return true;
    const auto other = idOf(dirFd, name, 0);
    // An unknown id on either side leaves the device match to decide.
    return !other || *other == *id;
}

}  // namespace velmo::support
