#include "cleanup/SafeDeletionWalker.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <pthread.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <string_view>

#include "cleanup/CleanupPathPolicy.h"
#include "support/PathChecks.h"
#include "support/RemoveTree.h"

namespace velmo::cleanup {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// A watched folder that moves or goes away; nothing that happens inside it.
constexpr std::uint32_t kWatchMask = IN_MOVE_SELF | IN_DELETE_SELF | IN_ONLYDIR;

// File systems on which every change passes through this kernel, so that inotify sees every move.
// Network and FUSE file systems change behind its back and are checked by looking, every time.
bool isLocal(const struct statfs& fs) {
    switch (static_cast<std::uint32_t>(fs.f_type)) {
        case EXT4_SUPER_MAGIC:
        case BTRFS_SUPER_MAGIC:
        case XFS_SUPER_MAGIC:
        case F2FS_SUPER_MAGIC:
        case TMPFS_MAGIC:
            return true;
        default:
            return false;
    }
}

// The kernel raises this signal on the walker's thread whenever a notice is queued on a watched
// chain (O_ASYNC on the inotify descriptor). Its handler only counts, so that while the count stands
// still a file costs no read of the notices: on this kind of machine a system call is a good part of
// a file's removal. SIGURG is ignored by default, so a stray one harms nothing.
constexpr int kNoticeSignal = SIGURG;
std::atomic<std::uint64_t> noticeSignals{0};
static_assert(std::atomic<std::uint64_t>::is_always_lock_free, "counted from a signal handler");

void countNotice(int) { noticeSignals.fetch_add(1, std::memory_order_relaxed); }

// Whether the counting handler is in place; it is put there once, and never over another's handler.
bool noticeHandlerInstalled() {
    static const bool installed = [] {
        struct sigaction current {};
        if (::sigaction(kNoticeSignal, nullptr, &current) != 0) return false;
        if ((current.sa_flags & SA_SIGINFO) != 0 ||
            (current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN))
            return false;
        struct sigaction action {};
        action.sa_handler = countNotice;
        ::sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        return ::sigaction(kNoticeSignal, &action, nullptr) == 0;
    }();
    return installed;
}

// "/proc/self/fd/N": the folder the descriptor holds, for calls that take a path.
struct DescriptorPath {
    explicit DescriptorPath(int fd) { std::snprintf(text, sizeof text, "/proc/self/fd/%d", fd); }
    char text[32];
};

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

SafeDeletionWalker::~SafeDeletionWalker() {
    release();
    if (notify_ >= 0) ::close(notify_);
}

void SafeDeletionWalker::closeLevelsFrom(std::vector<Level>& levels, std::size_t depth) {
    if (levels.size() > depth) parentLength_ = 0;
    while (levels.size() > depth) {
        // The watch stays until the instance is renewed (openParent): removing watches one by one
        // costs far more than the file deletions around them.
        if (levels.back().watch >= 0) ++staleWatches_;
        ::close(levels.back().fd);
        levels.pop_back();
    }
}

void SafeDeletionWalker::release() {
    closeLevelsFrom(levels_, 0);
    closeLevelsFrom(rootLevels_, 0);
    dropWatches();
    baseHasLink_ = false;
    rootPath_.clear();
}

int SafeDeletionWalker::addWatch(int fd) {
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0 || !isLocal(fs)) return -1;
    return ::inotify_add_watch(notify_, DescriptorPath(fd).text, kWatchMask);
}

void SafeDeletionWalker::dropWatches() {
    // Closing the instance drops every watch at once, and queues no notice.
    if (notify_ >= 0) ::close(notify_);
    notify_ = -1;
    for (auto* levels : {&rootLevels_, &levels_})
        for (Level& level : *levels) level.watch = -1;
    baseWatches_.clear();
    staleWatches_ = 0;
    watched_ = false;
    signalled_ = false;
}

void SafeDeletionWalker::stopWatching() {
    dropWatches();
    watchingImpossible_ = true;
}

