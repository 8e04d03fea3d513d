/*
 * Keeps two lists in memory, the installed applications and the running Flatpaks, and answers
 * queries from them. Each setter replaces its whole list, and each getter returns a copy made
 * under the shared mutex, so a caller's result doesn't change with later settings.
 */
#pragma once

#include <algorithm>
#include <mutex>

#include "platform/InstalledApplications.h"

namespace velmo::platform::sim {

// Answers from what the test set: nothing is installed and no Flatpak runs at first.
class SimInstalledApplications : public InstalledApplications {
public:
    std::vector<Application> applications() const override {
        std::lock_guard lock(mutex_);
        return applications_;
    }
    bool isInstalled(const std::string& identifier) const override {
        std::lock_guard lock(mutex_);
        // Identifiers must match exactly; an empty list gives false.
        return std::any_of(applications_.begin(), applications_.end(), [&](const Application& application) {
            return application.identifier == identifier;
        });
    }
    std::set<std::string> runningFlatpaks() const override {
        std::lock_guard lock(mutex_);
        return runningFlatpaks_;
    }

    void setApplications(std::vector<Application> applications) {
        std::lock_guard lock(mutex_);
        applications_ = std::move(applications);
    }
    // Independent of the application list: an identifier may run here without being installed
    // there.
    void setRunningFlatpaks(std::set<std::string> identifiers) {
        std::lock_guard lock(mutex_);
        runningFlatpaks_ = std::move(identifiers);
    }

private:
    mutable std::mutex mutex_;
    std::vector<Application> applications_;
    std::set<std::string> runningFlatpaks_;
};

}  // namespace velmo::platform::sim
