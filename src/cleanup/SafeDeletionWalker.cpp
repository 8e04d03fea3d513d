#include "cleanup/SafeDeletionWalker.h"

#include "cleanup/CleanupPathPolicy.h"
#include "support/PathChecks.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace velmo::cleanup {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// An absolute path that standardizing would leave as it is: no empty, "." or ".." component and
// no trailing separator. Most paths are, and need no copy to be compared.
bool isPlain(std::string_view path) {
    if (path.empty() || path.front() != '/') return false;
    if (path.size() == 1) return true;
    std::size_t start = 1;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

// The path as standardizing leaves it, into out (whose storage is reused).
void standardize(std::string_view path, std::string& out) {
    if (isPlain(path))
        out.assign(path);
    else
        out = support::standardizedPath(std::string(path)).string();
}

bool isEmptyFolder(int parent, const char* name) {
    const int fd = ::openat(parent, name, kFolderFlags);
    if (fd < 0) return false;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    bool empty = true;
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const char* n = entry->d_name;
        if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
        empty = false;
        break;
    }
    if (errno != 0) empty = false;  // a folder that cannot be read to its end is not known empty
    ::closedir(dir);
    return empty;
}

}  // namespace

SafeDeletionWalker::SafeDeletionWalker() : user_(::getuid()) {}

SafeDeletionWalker::~SafeDeletionWalker() { release(); }

void SafeDeletionWalker::release() {
    for (auto& level : levels_) ::close(level.second);
    levels_.clear();
    if (rootFd_ >= 0) ::close(rootFd_);
    rootFd_ = -1;
    rootPath_.clear();
}

int SafeDeletionWalker::openParent(std::string_view root, std::string_view entry) {
    if (rootFd_ < 0 || root != rootPath_) {
        std::string standardRoot;
        standardize(root, standardRoot);
        if (rootFd_ < 0 || standardRoot != rootPath_) {
            release();
            rootFd_ = ::open(standardRoot.c_str(), kFolderFlags);
            if (rootFd_ < 0) return -1;
            rootPath_ = std::move(standardRoot);
        }
    }
    standardize(entry, entry_);
    const std::size_t prefix = rootPath_ == "/" ? 1 : rootPath_.size() + 1;
    if (entry_.size() <= prefix || entry_.compare(0, rootPath_.size(), rootPath_) != 0 ||
        entry_[prefix - 1] != '/')
        return -1;

    // Each folder between the root and the entry: kept open from the last call while it is the
    // same, opened without following a link where it differs.
    std::size_t depth = 0;
    std::size_t start = prefix;
    while (true) {
        const std::size_t slash = entry_.find('/', start);
        const std::string_view part = std::string_view(entry_).substr(
            start, slash == std::string::npos ? std::string::npos : slash - start);
        if (CleanupPathPolicy::isProtectedName(part)) return -1;
        if (slash == std::string::npos) {
            name_ = entry_.c_str() + start;
            break;
        }
        if (depth < levels_.size() && levels_[depth].first != part) {
            while (levels_.size() > depth) {
                ::close(levels_.back().second);
                levels_.pop_back();
            }
        }
        if (depth == levels_.size()) {
            const int parent = levels_.empty() ? rootFd_ : levels_.back().second;
            const std::string name(part);
            const int fd = ::openat(parent, name.c_str(), kFolderFlags);
            if (fd < 0) return -1;
            levels_.emplace_back(name, fd);
        }
        ++depth;
        start = slash + 1;
    }
    while (levels_.size() > depth) {
        ::close(levels_.back().second);
        levels_.pop_back();
    }
    return levels_.empty() ? rootFd_ : levels_.back().second;
}

int SafeDeletionWalker::removableFileParent(std::string_view root, std::string_view file,
                                            const FileIdentity& expected) {
    const int parent = openParent(root, file);
    if (parent < 0) return -1;
    struct stat st {};
    if (::fstatat(parent, name_, &st, AT_SYMLINK_NOFOLLOW) != 0) return -1;
    if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_dev) != expected.device ||
        static_cast<std::uint64_t>(st.st_ino) != expected.inode || st.st_uid != user_ || st.st_nlink != 1 ||
        static_cast<std::int64_t>(st.st_mtim.tv_sec) != expected.modificationSeconds)
        return -1;
    return parent;
}

int SafeDeletionWalker::removableDirectoryParent(std::string_view root, std::string_view directory) {
    const int parent = openParent(root, directory);
    if (parent < 0) return -1;
    struct stat st {};
    if (::fstatat(parent, name_, &st, AT_SYMLINK_NOFOLLOW) != 0) return -1;
    if (!S_ISDIR(st.st_mode) || st.st_uid != user_) return -1;
    return parent;
}

bool SafeDeletionWalker::isRemovableFile(std::string_view root, std::string_view file,
                                         const FileIdentity& expected) {
    return removableFileParent(root, file, expected) >= 0;
}

bool SafeDeletionWalker::isRemovableDirectory(std::string_view root, std::string_view directory) {
    return removableDirectoryParent(root, directory) >= 0;
}

SafeDeletionWalker::Outcome SafeDeletionWalker::removeFile(std::string_view root, std::string_view file,
                                                           const FileIdentity& expected) {
    const int parent = removableFileParent(root, file, expected);
    if (parent < 0) return Outcome::refused;
    return ::unlinkat(parent, name_, 0) == 0 ? Outcome::removed : Outcome::failed;
}

SafeDeletionWalker::Outcome SafeDeletionWalker::removeEmptyDirectory(std::string_view root,
                                                                     std::string_view directory) {
    const int parent = removableDirectoryParent(root, directory);
    if (parent < 0 || !isEmptyFolder(parent, name_)) return Outcome::refused;
    return ::unlinkat(parent, name_, AT_REMOVEDIR) == 0 ? Outcome::removed : Outcome::failed;
}

}  // namespace velmo::cleanup