bool SafeDeletionWalker::watchChain() {
    if (notify_ < 0) {
        notify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (notify_ < 0) {
            watchingImpossible_ = true;
            return false;
        }
        // Before the first watch, so that no notice comes unsignalled.
        signalNoticesHere();
    }
    for (auto* levels : {&rootLevels_, &levels_}) {
        for (Level& level : *levels) {
            if (level.watch < 0) level.watch = addWatch(level.fd);
            if (level.watch < 0) {
                stopWatching();
                return false;
            }
        }
    }
    // The base is named by its path. Where that path holds no link, watching the folders above it
    // covers every way it could come to lead elsewhere; otherwise it is looked up on every call.
    const Level& base = rootLevels_.front();
    baseHasLink_ = true;
    char held[PATH_MAX];
    const ssize_t length = ::readlink(DescriptorPath(base.fd).text, held, sizeof held);
    if (length > 0 && static_cast<std::size_t>(length) < sizeof held &&
        std::string_view(held, static_cast<std::size_t>(length)) == base.name) {
        baseHasLink_ = false;
        std::string above;
        for (std::size_t i = 0; i < base.name.size() && base.name.size() > 1; ++i) {
            if (base.name[i] != '/') continue;
            above.assign(base.name, 0, i == 0 ? 1 : i);
            struct statfs fs {};
            const int watch = ::statfs(above.c_str(), &fs) == 0 && isLocal(fs)
                                  ? ::inotify_add_watch(notify_, above.c_str(), kWatchMask | IN_DONT_FOLLOW)
                                  : -1;
            if (watch < 0) {
                baseHasLink_ = true;
                break;
            }
            baseWatches_.push_back(watch);
        }
    }
    watched_ = true;
    return true;
}

bool SafeDeletionWalker::signalNoticesHere() {
    signalled_ = false;
    if (!noticeHandlerInstalled()) return false;
    sigset_t blocked;
    if (::pthread_sigmask(SIG_BLOCK, nullptr, &blocked) != 0 || ::sigismember(&blocked, kNoticeSignal) != 0)
        return false;
    const struct f_owner_ex owner { F_OWNER_TID, ::gettid() };
    const int flags = ::fcntl(notify_, F_GETFL);
    if (flags < 0 || ::fcntl(notify_, F_SETSIG, kNoticeSignal) != 0 ||
        ::fcntl(notify_, F_SETOWN_EX, &owner) != 0 || ::fcntl(notify_, F_SETFL, flags | O_ASYNC) != 0)
        return false;
    signalThread_ = ::pthread_self();
    signalsSeen_ = noticeSignals.load(std::memory_order_relaxed);
    signalled_ = true;
    return true;
}

