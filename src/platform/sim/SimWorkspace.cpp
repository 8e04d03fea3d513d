/*
 * Keeps the workspace state that a test sets and the requests that the program makes. Setters
 * replace a whole value, queries hand out copies, and openURL and closeWindows append to logs the
 * test reads later. The functions here take the one mutex for their access, directly or through a
 * helper, so program threads and the test may call them at the same time.
 */
#include "platform/sim/SimWorkspace.h"

namespace velmo::platform::sim {

std::vector<RunningApplication> SimWorkspace::runningApplications() const {
    std::lock_guard guard(mutex_);
    return running_;
}

bool SimWorkspace::isApplicationInstalled(const std::string& bundleIdentifier) const {
    std::lock_guard guard(mutex_);
    return installed_.count(bundleIdentifier) > 0;
}

void SimWorkspace::setRunningApplications(std::vector<RunningApplication> applications) {
    std::lock_guard guard(mutex_);
    running_ = std::move(applications);
}

void SimWorkspace::setInstalledApplications(std::set<std::string> bundleIdentifiers) {
    std::lock_guard guard(mutex_);
    installed_ = std::move(bundleIdentifiers);
}

std::optional<RunningApplication> SimWorkspace::frontmostApplication() const {
    std::lock_guard guard(mutex_);
    // Counts every query, also one that finds no application; the counter is mutable because the
    // query is const.
    ++frontmostQueries_;
    return frontmost_;
}

void SimWorkspace::setFrontmostApplication(std::optional<RunningApplication> application) {
    std::lock_guard guard(mutex_);
    frontmost_ = std::move(application);
}

void SimWorkspace::bringToFront(std::string bundleIdentifier) {
    // Takes no lock here, since the setter locks the same non-recursive mutex. The list of running
    // applications stays as it is.
    setFrontmostApplication(RunningApplication{std::move(bundleIdentifier), std::nullopt, 500});
}

int SimWorkspace::frontmostQueries() const {
    std::lock_guard guard(mutex_);
    return frontmostQueries_;
}

bool SimWorkspace::hide(int processIdentifier) { return setHidden(processIdentifier, true); }

bool SimWorkspace::unhide(int processIdentifier) { return setHidden(processIdentifier, false); }

void SimWorkspace::failHiding(int processIdentifier) {
    std::lock_guard guard(mutex_);
    hidingFails_.insert(processIdentifier);
}

bool SimWorkspace::setHidden(int processIdentifier, bool hidden) {
    std::lock_guard guard(mutex_);
    // Checked before the list, so a process marked as failing keeps its isHidden value.
    if (hidingFails_.count(processIdentifier) > 0) return false;
    for (auto& application : running_) {
        // A terminated entry is passed over and the search goes on, so a later live entry with the
        // same identifier still matches.
        if (application.processIdentifier != processIdentifier || application.isTerminated) continue;
        application.isHidden = hidden;
        return true;
    }
    return false;
}

bool SimWorkspace::openURL(const std::string& url) {
    std::lock_guard lock(mutex_);
    openedURLs_.push_back(url);
    return true;
}

std::vector<std::string> SimWorkspace::openedURLs() const {
    std::lock_guard lock(mutex_);
    return openedURLs_;
}

std::size_t SimWorkspace::closeWindows(int processIdentifier) {
    std::lock_guard lock(mutex_);
    // Logged even when no window count was set, in which case the answer is 0. The count is not
    // lowered, so asking again gives the same number.
    closeRequests_.push_back(processIdentifier);
    const auto windows = windowCounts_.find(processIdentifier);
    return windows == windowCounts_.end() ? 0 : windows->second;
}

void SimWorkspace::setWindowCount(int processIdentifier, std::size_t count) {
    std::lock_guard lock(mutex_);
    windowCounts_[processIdentifier] = count;
}

std::vector<int> SimWorkspace::closeRequests() const {
    std::lock_guard lock(mutex_);
    return closeRequests_;
}

}  // namespace velmo::platform::sim
