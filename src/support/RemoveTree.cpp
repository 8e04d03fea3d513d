/*
 * Deletes a named entry and whatever lies below it, working through open folder descriptors rather
 * than full paths. removeTree splits a path into parent and last component, removeTreeAt refuses a
 * name that is not a single component, and removeEntry and emptyFolder then call each other down
 * the tree. The MountIdentity taken from the starting folder is handed to each level, and the
 * first error travels back up.
 */
#include "support/RemoveTree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "support/MountIdentity.h"
#include "support/UniqueFd.h"

namespace velmo::support {

namespace {

std::error_code lastError() { return {errno, std::generic_category()}; }

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::error_code removeEntry(int parentFd, const std::string& name, const MountIdentity& mount, int depthLeft);

}  // namespace

std::error_code listNames(int folderFd, std::vector<std::string>& names) {
    // Opening "." anew gives the listing a descriptor of its own, which closedir can close while
    // folderFd stays open for the caller.
    const int listing = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return lastError();
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        const auto error = lastError();
        ::close(listing);
        return error;
    }
    // readdir answers null both at the end and on failure, and only errno tells them apart. It is
    // cleared again after each entry because emplace_back may change it.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
        errno = 0;
    }
    // Taken before closedir, which may change errno. Names read before a failure stay in the list.
    const auto error = errno != 0 ? lastError() : std::error_code();
    ::closedir(dir);
    return error;
}

namespace {

// Reads all the names before the first removal, so that deleting entries cannot disturb the
// directory stream. When the listing fails part-way, the names it did get are still removed.
std::error_code emptyFolder(int folderFd, const MountIdentity& mount, int depthLeft) {
    std::vector<std::string> names;
    std::error_code first = listNames(folderFd, names);
    for (const auto& name : names) {
        const auto error = removeEntry(folderFd, name, mount, depthLeft);
        if (error && !first) first = error;
    }
    return first;
}

std::error_code removeEntry(int parentFd, const std::string& name, const MountIdentity& mount, int depthLeft) {
    struct stat seen {};
    if (::fstatat(parentFd, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? std::error_code() : lastError();
    if (!S_ISDIR(seen.st_mode)) {
        if (::unlinkat(parentFd, name.c_str(), 0) != 0 && errno != ENOENT) return lastError();
        return {};
    }
    // Comes after the branch for non-folders, so files and links at the last level still go and
    // only a further folder is refused.
    if (depthLeft <= 0) return std::make_error_code(std::errc::too_many_symbolic_link_levels);

    const UniqueFd folder(::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder) return lastError();
    struct stat opened {};
    if (::fstat(folder.get(), &opened) != 0) return lastError();
    // Swapped between the look and the open: leave whatever is there now.
    if (!sameFile(seen, opened)) return std::make_error_code(std::errc::device_or_resource_busy);
    // Another file system, or a folder bound in place: what it shows is not part of this tree.
    if (!mount.holds(parentFd, name.c_str(), opened)) return std::make_error_code(std::errc::cross_device_link);

    std::error_code first = emptyFolder(folder.get(), mount, depthLeft - 1);
    // AT_REMOVEDIR works by name, so the name is looked up again: another empty folder may have
    // taken the place meanwhile.
    struct stat now {};
    if (::fstatat(parentFd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(now, opened))
        return first ? first : std::make_error_code(std::errc::device_or_resource_busy);
    // Fails too when something inside was left behind; the earlier error, which tells the cause,
    // is kept.
    if (::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) != 0 && !first) first = lastError();
    return first;
}

}  // namespace

std::error_code removeTreeAt(int parentFd, const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return std::make_error_code(std::errc::invalid_argument);
    struct stat parent {};
    if (::fstat(parentFd, &parent) != 0) return lastError();
    return removeEntry(parentFd, name, MountIdentity::ofFolder(parentFd, parent), kRemoveTreeMaximumDepth);
}

std::error_code removeTree(const std::filesystem::path& path) {
    const std::filesystem::path clean = path.lexically_normal();
    std::filesystem::path leaf = clean.filename();
    if (leaf.empty()) leaf = clean.parent_path().filename();  // "a/b/" names "b"
    // For "a/b/" one parent_path gives "a/b", the folder to be removed, so a second one is needed
    // to reach "a". A bare "b" has an empty parent, opened as ".".
    const std::filesystem::path parent =
        clean.has_filename() ? clean.parent_path() : clean.parent_path().parent_path();
    const UniqueFd parentFd(
        ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parentFd) return lastError();
    return removeTreeAt(parentFd.get(), leaf.string());
}

}  // namespace velmo::support
