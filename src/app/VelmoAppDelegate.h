#pragma once

#include "app/AppRuntime.h"
#include "app/FinderRequestHandling.h"
#include "app/FinderServicesProvider.h"
#include "platform/Application.h"
#include "shared/FinderNotificationNames.h"

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velmo {

inline constexpr std::string_view kFinderActionArgument = FinderNotificationNames::finderActionLaunchArgument;
// Whether this launch only serves queued Finder requests. Whole-argument equality: an argument that
// merely contains the marker does not count.
inline bool isFinderActionLaunch(const std::vector<std::string>& arguments) {
    return std::find(arguments.begin(), arguments.end(), kFinderActionArgument) != arguments.end();
}

// Owner of the runtime and the answers to the application's life: it decides at construction
// whether this launch only serves queued Finder requests, starts the runtime when launching has
// finished, wires the triggers of the Finder request intake and cleans up at termination.
class VelmoAppDelegate : public platform::ApplicationDelegate,
                         public std::enable_shared_from_this<VelmoAppDelegate> {
public:
    static std::shared_ptr<VelmoAppDelegate> make(platform::Host host);
    ~VelmoAppDelegate() override { pollTimer_.cancel(); }

    void applicationWillFinishLaunching() override;
    void applicationDidFinishLaunching() override;
    bool applicationShouldTerminateAfterLastWindowClosed() override;
    bool applicationShouldHandleReopen(bool hasVisibleWindows) override;
    void applicationWillTerminate() override;

    // Called by the root view each time it is shown.
    void rootViewDidAppear();

    // The two handlers of the Finder request intake, which the delegate builds; tests may replace it.
    void handlePendingHiddenFilesToggle();
    void handlePendingFinderAction();
    void setFinderRequestHandler(std::shared_ptr<FinderRequestHandling> handler) {
        finderRequests_ = std::move(handler);
    }

    const std::shared_ptr<AppRuntime>& runtime() const { return runtime_; }
    // The services menu's entries, made and offered once launching has finished.
    const std::unique_ptr<FinderServicesProvider>& servicesProvider() const { return servicesProvider_; }
    bool suppressesMainWindow = false;

    bool hasTriggers() const {
        return hiddenFilesObserver_ || finderActionObserver_ || suiteWatch_ || pollTimer_.isValid();
    }
    // Whether the shared suite is looked at on a timer, since its file cannot be watched.
    bool pollsSharedSuite() const { return pollTimer_.isValid(); }

private:
    explicit VelmoAppDelegate(platform::Host host);
    // Runs a handler in a main-loop task that holds the delegate weakly.
    void scheduleHandlers(bool hiddenFiles, bool finderActions);
    // Hears of every write to the shared suite's file, else looks at the suite twice a second.
    void watchSharedSuite();

    platform::Host host_;
    std::shared_ptr<AppRuntime> runtime_;
    std::shared_ptr<FinderRequestHandling> finderRequests_;
    std::unique_ptr<FinderServicesProvider> servicesProvider_;
    platform::ObserverToken hiddenFilesObserver_;
    platform::ObserverToken finderActionObserver_;
    std::unique_ptr<platform::FileWatch> suiteWatch_;
    platform::Cancellable pollTimer_;
};

}  // namespace velmo
