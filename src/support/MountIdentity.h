#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>

namespace velmo::support {

// The mount a file lies on: its device and, where the kernel tells it (statx), the mount's id,
// which also tells a bind mount of the same device apart.
struct MountIdentity {
    std::uint64_t device = 0;
    std::optional<std::uint64_t> id;

    // The mount of the open folder.
    static MountIdentity ofFolder(int fd, const struct stat& status);
    // The mount id of `name` in the folder dirFd (flags as for statx; links are not followed).
    static std::optional<std::uint64_t> idOf(int dirFd, const char* name, int flags);

    // Whether the entry `name` of dirFd, whose status is given, lies on this mount.
    bool holds(int dirFd, const char* name, const struct stat& status) const;
};

}  // namespace velmo::support
