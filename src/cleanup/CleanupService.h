#pragma once

#include "cleanup/CleanupCategory.h"
#include "cleanup/CleanupRoot.h"
#include "cleanup/OptimizerLog.h"
#include "platform/Locations.h"
#include "platform/Workspace.h"

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace velmo::cleanup {

// The clean-up engine: the catalog of locations that a scan may empty.
class CleanupService {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    // Bounds of the discovered steps.
    static constexpr std::size_t kApplicationSupportEntryLimit = 400;  // entries of Application Support
    static constexpr int kProjectAttemptLimit = 200;  // registration attempts in project folders
    static constexpr int kProjectDepthLimit = 6;      // levels below a project folder
    static constexpr int kFinalCutDepthLimit = 6;     // levels below a Final Cut library

    // locations gives the home folder, the user's temporary folder and the Trash; now is the clock
    // for the age of files; log receives the runs' records; workspace tells which applications run
    // and which are installed.
    CleanupService(platform::Locations locations, Clock now, std::shared_ptr<OptimizerLog> log,
                   std::shared_ptr<platform::Workspace> workspace);

    // The catalog, built afresh from the file system and the running and installed applications:
    // every folder that exists, is safe and overlaps no earlier one, in the order of the 34 steps.
    // Blocks for the listings it makes; never fails: what cannot be read yields no root.
    std::vector<CleanupRoot> cleanupRoots() const;

    // The category of every file below the root, from its path and label.
    CleanupCategory category(const CleanupRoot& root) const;

private:
    platform::Locations locations_;
    Clock now_;
    std::shared_ptr<OptimizerLog> log_;
    std::shared_ptr<platform::Workspace> workspace_;
};

}  // namespace velmo::cleanup
