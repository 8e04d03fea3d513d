#pragma once

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace velmo::support {

// Folders nested deeper than this below the removed one are refused (each level holds one
// descriptor while it is emptied).
inline constexpr int kRemoveTreeMaximumDepth = 512;

// Removes the entry `name` of the open folder `parentFd` and, when it is a folder, everything in it.
// No symbolic link is followed anywhere: every folder is opened relative to its parent with
// openat(O_NOFOLLOW | O_DIRECTORY), emptied through that descriptor and removed only while it is
// still the folder that was opened (same device and inode); links, files and everything else are
// unlinked as they are. A folder on another mount than parentFd (another device, or a folder bound in
// place) is left as it is, with what it shows, and fails the removal (cross_device_link). A missing
// entry is no error. Goes on after a failure and answers the first.
std::error_code removeTreeAt(int parentFd, const std::string& name);

// Adds the names in the open folder to `names`, "." and ".." left out, in the order read.
std::error_code listNames(int folderFd, std::vector<std::string>& names);

// removeTreeAt for a path: its parent folder is opened as the path says and its last component
// removed.
std::error_code removeTree(const std::filesystem::path& path);

}  // namespace velmo::support
