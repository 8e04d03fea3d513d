#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "cleanup/CleanupCancellationToken.h"
#include "cleanup/CleanupCategory.h"
#include "cleanup/CleanupEngine.h"
#include "cleanup/CleanupModels.h"
#include "cleanup/CleanupPackageManagers.h"
#include "cleanup/CleanupRoot.h"
#include "cleanup/CleanupServicing.h"
#include "cleanup/OptimizerLog.h"
#include "platform/Locations.h"
#include "platform/MainLoop.h"
#include "platform/ProcessLauncher.h"
#include "platform/ProcessTable.h"
#include "platform/Workspace.h"

namespace velmo::cleanup {

// What a clean-up service is built with besides its facilities.
struct CleanupServiceOptions {
    CleanupToolSettings tools;
    std::string findExecutable = "/usr/bin/find";  // lists the container folders
    // The clock of the scan's time limits: the whole scan, and each root from its start.
    CleanupEngine::SteadyClock clock = [] { return std::chrono::steady_clock::now(); };
    std::chrono::steady_clock::duration scanLimit = std::chrono::seconds(120);
    std::chrono::steady_clock::duration rootLimit = std::chrono::seconds(20);
};

// The clean-up engine: the catalog of locations, the scan of it into a plan and the clean run of a
// plan. Scans and runs work on threads of their own and report on the main loop; destroying the
// service cancels the ones still under way (ending the tools they wait for) and waits for them.
class CleanupService : public CleanupServicing {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    // Bounds of the discovered steps.
    static constexpr std::size_t kApplicationSupportEntryLimit = 400;  // entries of $XDG_CONFIG_HOME
    static constexpr int kProjectAttemptLimit = 200;  // registration attempts in project folders
    static constexpr int kProjectDepthLimit = 6;      // levels below a project folder

    using Options = CleanupServiceOptions;

    // locations gives the home folder, the XDG folders, the user's temporary folder, the Trash and
    // the program's log folder; now is the clock for the age of files; log receives the runs' records;
    // workspace tells which applications run and which are installed; mainLoop receives progress and
    // completions; launcher starts the package managers and the container listing; processTable tells which
    // owner processes run. Touches nothing on disk.
    CleanupService(platform::Locations locations, Clock now, std::shared_ptr<OptimizerLog> log,
                   std::shared_ptr<platform::Workspace> workspace,
                   std::shared_ptr<platform::MainLoop> mainLoop,
                   std::shared_ptr<platform::ProcessLauncher> launcher,
                   std::shared_ptr<platform::ProcessTable> processTable, Options options = {});
    ~CleanupService() override;
    CleanupService(CleanupService&&) noexcept;
    CleanupService& operator=(CleanupService&&) = delete;

    // The catalog, built afresh from the file system and the running and installed applications:
    // every folder that exists, is safe and overlaps no earlier one, in the order of the steps.
    // Blocks for the listings it makes; never fails: what cannot be read yields no root.
    std::vector<CleanupRoot> cleanupRoots() const;

    // The category of every file below the root, from its path and label.
    CleanupCategory category(const CleanupRoot& root) const;

    // On a worker, gathers the running applications, the catalog and the running owner processes,
    // then scans: "Lagi cek <label>…" at i / n for each root visited, then "Scan beres" at 1 and the
    // plan, each on the main loop, the completion exactly once. A cancelled scan still delivers what
    // it found. Deletes nothing.
    void scan(std::shared_ptr<CleanupCancellationToken> cancellation, CleanupProgress progress,
              ScanCompletion completion) override;

    // Cleans the plan's files and package-manager actions of the selected categories on a worker,
    // then the plan's folders that became empty; reports on the main loop and ends with "Beres" (or
    // "Dibatalkan") at 1 and the result, the completion exactly once.
    void clean(CleanupPlan plan, std::set<CleanupCategory> selectedCategories,
               std::shared_ptr<CleanupCancellationToken> cancellation, CleanupProgress progress,
               CleanCompletion completion) override;

    // The package-manager tools the scan and the clean run use.
    const CleanupPackageManagers& packageManagers() const { return *engine_->packageManagers; }

private:
    class Workers;

    std::shared_ptr<CleanupEngine> engine_;
    std::unique_ptr<Workers> workers_;  // last, so that it is the first to go
};

}  // namespace velmo::cleanup
