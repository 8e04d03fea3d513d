#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cleanup/CleanupCancellationToken.h"
#include "cleanup/CleanupDirectoryWalk.h"
#include "cleanup/CleanupEngine.h"
#include "cleanup/CleanupModels.h"

namespace velmo::cleanup {

// One clean-up scan on its worker thread: walks the roots into a plan of deletable files, the
// directories met and the package-manager actions, records what it passed over and why, writes the
// "scan" record and posts progress and then the completion to the main loop. Deletes nothing.
class CleanupScan {
public:
    using Completion = std::function<void(CleanupPlan)>;

    CleanupScan(std::shared_ptr<const CleanupEngine> engine,
                std::shared_ptr<CleanupCancellationToken> cancellation, CleanupProgress progress,
                Completion completion);

    // Runs once, on the worker, over the catalog's roots. activeBundles and runningProcesses
    // (the roots' owner processes and the package managers' that run) were gathered when the scan
    // started and serve it whole.
    void run(std::vector<CleanupRoot> roots, std::set<std::string> activeBundles,
             std::set<std::string> runningProcesses);

private:
    struct RootScan;
    using Next = CleanupDirectoryWalk::Next;

    void scanRoot(const CleanupRoot& root, std::chrono::steady_clock::time_point scanDeadline);
    // depth counts from the root's own entries (1); mountPoint: a folder on another mount.
    Next inspect(RootScan& scan, const std::string& path, std::string_view name, const struct stat* status,
                 bool checkEveryComponent, int depth, bool mountPoint);
    void reason(std::string_view kind, const std::string& label);

    std::shared_ptr<const CleanupEngine> engine_;
    std::vector<CleanupRoot> roots_;
    std::set<std::string> activeBundles_;
    std::set<std::string> runningProcesses_;
    CleanupReporter<CleanupPlan> reporter_;

    CleanupFiles files_;
    std::vector<std::string> directories_;
    std::int64_t bytes_ = 0;
    CleanupSkips skips_;
    unsigned user_ = 0;  // the real user id, read once: it is asked for every file
};

}  // namespace velmo::cleanup
