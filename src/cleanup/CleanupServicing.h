#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "cleanup/CleanupCancellationToken.h"
#include "cleanup/CleanupCategory.h"
#include "cleanup/CleanupModels.h"

namespace velmo::cleanup {

// What the optimizer's view model needs of the clean-up engine: a scan into a plan and the clean run of
// a plan. Both return at once; progress and then the completion, exactly once, arrive on the main loop.
class CleanupServicing {
public:
    // A fraction from 0 to 1 and the text of the step under way.
    using Progress = std::function<void(double fraction, const std::string& status)>;
    using ScanCompletion = std::function<void(CleanupPlan)>;
    using CleanCompletion = std::function<void(CleanupResult)>;

    virtual ~CleanupServicing() = default;

    virtual void scan(std::shared_ptr<CleanupCancellationToken> cancellation, Progress progress,
                      ScanCompletion completion) = 0;
    virtual void clean(CleanupPlan plan, std::set<CleanupCategory> selectedCategories,
                       std::shared_ptr<CleanupCancellationToken> cancellation, Progress progress,
                       CleanCompletion completion) = 0;
};

}  // namespace velmo::cleanup
