#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cleanup/CleanupCancellationToken.h"
#include "cleanup/CleanupCategory.h"
#include "cleanup/CleanupPackageManagers.h"
#include "cleanup/CleanupPlaces.h"
#include "cleanup/CleanupProcessRunner.h"
#include "cleanup/CleanupRoot.h"
#include "cleanup/OptimizerLog.h"
#include "platform/Locations.h"
#include "platform/MainLoop.h"
#include "platform/Workspace.h"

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
    // Set when the service goes: every scan and run it started stops, and so do their tools.
    support::CancellationFlag stopping;

    // The category of every file below the root, from its path and label.
    CleanupCategory category(const CleanupRoot& root) const;
    // The bundle identifiers of the running applications, read afresh, with this program's own.
    std::set<std::string> activeBundles() const;
    // The home folder and the XDG folders the catalog's places are written against.
    CleanupPlaces places() const;
    // The folders the catalog registers roots below: the home folder, the XDG folders that lie
    // outside it, the user's temporary folder and the Trash's parent. Deletions reach a root from
    // here without following links.
    std::vector<std::string> registrationBases() const;
};

// How a scan or a clean run on its worker reports: whether it was cancelled (by its token, or by the
// service going), progress posted to the
// main loop, and at the end the last progress and the result, posted once. The final post takes the
// reporter's hold of the callbacks with it, so that the last copy of them ends on the main thread.
template <typename Result>
class CleanupReporter {
public:
    using Completion = std::function<void(Result)>;

    CleanupReporter(const CleanupEngine& engine, std::shared_ptr<CleanupCancellationToken> cancellation,
                    CleanupProgress progress, Completion completion)
        : mainLoop_(engine.mainLoop),
          stopping_(engine.stopping),
          cancellation_(std::move(cancellation)),
          callbacks_(std::make_shared<Callbacks>(Callbacks{std::move(progress), std::move(completion)})) {}

    bool cancelled() const {
        return (cancellation_ && cancellation_->isCancelled()) || stopping_.isCancelled();
    }

    void progress(double fraction, std::string text) const {
        mainLoop_->post([callbacks = callbacks_, fraction, text = std::move(text)] {
            callbacks->progress(fraction, text);
        });
    }

    // Once, as the worker's last word.
    void finish(std::string text, Result result) {
        mainLoop_->post([callbacks = std::move(callbacks_), text = std::move(text),
                         result = std::move(result)]() mutable {
            callbacks->progress(1.0, text);
            callbacks->completion(std::move(result));
        });
    }

private:
    struct Callbacks {
        CleanupProgress progress;
        Completion completion;
    };

    std::shared_ptr<platform::MainLoop> mainLoop_;
    support::CancellationFlag stopping_;
    std::shared_ptr<CleanupCancellationToken> cancellation_;
    std::shared_ptr<Callbacks> callbacks_;
};

}  // namespace velmo::cleanup
