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

std::string standardized(const std::filesystem::path& path) {
    const std::string& text = path.native();
    return isPlain(text) ? text : support::standardizedPath(path).string();
}

bool isProtectedName(std::string_view name) {
    const auto& names = CleanupPathPolicy::protectedNames;
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool isEmptyFolder(int parent, const std::string& name) {
    const int fd = ::openat(parent, name.c_str(), kFolderFlags);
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

bool SafeDeletionWalker::locate(const std::filesystem::path& root, const std::filesystem::path& entry,
                                Target& target) {
    target.root = standardized(root);
    const std::string path = standardized(entry);
    const std::string prefix = target.root == "/" ? "/" : target.root + "/";
    if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0) return false;
    target.folders.clear();
    std::size_t start = prefix.size();
    while (true) {
        const std::size_t slash = path.find('/', start);
        std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (isProtectedName(part)) return false;
        if (slash == std::string::npos) {
            target.name = std::move(part);
            return true;
        }
        target.folders.push_back(std::move(part));
        start = slash + 1;
    }
}

int SafeDeletionWalker::openParent(const Target& target) {
    if (rootFd_ < 0 || rootPath_ != target.root) {
        release();
        rootFd_ = ::open(target.root.c_str(), kFolderFlags);
        if (rootFd_ < 0) return -1;
        rootPath_ = target.root;
    }
    std::size_t common = 0;
    while (common < levels_.size() && common < target.folders.size() &&
           levels_[common].first == target.folders[common])
        ++common;
    while (levels_.size() > common) {
        ::close(levels_.back().second);
        levels_.pop_back();
    }
    for (std::size_t i = common; i < target.folders.size(); ++i) {
        const int parent = levels_.empty() ? rootFd_ : levels_.back().second;
        const int fd = ::openat(parent, target.folders[i].c_str(), kFolderFlags);
        if (fd < 0) return -1;
        levels_.emplace_back(target.folders[i], fd);
    }
    return levels_.empty() ? rootFd_ : levels_.back().second;
}

SafeDeletionWalker::Outcome SafeDeletionWalker::removeFile(const std::filesystem::path& root,
                                                           const std::filesystem::path& file,
                                                           const FileIdentity& expected) {
    Target target;
    if (!locate(root, file, target)) return Outcome::refused;
    const int parent = openParent(target);
    if (parent < 0) return Outcome::refused;
    struct stat st {};
    if (::fstatat(parent, target.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Outcome::refused;
    if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_dev) != expected.device ||
        static_cast<std::uint64_t>(st.st_ino) != expected.inode || st.st_uid != user_ || st.st_nlink != 1 ||
        static_cast<std::int64_t>(st.st_mtim.tv_sec) != expected.modificationSeconds)
        return Outcome::refused;
    return ::unlinkat(parent, target.name.c_str(), 0) == 0 ? Outcome::removed : Outcome::failed;
}

SafeDeletionWalker::Outcome SafeDeletionWalker::removeEmptyDirectory(const std::filesystem::path& root,
                                                                     const std::filesystem::path& directory) {
    Target target;
    if (!locate(root, directory, target)) return Outcome::refused;
    const int parent = openParent(target);
    if (parent < 0) return Outcome::refused;
    struct stat st {};
    if (::fstatat(parent, target.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Outcome::refused;
    if (!S_ISDIR(st.st_mode) || st.st_uid != user_) return Outcome::refused;
    if (!isEmptyFolder(parent, target.name)) return Outcome::refused;
    return ::unlinkat(parent, target.name.c_str(), AT_REMOVEDIR) == 0 ? Outcome::removed : Outcome::failed;
}

}  // namespace velmo::cleanup
