/*
 * Gives the test process its own view of the mounts, then mounts and unmounts folders in it.
 * enterNamespace has to succeed before an object is made, because the constructors mount in
 * whatever namespace the process is in. A failed mount is reported as a non-fatal test failure,
 * and the object then has nothing to undo.
 */
#include "testkit/PrivateMount.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace velmo::testkit {

namespace {

bool writeText(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // The kernel takes an ID map in a single write, so a short write counts as failure and is not
    // continued.
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return written;
}

}  // namespace

std::string PrivateMount::enterNamespace() {
    // Read before unshare: in a new user namespace without a map both calls would return the
    // overflow ID. User 1000 gives the map "1000 1000 1".
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWNS) != 0) {
        // Not allowed to mount as this user: a user namespace that maps only this user to itself.
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return std::string("no mount namespace: ") + std::strerror(errno);
        const std::string uidMap = std::to_string(uid) + " " + std::to_string(uid) + " 1";
        const std::string gidMap = std::to_string(gid) + " " + std::to_string(gid) + " 1";
        // Without privileges the kernel accepts gid_map only after setgroups is denied, so this
        // order matters.
        if (!writeText("/proc/self/uid_map", uidMap) || !writeText("/proc/self/setgroups", "deny") ||
            !writeText("/proc/self/gid_map", gidMap))
            return "the user namespace cannot map this user";
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("mounts stay shared: ") + std::strerror(errno);
    return {};
}

PrivateMount::PrivateMount(const std::filesystem::path& target) : target_(target) {
    mounted_ = ::mount("velmo-test", target.c_str(), "tmpfs", 0, "mode=0700") == 0;
    EXPECT_TRUE(mounted_) << "tmpfs at " << target << ": " << std::strerror(errno);
}

PrivateMount::PrivateMount(const std::filesystem::path& source, const std::filesystem::path& target)
    : target_(target) {
    mounted_ = ::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0;
    EXPECT_TRUE(mounted_) << source << " bound at " << target << ": " << std::strerror(errno);
}

PrivateMount::~PrivateMount() {
    // A lazy unmount detaches the folder at once, even while files below it are still open.
    if (mounted_) ::umount2(target_.c_str(), MNT_DETACH);
}

}  // namespace velmo::testkit
