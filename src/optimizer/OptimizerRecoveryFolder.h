#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/Locations.h"

namespace velmo::optimizer {

// Where the optimizer puts files that it takes out of use: one owner-only sub-folder per category
// ("Preferences", "SharedFileLists"), each file under a name that cannot collide. Files are moved,
// never deleted, and nothing here restores, lists or prunes them.
class OptimizerRecoveryFolder {
public:
    // What tells a file's content apart from an earlier one: a file replaced, rewritten or touched
    // has another identity.
    struct FileIdentity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t size = 0;
        std::int64_t modificationSeconds = 0;
        std::int64_t modificationNanoseconds = 0;

        static FileIdentity of(const struct stat& st);
        bool operator==(const FileIdentity&) const = default;
    };

    using Clock = std::function<std::chrono::system_clock::time_point()>;
    using IdentifierSource = std::function<std::string()>;

    // root is the recovery folder; files are taken only from below home and must belong to userID.
    OptimizerRecoveryFolder(std::filesystem::path home, std::filesystem::path root, uid_t userID,
                            Clock clock = {}, IdentifierSource identifiers = {});

    // "Velmo/Recovery" in the program's support folder.
    static std::filesystem::path defaultRoot(const platform::Locations& locations);

    // Moves the file into the category's folder and tells where it now is. Nothing, with the file
    // left where it is, when it does not lie below the home folder, lies in ".ssh" or ".gnupg", is not
    // a regular file of the user with exactly one hard link, the folder cannot be made, the name is
    // taken or the move fails (a move to another file system is refused). With an expected identity,
    // also when the file is no longer the one that was read.
    std::optional<std::filesystem::path> moveToRecovery(
        const std::filesystem::path& file, const std::string& category,
        const std::optional<FileIdentity>& expected = std::nullopt) const;

    // "<UTC time with '-' for ':'>-<UUID>-<former name>", e.g.
    // "2026-12-15T06-18-47Z-0F2E…-com.example.tool.plist".
    static std::string recoveryName(std::chrono::system_clock::time_point when, const std::string& identifier,
                                    const std::string& formerName);
    // A new random UUID in its upper-case 36-character form.
    static std::string randomUuid();

private:
    std::filesystem::path home_;
    std::filesystem::path root_;
    uid_t userID_;
    Clock clock_;
    IdentifierSource identifiers_;
};

}  // namespace velmo::optimizer
