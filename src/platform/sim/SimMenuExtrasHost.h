#pragma once

#include <map>
#include <mutex>
#include <utility>

#include "platform/MenuExtrasHost.h"

namespace velmo::platform::sim {

// Answers from what the test set: the running applications (none at first), the own process
// identifier (1 at first) and icons per process and identifier; tells of the items the test says went.
class SimMenuExtrasHost : public MenuExtrasHost {
public:
    std::vector<RunningApplication> runningApplications() const override {
        std::lock_guard lock(mutex_);
        ++listings_;
        return applications_;
    }
    int ownProcessIdentifier() const override {
        std::lock_guard lock(mutex_);
        return ownProcessIdentifier_;
    }
    std::optional<MenuExtraIcon> icon(int processIdentifier, const std::string& identifier) const override {
        std::lock_guard lock(mutex_);
        auto it = icons_.find({processIdentifier, identifier});
        if (it == icons_.end()) return std::nullopt;
        return it->second;
    }

    void setItemGoneHandler(ItemGoneHandler handler) override { itemGoneHandler_ = std::move(handler); }

    // Test side.
    // The item's owner left: the handler hears of it.
    void itemGone(int processIdentifier, const std::string& identifier) {
        if (itemGoneHandler_) itemGoneHandler_(processIdentifier, identifier);
    }
    void setRunningApplications(std::vector<RunningApplication> applications) {
        std::lock_guard lock(mutex_);
        applications_ = std::move(applications);
    }
    void setOwnProcessIdentifier(int processIdentifier) {
        std::lock_guard lock(mutex_);
        ownProcessIdentifier_ = processIdentifier;
    }
    void setIcon(int processIdentifier, const std::string& identifier, MenuExtraIcon icon) {
        std::lock_guard lock(mutex_);
        icons_[{processIdentifier, identifier}] = std::move(icon);
    }
    // How often the applications were listed.
    int listings() const {
        std::lock_guard lock(mutex_);
        return listings_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<RunningApplication> applications_;
    int ownProcessIdentifier_ = 1;
    std::map<std::pair<int, std::string>, MenuExtraIcon> icons_;
    mutable int listings_ = 0;
    ItemGoneHandler itemGoneHandler_;
};

}  // namespace velmo::platform::sim
