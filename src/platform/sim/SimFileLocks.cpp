/*
 * Answers lock queries from a map of flags, with each method holding one mutex for its whole body.
 * Paths are compared as written, so "/a/./b" and "/a/b" are two items.
 */
#include "platform/sim/SimFileLocks.h"

namespace velmo::platform::sim {

std::optional<bool> SimFileLocks::isLocked(const std::filesystem::path& item) const {
    std::lock_guard lock(mutex_);
    if (failReads_.contains(item))
        throw std::filesystem::filesystem_error("read lock", item, std::make_error_code(std::errc::io_error));
    auto it = flags_.find(item);
    if (it == flags_.end()) return std::nullopt;
    return it->second;
}

void SimFileLocks::setLocked(const std::filesystem::path& item, bool locked) {
    std::lock_guard lock(mutex_);
    // Checked before anything is written, so a failed set keeps the old flag and adds nothing to
    // sets().
    if (failSets_.contains(item))
        throw std::filesystem::filesystem_error("set lock", item,
                                                std::make_error_code(std::errc::operation_not_permitted));
    flags_[item] = locked;
    sets_.emplace_back(item, locked);
}

// Skips the failure check and the record, which lets a test prepare a flag unnoticed.
void SimFileLocks::setFlag(const std::filesystem::path& item, std::optional<bool> locked) {
    std::lock_guard lock(mutex_);
    if (locked)
        flags_[item] = *locked;
    else
        flags_.erase(item);
}

std::vector<std::pair<std::filesystem::path, bool>> SimFileLocks::sets() const {
    std::lock_guard lock(mutex_);
    return sets_;
}

}  // namespace velmo::platform::sim
