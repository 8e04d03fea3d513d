#pragma once

#include <pthread.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmo::cleanup {

// The one way the maintenance tools delete: files and empty folders strictly below an allowed root,
// through directory descriptors. The root is reached from the base it was registered below (the home
// folder, the temporary folder) one level at a time, and every level below it too, with
// openat(O_NOFOLLOW | O_DIRECTORY), so no symbolic link on the way is followed and a folder swapped
// for a link is refused; the entry itself is checked with fstatat right before unlinkat on its
// folder's descriptor. Entries inside a protected folder (CleanupPathPolicy) are never touched.
//
// The chain of open folders is kept from one call to the next, so the files of one folder cost a
// few checks and one unlink each. Before a held folder is used again, its name in the folder above
// must still show its device and inode (and the base's path the base): a folder moved away since,
// and a link put in its place, are noticed, and the chain is opened afresh from the base.
// Once a chain is used a second time, the walker watches its folders (inotify: moved or deleted) on
// local file systems; while no such notice has come since they were last checked, the checks of
// the chain are skipped, so that a file costs a stat and an unlink: a notice raises a signal on the
// walker's thread whose handler counts, and the notices are read only when the count moved. The
// watch of a folder left behind stays (a move of it only costs a look at the chain) until
// kStaleWatchLimit of them gather; then all watches go at once and the chain is watched afresh.
// One walker serves one thread.
class SafeDeletionWalker {
public:
    // What the scan recorded of a file.
    struct FileIdentity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t modificationSeconds = 0;
        std::int64_t modificationNanoseconds = 0;  // within the second

        static FileIdentity of(std::uint64_t device, std::uint64_t inode,
                               std::chrono::system_clock::time_point modified) {
            const auto since = modified.time_since_epoch();
            const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
            return {device, inode, seconds.count(),
                    std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count()};
        }
    };

    // What was recorded of a whole item (a folder with everything in it, or a file) to be removed.
    struct ItemIdentity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::uint32_t owner = 0;
    };

    enum class Outcome {
        removed,
        refused,  // not below the root, protected, a link on the way, changed, or not the user's own
        failed,   // passed every check, but the system refused the removal
    };

    // bases: the folders the roots were registered below. A root is reached from the longest base
    // it lies strictly below and is refused when it lies below none; without bases, from "/".
    explicit SafeDeletionWalker(std::vector<std::string> bases = {});
    ~SafeDeletionWalker();
    SafeDeletionWalker(const SafeDeletionWalker&) = delete;
    SafeDeletionWalker& operator=(const SafeDeletionWalker&) = delete;

    // Whether the file may be removed now: strictly below the root, unprotected, reached without
    // links, a regular file that still shows the recorded device, inode and modification time to
    // the nanosecond, belongs to the user and has exactly one link.
    bool isRemovableFile(std::string_view root, std::string_view file, const FileIdentity& expected);
    // Whether the folder is strictly below the root, unprotected, reached without links and a real
    // folder of the user. Says nothing of what it holds.
    bool isRemovableDirectory(std::string_view root, std::string_view directory);

    // Removes the file when it is removable (isRemovableFile).
    Outcome removeFile(std::string_view root, std::string_view file, const FileIdentity& expected);
    // Removes the folder when it is removable (isRemovableDirectory) and holds nothing, hidden
    // entries included.
    Outcome removeEmptyDirectory(std::string_view root, std::string_view directory);

    // Removes the item and everything below it when it lies strictly below the root, unprotected, is
    // reached without links, is no link itself, still shows the recorded device, inode and owner, and
    // belongs to the user. Below it support::removeTreeAt: no link followed, nothing on another mount
    // touched (which makes the removal fail). Failed when anything of the item is left.
    Outcome removeTree(std::string_view root, std::string_view item, const ItemIdentity& expected);

    // Closes the chain of open folders.
    void release();

    // The most watches it keeps on folders it has left; at this many it drops every watch at once.
    static constexpr std::size_t kStaleWatchLimit = 64;

    // Whether nothing at all (not even a link) is at the path strictly below the root: its folder
    // is reached without links and holds no entry of that name. False when that cannot be told.
    bool isGone(std::string_view root, std::string_view path);

private:
    // A held folder and the identity it had when it was opened.
    struct Level {
        std::string name;
        int fd = -1;
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        int watch = -1;  // its inotify watch, while the chain is watched
    };

    // Opens the chain from the base to the root (rootPath_ and the levels in rootLevels_); false
    // when the root lies below no base or a level cannot be opened without following a link.
    bool openRoot(const std::string& root);
    // Whether the held chain from the base to the root still answers its paths.
    bool rootStillHeld() const;
    // Whether the base's path still leads to the held base.
    bool baseStillHeld() const;
    // Opens (or keeps open) the folders from the root down to the one that holds the entry, and
    // leaves the entry's name in name_. The folder's descriptor, or -1 when the entry is not
    // strictly below the root, lies in a protected folder or cannot be reached without a link.
    int openParent(std::string_view root, std::string_view entry);
    // The descriptor of the removable file's (folder's) parent, with its name in name_; -1 when it
    // is not removable.
    int removableFileParent(std::string_view root, std::string_view file, const FileIdentity& expected);
    int removableDirectoryParent(std::string_view root, std::string_view directory);
    void closeLevelsFrom(std::vector<Level>& levels, std::size_t depth);
    // Puts a watch on every held folder (and on the folders that lead to the base); false, and
    // watching given up for good, when one cannot be watched. The chain must be checked afterwards.
    bool watchChain();
    // Whether a folder of the watched chain may have moved since the last look.
    bool changesPending();
    // Has the kernel signal the calling thread when a notice arrives; false, and every look reads
    // the notices, where that cannot be arranged.
    bool signalNoticesHere();
    int addWatch(int fd);
    // Closes the inotify instance, and with it every watch; the chain is watched afresh on its
    // next use.
    void dropWatches();
    void stopWatching();

    int notify_ = -1;                  // the inotify instance, once a chain is watched
    bool watchingImpossible_ = false;  // inotify or a watch was refused: every call checks the chain
    bool watched_ = false;             // every held folder carries a watch placed before its last check
    bool signalled_ = false;           // notices raise a signal on signalThread_
    pthread_t signalThread_{};
    std::uint64_t signalsSeen_ = 0;    // the count of notice signals at the last read of the notices
    bool baseHasLink_ = false;         // the base's path holds a link: it is checked on every call
    std::vector<int> baseWatches_;     // the folders from "/" down to the base's parent
    std::size_t staleWatches_ = 0;     // watches still on folders the chain has left

    std::vector<std::string> bases_;  // standardized, longest first
    std::string rootPath_;            // the root the chain starts at, standardized
    std::vector<Level> rootLevels_;   // the base (named by its path), then each folder down to the root
    std::vector<Level> levels_;       // below the root, down to the entry's folder
    std::string scratch_;             // a root being compared, standardized
    std::string entry_;               // the entry being worked on, standardized
    const char* name_ = nullptr;      // its last component, inside entry_
    std::size_t parentLength_ = 0;    // the length of entry_'s folder while levels_ still ends in it, else 0
    unsigned user_;                   // the real user id, read once
};

}  // namespace velmo::cleanup
