#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileLocks.h"
#include "platform/ImageCodec.h"
#include "shared/DeadlineClock.h"
#include "shared/FileOperationErrors.h"

namespace velmo {

// The file operations behind the Finder actions that make or change files: a folder's tree as text,
// new empty and template documents, locking, and copies of images without their metadata. New items
// are created exclusively: a name taken meanwhile moves on to the next number, nothing is replaced.
// Failures of the operations themselves go to the errors given; file-system errors pass through as
// std::filesystem::filesystem_error.
class FinderFileOperations {
public:
    static constexpr std::size_t treeEntryLimit = 5'000;
    static constexpr std::chrono::seconds treeTimeLimit{20};
    // Each level being listed holds an open folder: deeper items are left out of a tree.
    static constexpr std::size_t treeDepthLimit = 100;

    // Which state a lock toggle moves to.
    enum class LockRule {
        firstItemDecides,     // the opposite of the first item's state
        lockUnlessAllLocked,  // unlock only when every item reads locked
    };

    // The errors must outlive the operations. Templates are looked up in the resource folder.
    FinderFileOperations(const FileOperationErrors& errors,
                         std::optional<std::filesystem::path> resourceFolder,
                         DeadlineClock clock = steadyDeadlineClock());

    // The folder's name and "/", then one line per item below it in the order the folder lists them:
    // hidden items too, links never followed, an unreadable folder listed but not entered, packages
    // listed but not entered. Ends with a truncation line after 20 seconds or 5,000 entries; items
    // more than 100 levels deep are left out, and a line at the end says so.
    std::string folderTree(const std::filesystem::path& root) const;
    // A new empty "Untitled.<ext>", or "Untitled 2.<ext>" and so on when taken.
    std::filesystem::path createTextFile(const std::filesystem::path& folder,
                                         std::string_view extension) const;
    // A copy of the template "<name>.<ext>", named as a new text file is.
    std::filesystem::path createOfficeDocument(const std::filesystem::path& folder,
                                               std::string_view templateName,
                                               std::string_view extension) const;
    // Sets every item's locked flag to the state the rule chooses and returns it (true: locked). When
    // one cannot be set, those changed before it are set back and its error is thrown.
    bool toggleLock(const std::vector<std::filesystem::path>& items, platform::FileLocks& locks,
                    LockRule rule = LockRule::firstItemDecides) const;
    // "meta-removed-<name>" beside the image (numbered "-2", "-3"… before the extension when taken):
    // the one image re-encoded with only orientation, density, colour model and profile kept, and
    // verified by reading it back.
    std::filesystem::path removeImageMetadata(const std::filesystem::path& image,
                                              const platform::ImageCodec& codec) const;

    // Whether an item is a package, shown as one item in a tree.
    static bool isPackageName(std::string_view name);

private:
    const FileOperationErrors& errors_;
    std::optional<std::filesystem::path> resourceFolder_;
    DeadlineClock clock_;
};

}  // namespace velmo
