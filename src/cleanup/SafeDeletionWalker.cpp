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

bool sameIdentity(const struct stat& st, std::uint64_t device, std::uint64_t inode) {
    return static_cast<std::uint64_t>(st.st_dev) == device && static_cast<std::uint64_t>(st.st_ino) == inode;
}

// Whether the standardized path lies strictly below the standardized base.
bool isStrictlyBelow(const std::string& path, const std::string& base) {
    if (base == "/") return path.size() > 1 && path.front() == '/';
    return path.size() > base.size() + 1 && path.compare(0, base.size(), base) == 0 &&
           path[base.size()] == '/';
}

}  // namespace

SafeDeletionWalker::SafeDeletionWalker(std::vector<std::string> bases) : user_(::getuid()) {
    for (const auto& base : bases) {
        std::string standard;
        standardize(base, standard);
        bases_.push_back(std::move(standard));
    }
    if (bases_.empty()) bases_.emplace_back("/");
    // The longest first: a root is reached from the nearest base that holds it.
    std::stable_sort(bases_.begin(), bases_.end(),
                     [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

SafeDeletionWalker::~SafeDeletionWalker() { release(); }

void SafeDeletionWalker::closeLevelsFrom(std::vector<Level>& levels, std::size_t depth) {
    while (levels.size() > depth) {
        ::close(levels.back().fd);
        levels.pop_back();
    }
}

void SafeDeletionWalker::release() {
    closeLevelsFrom(levels_, 0);
    closeLevelsFrom(rootLevels_, 0);
    rootPath_.clear();
}

bool SafeDeletionWalker::openRoot(const std::string& root) {
    release();
    const auto base = std::find_if(bases_.begin(), bases_.end(),
                                   [&](const std::string& b) { return isStrictlyBelow(root, b); });
    if (base == bases_.end()) return false;
    // The base as it is configured, links and all; below it no link is followed.
    const int baseFd = ::open(base->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (baseFd < 0) return false;
    struct stat st {};
    if (::fstat(baseFd, &st) != 0) {
        ::close(baseFd);
        return false;
    }
    rootLevels_.push_back(
        {*base, baseFd, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)});
    std::size_t start = *base == "/" ? 1 : base->size() + 1;
    while (start < root.size()) {
        const std::size_t end = std::min(root.find('/', start), root.size());
        const std::string name = root.substr(start, end - start);
        const int fd = ::openat(rootLevels_.back().fd, name.c_str(), kFolderFlags);
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            if (fd >= 0) ::close(fd);
            release();
            return false;
        }
        rootLevels_.push_back(
            {name, fd, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)});
        start = end + 1;
    }
    rootPath_ = root;
    return true;
}

bool SafeDeletionWalker::rootStillHeld() const {
    struct stat st {};
    const Level& base = rootLevels_.front();
    if (::stat(base.name.c_str(), &st) != 0 || !sameIdentity(st, base.device, base.inode)) return false;
    for (std::size_t i = 1; i < rootLevels_.size(); ++i) {
        const Level& level = rootLevels_[i];
        if (::fstatat(rootLevels_[i - 1].fd, level.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !sameIdentity(st, level.device, level.inode))
            return false;
    }
    return true;
}

int SafeDeletionWalker::openParent(std::string_view root, std::string_view entry) {
    // The chain down to the root: kept while every level of it still answers its path, opened
    // afresh from the base otherwise.
    if (rootLevels_.empty() || root != rootPath_) {
        standardize(root, scratch_);
        if (rootLevels_.empty() || scratch_ != rootPath_ || !rootStillHeld()) {
            if (!openRoot(scratch_)) return -1;
        }
    } else if (!rootStillHeld()) {
        scratch_ = rootPath_;
        if (!openRoot(scratch_)) return -1;
    }
    standardize(entry, entry_);
    const std::size_t prefix = rootPath_ == "/" ? 1 : rootPath_.size() + 1;
    if (entry_.size() <= prefix || entry_.compare(0, rootPath_.size(), rootPath_) != 0 ||
        entry_[prefix - 1] != '/')
        return -1;

    // Each folder between the root and the entry: kept open from the last call while it is the
    // same folder under the same name, opened without following a link where it differs.
    const int rootFd = rootLevels_.back().fd;
    std::size_t depth = 0;
    std::size_t start = prefix;
    struct stat st {};
    while (true) {
        const std::size_t slash = entry_.find('/', start);
        const std::string_view part = std::string_view(entry_).substr(
            start, slash == std::string::npos ? std::string::npos : slash - start);
        if (CleanupPathPolicy::isProtectedName(part)) return -1;
        if (slash == std::string::npos) {
            name_ = entry_.c_str() + start;
            break;
        }
        const int parent = depth == 0 ? rootFd : levels_[depth - 1].fd;
        if (depth < levels_.size()) {
            const Level& held = levels_[depth];
            if (held.name != part || ::fstatat(parent, held.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
                !sameIdentity(st, held.device, held.inode))
                closeLevelsFrom(levels_, depth);
        }
        if (depth == levels_.size()) {
            std::string name(part);
            const int fd = ::openat(parent, name.c_str(), kFolderFlags);
            if (fd < 0) return -1;
            if (::fstat(fd, &st) != 0) {
                ::close(fd);
                return -1;
            }
            levels_.push_back({std::move(name), fd, static_cast<std::uint64_t>(st.st_dev),
                               static_cast<std::uint64_t>(st.st_ino)});
        }
        ++depth;
        start = slash + 1;
    }
    closeLevelsFrom(levels_, depth);
    return levels_.empty() ? rootFd : levels_.back().fd;
}

int SafeDeletionWalker::removableFileParent(std::string_view root, std::string_view file,
                                            const FileIdentity& expected) {
    const int parent = openParent(root, file);
    if (parent < 0) return -1;
    struct stat st {};
    if (::fstatat(parent, name_, &st, AT_SYMLINK_NOFOLLOW) != 0) return -1;
    if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_dev) != expected.device ||
        static_cast<std::uint64_t>(st.st_ino) != expected.inode || st.st_uid != user_ || st.st_nlink != 1 ||
        static_cast<std::int64_t>(st.st_mtim.tv_sec) != expected.modificationSeconds ||
        static_cast<std::int64_t>(st.st_mtim.tv_nsec) != expected.modificationNanoseconds)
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

bool SafeDeletionWalker::isGone(std::string_view root, std::string_view path) {
    const int parent = openParent(root, path);
    if (parent < 0) return false;
    struct stat st {};
    return ::fstatat(parent, name_, &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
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
