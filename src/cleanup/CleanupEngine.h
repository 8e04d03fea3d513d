#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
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
// service going), progress for the main thread, and at the end the last progress and the result,
// posted once. A report costs the worker little: it is queued (its text shared with the report
// before while it stays the same), and the main loop is woken for the queue at most once a frame;
// every report arrives, in order, before the result. The final post takes the reporter's hold of
// the callbacks with it, so that the last copy of them ends on the main thread.
template <typename Result>
class CleanupReporter {
public:
    using Completion = std::function<void(Result)>;
    // The shortest time between two deliveries of reports.
    static constexpr std::chrono::milliseconds kFrame{16};

    CleanupReporter(const CleanupEngine& engine, std::shared_ptr<CleanupCancellationToken> cancellation,
                    CleanupProgress progress, Completion completion)
        : mainLoop_(engine.mainLoop),
          stopping_(engine.stopping),
          cancellation_(std::move(cancellation)),
          shared_(std::make_shared<Shared>(std::move(progress), std::move(completion))) {}

    bool cancelled() const {
        return (cancellation_ && cancellation_->isCancelled()) || stopping_.isCancelled();
    }

    void progress(double fraction, std::string_view text) {
        if (!status_ || *status_ != text) status_ = std::make_shared<const std::string>(text);
        bool wake = false;
        {
            std::lock_guard lock(shared_->mutex);
            shared_->pending.push_back({fraction, status_});
            wake = !std::exchange(shared_->wakePending, true);
        }
        if (wake)
            mainLoop_->post([shared = shared_, loop = mainLoop_.get()] { deliverInTime(shared, *loop); });
    }

    // Once, as the worker's last word.
    void finish(std::string text, Result result) {
        mainLoop_->post(
            [shared = std::move(shared_), text = std::move(text), result = std::move(result)]() mutable {
                deliver(*shared);
                shared->progress(1.0, text);
                shared->completion(std::move(result));
            });
    }

private:
    struct Report {
        double fraction;
        std::shared_ptr<const std::string> status;
    };
    struct Shared {
        Shared(CleanupProgress p, Completion c) : progress(std::move(p)), completion(std::move(c)) {}
        CleanupProgress progress;
        Completion completion;
        std::mutex mutex;
        std::vector<Report> pending;  // under the mutex
        bool wakePending = false;     // under the mutex: a delivery is posted or timed
        std::optional<std::chrono::steady_clock::time_point> lastDelivery;  // main thread only
    };

    // On the main thread: delivers the queue now, or a frame after the last delivery.
    static void deliverInTime(const std::shared_ptr<Shared>& shared, platform::MainLoop& loop) {
        const auto now = loop.continuousNow();
        if (shared->lastDelivery && now - *shared->lastDelivery < kFrame) {
            // Held weakly: the worker or its last word holds the queue until everything is delivered, and
            // a timer still waiting after that must not keep the callbacks (and their owners) alive.
            loop.after(kFrame - (now - *shared->lastDelivery), [weak = std::weak_ptr<Shared>(shared), &loop] {
                const auto shared = weak.lock();
                if (!shared) return;
                shared->lastDelivery = loop.continuousNow();
                deliver(*shared);
            });
            return;
        }
        shared->lastDelivery = now;
        deliver(*shared);
    }

    static void deliver(Shared& shared) {
        std::vector<Report> reports;
        {
            std::lock_guard lock(shared.mutex);
            reports.swap(shared.pending);
            shared.wakePending = false;
        }
        for (const auto& report : reports) shared.progress(report.fraction, *report.status);
    }

    std::shared_ptr<platform::MainLoop> mainLoop_;
    support::CancellationFlag stopping_;
    std::shared_ptr<CleanupCancellationToken> cancellation_;
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<const std::string> status_;  // the last report's text
};

}  // namespace velmo::cleanup
