#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cleanup/CleanupCancellationToken.h"
#include "cleanup/CleanupCategory.h"
#include "cleanup/CleanupModels.h"
#include "cleanup/CleanupServicing.h"
#include "optimizer/OptimizationResult.h"
#include "optimizer/SystemOptimizing.h"
#include "platform/ByteCountFormatter.h"
#include "support/Observable.h"

namespace velmo::optimizer {

enum class OptimizerOperationKind { cleanUp, optimizeSystem };

enum class OptimizerPhase { idle, scanning, readyToClean, running, completed, failed };

// The one state behind Clean Up and Optimize System: it starts the clean-up scan, holds its plan until
// the chosen categories are cleaned, runs the Optimize System sequence after its confirmation, and
// publishes what the progress window shows. Every operation that does not fit the current phase is
// silently refused. Main thread only; the services' completions reach it weakly.
class OptimizerViewModel : public support::ObservableObject,
                           public std::enable_shared_from_this<OptimizerViewModel> {
public:
    // The display names of the browsers that run now, for the confirmation.
    using RunningBrowserNames = std::function<std::vector<std::string>()>;
    // Hands the memory the process freed back to the system.
    using ReleaseMemory = std::function<void()>;

    // releaseMemory runs when the window closes, after the plan is gone: by default the C library
    // gives back what it keeps of the freed heap (a plan of a million files fills tens of MiB).
    static std::shared_ptr<OptimizerViewModel> make(
        std::shared_ptr<cleanup::CleanupServicing> cleanupService,
        std::shared_ptr<SystemOptimizing> systemService,
        std::shared_ptr<const platform::ByteCountFormatter> formatter,
        RunningBrowserNames runningBrowserNames, ReleaseMemory releaseMemory = releaseFreedMemory);
    static void releaseFreedMemory();

    support::Published<bool> isPresented{this, false};
    support::Published<OptimizerOperationKind> operation{this, OptimizerOperationKind::cleanUp};
    support::Published<OptimizerPhase> phase{this, OptimizerPhase::idle};
    support::Published<double> progress{this, 0.0};
    support::Published<std::string> status{this};
    support::Published<std::optional<std::string>> resultText{this};
    support::Published<std::optional<std::string>> skippedText{this};
    support::Published<std::vector<OptimizationSkippedTask>> skippedTaskDetails{this};
    support::Published<bool> shouldShowOptimizeConfirmation{this, false};
    support::Published<std::string> optimizeConfirmationMessage{this};
    support::Published<std::vector<cleanup::CleanupCategorySummary>> cleanupCategorySummaries{this};
    support::Published<std::set<cleanup::CleanupCategory>> selectedCleanupCategories{this};

    // A scan or a run is under way.
    bool isBusy() const;

    void startCleanupScan();
    void setCleanupCategory(cleanup::CleanupCategory category, bool enabled);
    void confirmCleanup();
    void cancelCleanup();
    void startOptimizeSystem();
    void confirmOptimizeSystem();
    void close();

    // What the view model holds between a scan and its clean run.
    bool hasCleanupPlan() const { return cleanupPlan_.has_value(); }
    const std::shared_ptr<cleanup::CleanupCancellationToken>& cleanupCancellation() const {
        return cleanupCancellation_;
    }

private:
    OptimizerViewModel(std::shared_ptr<cleanup::CleanupServicing> cleanupService,
                       std::shared_ptr<SystemOptimizing> systemService,
                       std::shared_ptr<const platform::ByteCountFormatter> formatter,
                       RunningBrowserNames runningBrowserNames, ReleaseMemory releaseMemory);

    // Reports of the scan, the clean run and the sequence.
    std::function<void(double, const std::string&)> progressHandler();
    void finishScan(const std::shared_ptr<cleanup::CleanupCancellationToken>& token, cleanup::CleanupPlan plan);
    void finishClean(const cleanup::CleanupResult& result);
    void finishOptimize(const OptimizationResult& result);
    void beginOptimizeSystem();
    void finishCancelledCleanup();
    void refreshSelectedCleanupSize();
    std::string formatted(std::int64_t bytes) const;

    std::shared_ptr<cleanup::CleanupServicing> cleanupService_;
    std::shared_ptr<SystemOptimizing> systemService_;
    std::shared_ptr<const platform::ByteCountFormatter> formatter_;
    RunningBrowserNames runningBrowserNames_;
    ReleaseMemory releaseMemory_;
    std::optional<cleanup::CleanupPlan> cleanupPlan_;
    std::shared_ptr<cleanup::CleanupCancellationToken> cleanupCancellation_;
};

// The places and tools a Clean Up scan or run left out, as the window lists them: the place's or
// tool's label, and why in the user's words ("tumblerd lagi jalan, jadi dibiarin.").
std::vector<OptimizationSkippedTask> cleanupSkipDetails(const std::vector<cleanup::CleanupSkip>& skips);

// The line that counts what was passed over: nothing below 1, else "3 bagian dilewatin biar aman"
// ("areas" reads "bagian", "tasks" reads "tugas", any other noun stays as it is).
std::optional<std::string> skipText(int count, const std::string& noun);

}  // namespace velmo::optimizer
