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

void PosixFileLocks::setLocked(const std::filesystem::path& item, bool locked) {
    const mode_t mode = statOrThrow(item).st_mode & 07777;
    const mode_t wanted = locked ? mode & ~mode_t(0222) : mode | S_IWUSR;
    if (wanted != mode && ::chmod(item.c_str(), wanted) != 0)
        throw std::filesystem::filesystem_error("set lock", item, {errno, std::generic_category()});
}

}  // namespace velmo::platform::linux_impl