bool SafeDeletionWalker::changesPending() {
    if (signalled_ && ::pthread_equal(::pthread_self(), signalThread_)) {
        // Nothing was queued since the count was last taken; whatever comes after it raises the
        // count again before the next call.
        const std::uint64_t count = noticeSignals.load(std::memory_order_relaxed);
        if (count == signalsSeen_) return false;
        signalsSeen_ = count;
    } else if (signalled_) {
        // Another thread carries on with the walker: the signal follows it, and this call reads.
        signalNoticesHere();
    }
    alignas(struct inotify_event) char buffer[4096];
    bool pending = false;
    while (true) {
        const ssize_t got = ::read(notify_, buffer, sizeof buffer);
        if (got > 0) {
            // Whatever it says, the chain is looked at again (also when the notice comes from a
            // folder left already: a stale watch).
            pending = true;
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && errno == EAGAIN) return pending;
        stopWatching();
        return true;
    }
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

bool SafeDeletionWalker::baseStillHeld() const {
    struct stat st {};
    const Level& base = rootLevels_.front();
    return ::stat(base.name.c_str(), &st) == 0 && sameIdentity(st, base.device, base.inode);
}

bool SafeDeletionWalker::rootStillHeld() const {
    struct stat st {};
    if (!baseStillHeld()) return false;
    for (std::size_t i = 1; i < rootLevels_.size(); ++i) {
        const Level& level = rootLevels_[i];
        if (::fstatat(rootLevels_[i - 1].fd, level.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !sameIdentity(st, level.device, level.inode))
            return false;
    }
    return true;
}

int SafeDeletionWalker::openParent(std::string_view root, std::string_view entry) {
    // Watches of folders left behind are dropped together, with the instance, now and then; the
    // chain is then watched afresh and looked at in full.
    if (staleWatches_ >= kStaleWatchLimit) dropWatches();
    // The chain down to the root: kept while every level of it still answers its path, opened
    // afresh from the base otherwise. While its watches have seen nothing, it has not changed
    // since it was last looked at (after the watches were placed).
    const bool sameText = !rootLevels_.empty() && root == rootPath_;
    if (!sameText) standardize(root, scratch_);
    bool chainHeld = sameText || (!rootLevels_.empty() && scratch_ == rootPath_);
    bool quiet = false;
    if (chainHeld) {
        if (watched_)
            quiet = !changesPending();
        else if (!watchingImpossible_)
            watchChain();
        chainHeld = quiet ? !baseHasLink_ || baseStillHeld() : rootStillHeld();
    }
    if (!chainHeld) {
        if (sameText) scratch_ = rootPath_;  // openRoot starts by letting go of rootPath_
        if (!openRoot(scratch_)) return -1;
    }
    // The next file of the folder the last entry lay in: while nothing moved, that folder and every
    // folder above it passed every check already, so only the new name is looked at.
    if (quiet && parentLength_ > 0 && entry.size() > parentLength_ + 1 && entry[parentLength_] == '/' &&
        entry.compare(0, parentLength_, entry_, 0, parentLength_) == 0) {
        const std::string_view name = entry.substr(parentLength_ + 1);
        if (name.find('/') == std::string_view::npos && name != "." && name != ".." &&
            !CleanupPathPolicy::isProtectedName(name)) {
            entry_.replace(parentLength_ + 1, std::string::npos, name);
            name_ = entry_.c_str() + parentLength_ + 1;
            return levels_.empty() ? rootLevels_.back().fd : levels_.back().fd;
        }
    }
    parentLength_ = 0;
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
            if (held.name != part ||
                (!quiet && (::fstatat(parent, held.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
                            !sameIdentity(st, held.device, held.inode))))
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
            if (watched_) {
                // Watched first, then looked at: a move right after the opening is not missed.
                Level& level = levels_.back();
                level.watch = addWatch(fd);
                if (level.watch < 0) {
                    stopWatching();
                } else if (::fstatat(parent, level.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
                           !sameIdentity(st, level.device, level.inode)) {
                    closeLevelsFrom(levels_, depth);
                    return -1;
                }
            }
        }
        ++depth;
        start = slash + 1;
    }
    closeLevelsFrom(levels_, depth);
    parentLength_ = static_cast<std::size_t>(name_ - entry_.c_str()) - 1;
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
    if (parent < 0) return Outcome::refused;
    // The removal itself refuses a folder that holds anything, hidden entries included, and cannot
    // race with a file put there after a look.
    if (::unlinkat(parent, name_, AT_REMOVEDIR) == 0) return Outcome::removed;
    return errno == ENOTEMPTY || errno == EEXIST ? Outcome::refused : Outcome::failed;
}

SafeDeletionWalker::Outcome SafeDeletionWalker::removeTree(std::string_view root, std::string_view item,
                                                           const ItemIdentity& expected) {
    const int parent = openParent(root, item);
    if (parent < 0) return Outcome::refused;
    struct stat st {};
    if (::fstatat(parent, name_, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode) ||
        !sameIdentity(st, expected.device, expected.inode) || st.st_uid != expected.owner || st.st_uid != user_)
        return Outcome::refused;
    if (support::removeTreeAt(parent, name_)) return Outcome::failed;
    // Whatever the removal reported, something left in its place is no success.
    return ::fstatat(parent, name_, &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT ? Outcome::removed
                                                                                     : Outcome::failed;
}

}  // namespace velmo::cleanup
