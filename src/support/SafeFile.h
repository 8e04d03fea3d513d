#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>
#include <sys/types.h>

namespace velmo::support {

// Creates the folder and any missing parents with mode 0700. A folder that exists already, or a link
// to one, is used as it is: its mode is never changed. Fails with not_a_directory when the place holds
// something else.
std::error_code ensureOwnerOnlyDirectory(const std::filesystem::path& folder);

// Replaces the file atomically: a temporary file beside it (mode `mode`, owner-only by default) is
// written, flushed to disk and renamed over the target, so readers see the old or the new content
// and never a part. Links in the folder's path are followed; a link in the file's own place is
// replaced. The folder is created owner-only when missing.
std::error_code writeFileAtomically(const std::filesystem::path& file, std::string_view contents,
                                    mode_t mode = 0600);

// Writes all of the bytes, going on after short writes and interruptions.
std::error_code writeAll(int fd, std::string_view contents);

// Reads until the end, but at most maxBytes + 1 bytes, so that a result longer than maxBytes tells
// "too large" from a read error (nothing).
std::optional<std::string> readAll(int fd, std::size_t maxBytes);

// Reads a whole regular file of at most maxBytes; nothing when it is missing, not a regular file,
// larger than the limit or unreadable.
std::optional<std::string> readFile(const std::filesystem::path& file,
                                    std::size_t maxBytes = 64 * 1024 * 1024);

// readFile for the relative path below the open folder, given as its components: no symbolic link is
// followed on the way, nor at the file.
std::optional<std::string> readFileAt(int rootFd, const std::vector<std::string>& path, std::size_t maxBytes);

// Renames the file, within its folder, to `name` (or `name-2`, `name-3`… when that is taken), never over
// an existing file, and makes it owner-only when it is the user's. The new path, or nothing when the
// file could not be moved.
std::optional<std::filesystem::path> moveAside(const std::filesystem::path& file, const std::string& name);

}  // namespace velmo::support
