/*
 * Takes a file out of use by renaming it into a folder per category, under a name made of time,
 * identifier and former name. moveToRecovery() checks category, path and file status first, makes
 * the folder only for a file that passed, and compares the identity last. Clock and identifier
 * source can be replaced, which lets a caller fix the resulting name.
 */
#include "optimizer/OptimizerRecoveryFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "support/PathChecks.h"
#include "support/SafeFile.h"
#include "support/Uuid.h"

namespace velmo::optimizer {

namespace fs = std::filesystem;

OptimizerRecoveryFolder::OptimizerRecoveryFolder(fs::path home, fs::path root, uid_t userID, Clock clock,
                                                 IdentifierSource identifiers)
    : home_(std::move(home)),
      root_(std::move(root)),
      userID_(userID),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::system_clock::now(); })),
      identifiers_(identifiers ? std::move(identifiers) : IdentifierSource(&randomUuid)) {}

fs::path OptimizerRecoveryFolder::defaultRoot(const platform::Locations& locations) {
    return locations.applicationSupport() / "Velmo" / "Recovery";
}

std::string OptimizerRecoveryFolder::recoveryName(std::chrono::system_clock::time_point when,
                                                  const std::string& identifier,
                                                  const std::string& formerName) {
    // The stamp holds whole seconds, so files of the same name moved within one second differ only
    // by their identifier.
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    // A stamp such as 1970-01-01T00-00-00Z takes 20 characters and the closing NUL, which fits in
    // 32.
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H-%M-%SZ", &utc);
    return std::string(stamp) + "-" + identifier + "-" + formerName;
}

std::string OptimizerRecoveryFolder::randomUuid() { return support::Uuid::random().text(); }

OptimizerRecoveryFolder::FileIdentity OptimizerRecoveryFolder::FileIdentity::of(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
            static_cast<std::int64_t>(st.st_size), static_cast<std::int64_t>(st.st_mtim.tv_sec),
            static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
}

std::optional<fs::path> OptimizerRecoveryFolder::moveToRecovery(
    const fs::path& file, const std::string& category, const std::optional<FileIdentity>& expected) const {
    // The category becomes one path component below root_; ".." or a slash would lead to another
    // folder.
    if (category.empty() || category == "." || category == ".." || category.find('/') != std::string::npos)
        return std::nullopt;
    const std::string home = support::standardizedPath(home_).string();
    const std::string source = support::standardizedPath(file).string();
    // The added slash keeps a home of "/home/u" from matching "/home/u2/x". A home of "/" already
    // ends in one, and "//" would match no ordinary path.
    if (!source.starts_with(home == "/" ? home : home + "/")) return std::nullopt;
    if (source.find("/.ssh/") != std::string::npos || source.find("/.gnupg/") != std::string::npos)
        return std::nullopt;
    // lstat looks at the entry itself, so a symbolic link fails the regular-file test instead of
    // passing for its target.
    struct stat st {};
    if (::lstat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != userID_ || st.st_nlink != 1)
        return std::nullopt;

    const fs::path folder = root_ / category;
    // A value returned here means failure, hence the test without a negation.
    if (support::ensureOwnerOnlyDirectory(folder)) return std::nullopt;
    const fs::path target =
        folder / recoveryName(clock_(), identifiers_(), fs::path(source).filename().string());
    // Only ENOENT proves the name free; another error leaves that unknown and counts as taken.
    struct stat existing {};
    if (::lstat(target.c_str(), &existing) == 0 || errno != ENOENT) return std::nullopt;

    // Right before the move: still the file that was read.
    if (expected && (::lstat(source.c_str(), &st) != 0 || FileIdentity::of(st) != *expected))
        return std::nullopt;

    // Never over an existing name, also when one appears between the check and the move.
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return target;
    // These two errors mean that the flag or the call is not supported, so the link below is
    // tried; others, such as EEXIST, end the move.
    if (errno != EINVAL && errno != ENOSYS) return std::nullopt;  // EXDEV among them: no copy to another disk
    // A file system without the no-replace rename: a new link fails on a taken name.
    if (::link(source.c_str(), target.c_str()) != 0) return std::nullopt;
    // The file has both names at this point. If the old one cannot be removed, the new one is
    // taken back, so that a failed move leaves the file under its old name.
    if (::unlink(source.c_str()) != 0) {
        ::unlink(target.c_str());
        return std::nullopt;
    }
    return target;
}

}  // namespace velmo::optimizer
