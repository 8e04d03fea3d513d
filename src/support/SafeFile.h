#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <sys/types.h>

namespace velmo::support {

// Creates the folder and any missing parents with mode 0700 and gives the folder itself mode 0700
// when it already existed and belongs to the user.
std::error_code ensureOwnerOnlyDirectory(const std::filesystem::path& folder);

// Replaces the file atomically: a temporary file beside it (mode `mode`, owner-only by default) is
// written, flushed to disk and renamed over the target, so readers see the old or the new content
// and never a part. The folder is created owner-only when missing.
std::error_code writeFileAtomically(const std::filesystem::path& file, std::string_view contents,
                                    mode_t mode = 0600);

// Reads a whole regular file of at most maxBytes; nothing when it is missing, not a regular file,
// larger than the limit or unreadable.
std::optional<std::string> readFile(const std::filesystem::path& file,
                                    std::size_t maxBytes = 64 * 1024 * 1024);

}  // namespace velmo::support
