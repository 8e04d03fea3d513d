#pragma once

#include "cleanup/CleanupCancellationToken.h"
#include "cleanup/CleanupEngine.h"
#include "cleanup/CleanupModels.h"

#include <memory>
#include <set>

namespace velmo::cleanup {

// One clean run on its worker thread: deletes the plan's files of the selected categories, each
// only after a last check that it is still the file the scan found and that no owner runs; has the
// package managers clean their caches; removes the plan's folders that became empty, deepest
// first, then the Trash's descriptions (".trashinfo") of the items that are gone; writes the
// "cleanup" record and posts progress and then the result to the main loop.
class CleanupRun {
public:
    using Completion = std::function<void(CleanupResult)>;

    CleanupRun(std::shared_ptr<const CleanupEngine> engine, CleanupPlan plan,
               std::set<CleanupCategory> selectedCategories,
               std::shared_ptr<CleanupCancellationToken> cancellation, CleanupProgress progress,
               Completion completion);

    // Runs once, on the worker.
    void run();

private:
    std::shared_ptr<const CleanupEngine> engine_;
    CleanupPlan plan_;
    std::set<CleanupCategory> selected_;
    CleanupReporter<CleanupResult> reporter_;
};

}  // namespace velmo::cleanup
