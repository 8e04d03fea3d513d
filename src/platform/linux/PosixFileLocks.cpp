/*
 * Expresses a file's lock through its write permission bits, read with stat() and changed with
 * chmod(). Nothing is cached: each operation starts from the mode on disk, and a failing system
 * call is thrown as a filesystem_error that carries the path and errno.
 */
#include "platform/linux/PosixFileLocks.h"

#include <sys/stat.h>

#include <cerrno>

namespace velmo::platform::linux_impl {

namespace {

struct stat statOrThrow(const std::filesystem::path& item) {
    struct stat st {};
    if (::stat(item.c_str(), &st) != 0)
        throw std::filesystem::filesystem_error("read lock", item, {errno, std::generic_category()});
    return st;
}

}  // namespace

std::optional<bool> PosixFileLocks::isLocked(const std::filesystem::path& item) const {
    return (statOrThrow(item).st_mode & S_IWUSR) == 0;
}

namespace {

// An unchanged mode skips chmod(), which would fail for a caller who does not own the file. The
// mask 07777 drops the file type and keeps the set-id and sticky bits.
void changeMode(const std::filesystem::path& item, mode_t wanted) {
    const mode_t mode = statOrThrow(item).st_mode & 07777;
    if (wanted != mode && ::chmod(item.c_str(), wanted) != 0)
        throw std::filesystem::filesystem_error("set lock", item, {errno, std::generic_category()});
}

}  // namespace

void PosixFileLocks::setLocked(const std::filesystem::path& item, bool locked) {
    const mode_t mode = statOrThrow(item).st_mode & 07777;
    // For example, 0664 locks to 0444, and unlocking that gives 0644.
    changeMode(item, locked ? mode & ~mode_t(0222) : mode | S_IWUSR);
}

FileLocks::Saved PosixFileLocks::save(const std::filesystem::path& item) const {
    const mode_t mode = statOrThrow(item).st_mode & 07777;
    return {(mode & S_IWUSR) == 0, static_cast<std::uint32_t>(mode)};
}

void PosixFileLocks::restore(const std::filesystem::path& item, const Saved& saved) {
    // Without a saved mode only the locked state can be put back, by the rules of setLocked().
    if (!saved.mode) return setLocked(item, saved.locked);
    changeMode(item, static_cast<mode_t>(*saved.mode));
}

}  // namespace velmo::platform::linux_impl
