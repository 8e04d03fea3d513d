#pragma once

#include "cleanup/CleanupModels.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace velmo::cleanup {

// The rules every clean-up removal passes: strictly inside the folder it was allowed under, no
// symbolic link on the way, outside protected folders, and still the very file the scan recorded.
// The removal rules are SafeDeletionWalker's own, asked here of one path. Stateless; every check
// queries the file system afresh (never following a final link) and answers false, never an error.
struct CleanupPathPolicy {
    struct FileIdentity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::uint32_t owner = 0;
        std::uint16_t linkCount = 0;  // stops at 65535
        std::int64_t modificationSeconds = 0;

        bool operator==(const FileIdentity&) const = default;
    };

    // Component names that are never cleaned below (exact, case-sensitive).
    static constexpr std::array<std::string_view, 7> protectedNames = {
        ".git", ".ssh", ".gnupg", ".aws", ".config", "Documents", "Desktop"};

    // Whether the name is one of them.
    static bool isProtectedName(std::string_view name);
    // Whether one of the url's components past the base's depth is a protected name. Does not itself
    // test that the url lies below the base.
    static bool isProtected(const std::filesystem::path& url, const std::filesystem::path& base);
    static bool hasNoSymbolicLink(const std::filesystem::path& base, const std::filesystem::path& target);
    // A catalog location: strictly below its base, reached without links, a real directory.
    static bool isSafeRoot(const std::filesystem::path& root, const std::filesystem::path& base);
    // An empty directory the clean run may remove: also unprotected and the user's own.
    static bool isSafeDirectory(const std::filesystem::path& directory, const std::filesystem::path& root);
    // The identity of the path as given (not standardized), or nothing when lstat fails.
    static std::optional<FileIdentity> metadata(const std::filesystem::path& url);
    // Whether the file may be removed now: strictly below its allowed root, unprotected, reached
    // without links, same device, inode and modification time (to the nanosecond) as recorded, the user's
    // own, one hard link, a regular file.
    static bool isSafeRegularFile(const CleanupFile& file);
};

}  // namespace velmo::cleanup
