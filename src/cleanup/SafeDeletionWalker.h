#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmo::cleanup {

// The one way the maintenance tools delete: files and empty folders strictly below an allowed root,
// through directory descriptors. The root is opened without following a final link and every level
// below it with openat(O_NOFOLLOW | O_DIRECTORY), so no symbolic link on the way is followed and a
// folder swapped for a link is refused; the entry itself is checked with fstatat right before
// unlinkat on its folder's descriptor. Entries inside a protected folder (CleanupPathPolicy) are
// never touched.
//
// The chain of open folders is kept from one call to the next, so the files of one folder cost one
// check and one unlink each. A folder of the chain that is moved meanwhile is still the very folder
// that was reached without links; what is deleted in it must still match its recorded identity.
// One walker serves one thread.
class SafeDeletionWalker {
public:
    // What the scan recorded of a file.
    struct FileIdentity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t modificationSeconds = 0;
    };

    enum class Outcome {
        removed,
        refused,  // not below the root, protected, a link on the way, changed, or not the user's own
        failed,   // passed every check, but the system refused the removal
    };

    SafeDeletionWalker();
    ~SafeDeletionWalker();
    SafeDeletionWalker(const SafeDeletionWalker&) = delete;
    SafeDeletionWalker& operator=(const SafeDeletionWalker&) = delete;

    // Whether the file may be removed now: strictly below the root, unprotected, reached without
    // links, a regular file that still shows the recorded device, inode and modification second,
    // belongs to the user and has exactly one link.
    bool isRemovableFile(std::string_view root, std::string_view file, const FileIdentity& expected);
    // Whether the folder is strictly below the root, unprotected, reached without links and a real
    // folder of the user. Says nothing of what it holds.
    bool isRemovableDirectory(std::string_view root, std::string_view directory);

    // Removes the file when it is removable (isRemovableFile).
    Outcome removeFile(std::string_view root, std::string_view file, const FileIdentity& expected);
    // Removes the folder when it is removable (isRemovableDirectory) and holds nothing, hidden
    // entries included.
    Outcome removeEmptyDirectory(std::string_view root, std::string_view directory);

    // Closes the chain of open folders.
    void release();

private:
    // Opens (or keeps open) the folders from the root down to the one that holds the entry, and
    // leaves the entry's name in name_. The folder's descriptor, or -1 when the entry is not
    // strictly below the root, lies in a protected folder or cannot be reached without a link.
    int openParent(std::string_view root, std::string_view entry);
    // The descriptor of the removable file's (folder's) parent, with its name in name_; -1 when it
    // is not removable.
    int removableFileParent(std::string_view root, std::string_view file, const FileIdentity& expected);
    int removableDirectoryParent(std::string_view root, std::string_view directory);

    std::string rootPath_;  // the root the chain starts at, standardized
    int rootFd_ = -1;
    std::vector<std::pair<std::string, int>> levels_;
    std::string entry_;           // the entry being worked on, standardized
    const char* name_ = nullptr;  // its last component, inside entry_
    unsigned user_;               // the real user id, read once
};

}  // namespace velmo::cleanup
