/*
 * Walks a folder tree by recursion, handing each entry to the visitor before entering it. All
 * levels share one path string, which grows by a name for each entry and shrinks back afterwards,
 * so a visitor that keeps the path must copy it. A stop travels up through the levels as false.
 */
#include "cleanup/CleanupDirectoryWalk.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "support/MountIdentity.h"

namespace velmo::cleanup {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

using Next = CleanupDirectoryWalk::Next;

// Walks the folder open on fd (and closes it), whose entries lie at depth. False when the walk was
// stopped.
bool walkFolder(int fd, std::string& path, int depth, const support::MountIdentity& mount,
                const CleanupDirectoryWalk::Visitor& visit,
                const CleanupDirectoryWalk::ErrorHandler& onError) {
    // On success the stream owns fd and closedir closes it; on failure fd is still open and has to
    // be closed by hand.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return onError(path);
    }
    const int dirFd = ::dirfd(dir);
    bool goOn = true;
    while (goOn) {
        // readdir returns null both at the end and on an error; clearing errno first tells the two
        // apart.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            if (errno != 0) goOn = onError(path);
            break;
        }
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        const std::size_t length = path.size();
        path += '/';
        path += name;
        struct stat st {};
        const bool known = ::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
        const bool folder = known && S_ISDIR(st.st_mode);
        const bool mountPoint = folder && !mount.holds(dirFd, name, st);
        const Next next = visit({path, std::string_view(name), known ? &st : nullptr, depth, mountPoint});
        if (next == Next::stop) {
            goOn = false;
        } else if (next == Next::descend && folder && depth < CleanupDirectoryWalk::kDepthLimit) {
            // If the entry was replaced by a link after its status was read, this open fails and
            // the error handler decides, rather than the link being followed.
            const int child = ::openat(dirFd, name, kFolderFlags);
            goOn = child < 0 ? onError(path) : walkFolder(child, path, depth + 1, mount, visit, onError);
        }
        path.resize(length);
    }
    ::closedir(dir);
    return goOn;
}

}  // namespace

bool CleanupDirectoryWalk::walk(const std::filesystem::path& folder, const Visitor& visit,
                                const ErrorHandler& onError) {
    const int fd = ::open(folder.c_str(), kFolderFlags);
    if (fd < 0) return false;
    struct stat st {};
    // Reads the status from the open descriptor, so the mount recorded below belongs to the very
    // folder being walked.
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return false;
    }
    const auto mount = support::MountIdentity::ofFolder(fd, st);
    std::string path = folder.string();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path == "/") path.clear();  // entries read "/name", not "//name"
    walkFolder(fd, path, 1, mount, visit, onError);
    return true;
}

}  // namespace velmo::cleanup
