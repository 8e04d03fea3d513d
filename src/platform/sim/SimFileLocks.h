#pragma once

#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "platform/FileLocks.h"

namespace velmo::platform::sim {

// Locked flags kept in memory; an item never set has no flag. Reading or setting an item's flag can be
// made to fail.
class SimFileLocks : public FileLocks {
public:
    std::optional<bool> isLocked(const std::filesystem::path& item) const override;
    void setLocked(const std::filesystem::path& item, bool locked) override;

    void setFlag(const std::filesystem::path& item, std::optional<bool> locked);
    void failReading(const std::filesystem::path& item) {
        std::lock_guard lock(mutex_);
        failReads_.insert(item);
    }
    void failSetting(const std::filesystem::path& item) {
        std::lock_guard lock(mutex_);
        failSets_.insert(item);
    }
    // Every successful set, in order.
    std::vector<std::pair<std::filesystem::path, bool>> sets() const;

private:
    mutable std::mutex mutex_;
    std::map<std::filesystem::path, bool> flags_;
    std::set<std::filesystem::path> failReads_, failSets_;
    std::vector<std::pair<std::filesystem::path, bool>> sets_;
};

}  // namespace velmo::platform::sim
