#pragma once

#include "cleanup/CleanupCategory.h"
#include "cleanup/CleanupPackageManagers.h"
#include "cleanup/CleanupProcessRunner.h"
#include "cleanup/CleanupRoot.h"
#include "cleanup/OptimizerLog.h"
#include "platform/Locations.h"
#include "platform/MainLoop.h"
#include "platform/Workspace.h"

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>

namespace velmo::cleanup {

// A progress report: the fraction done (0 to 1) and the status text.
using CleanupProgress = std::function<void(double fraction, const std::string& status)>;

// What a scan and a clean run work with, shared read-only between the service and its workers.
struct CleanupEngine {
    using WallClock = std::function<std::chrono::system_clock::time_point()>;
    using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

    platform::Locations locations;
    WallClock now;      // the age of files
    SteadyClock clock;  // the scan's time limits
    std::chrono::steady_clock::duration scanLimit;
    std::chrono::steady_clock::duration rootLimit;
    std::shared_ptr<OptimizerLog> log;
    std::shared_ptr<platform::Workspace> workspace;
    std::shared_ptr<platform::MainLoop> mainLoop;
    std::shared_ptr<const CleanupProcessRunner> runner;
    std::shared_ptr<const CleanupPackageManagers> packageManagers;

    // The category of every file below the root, from its path and label.
    CleanupCategory category(const CleanupRoot& root) const;
    // The bundle identifiers of the running applications, read afresh.
    std::set<std::string> activeBundles() const;
};

}  // namespace velmo::cleanup
