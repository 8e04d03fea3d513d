#pragma once

#include <string>
#include <system_error>

namespace velmo {

// Tells the folders that the updater made for its work (and may remove after a crash) from folders
// of the same name that are not its own: each of its folders holds a mark, written by the updater
// alone when it made the folder, that names the folder's device and inode. A copy of the folder, or a
// folder that only took the name, carries no mark of its own.
namespace work_folder_mark {

inline constexpr const char* kFileName = ".velmo-work-folder";

// Writes the mark into the open folder, which the caller has just made.
std::error_code write(int folderFd);

// Whether the entry `name` of the open folder is a folder of this user that holds its own mark
// (a regular file of this user, no link followed).
bool isMarked(int parentFd, const std::string& name);

}  // namespace work_folder_mark

}  // namespace velmo
