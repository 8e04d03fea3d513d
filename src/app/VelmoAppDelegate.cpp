#include "app/VelmoAppDelegate.h"

#include "app/FinderRequestIntake.h"
#include "updater/GitHubUpdateService.h"

namespace velmo {

using namespace std::chrono_literals;

std::shared_ptr<VelmoAppDelegate> VelmoAppDelegate::make(platform::Host host) {
    auto delegate = std::shared_ptr<VelmoAppDelegate>(new VelmoAppDelegate(std::move(host)));
    delegate->finderRequests_ = FinderRequestIntake::make(delegate->host_, delegate);
    // A request to see the main window ends the hiding of a launch that only serves Finder requests,
    // so the window does not flash and vanish.
    delegate->runtime_->onMainWindowRequested = [weak = std::weak_ptr<VelmoAppDelegate>(delegate)] {
        if (auto self = weak.lock()) self->suppressesMainWindow = false;
    };
    return delegate;
}

VelmoAppDelegate::VelmoAppDelegate(platform::Host host) : host_(std::move(host)) {
    // The release client over the host's HTTPS facility, caching into the host's folders.
    std::shared_ptr<UpdateChecking> updateService;
    if (host_.http)
        updateService = std::make_shared<GitHubUpdateService>(host_.http, ReleaseHosts::official(), waitBeforeRetry,
                                                              *host_.locations);
    runtime_ = AppRuntime::make(host_, nullptr, std::nullopt, std::move(updateService));
    suppressesMainWindow = isFinderActionLaunch(host_.appInfo->arguments());
}

void VelmoAppDelegate::applicationWillFinishLaunching() {
    if (suppressesMainWindow) host_.application->setActivationPolicy(platform::ActivationPolicy::accessory);
}

void VelmoAppDelegate::applicationDidFinishLaunching() {
    if (!host_.appInfo->isRunningAutomatedTests()) runtime_->start();
    // Offered under a test host too: only the runtime's start is left out there.
    if (!servicesProvider_) servicesProvider_ = std::make_unique<FinderServicesProvider>(runtime_);
    if (host_.servicesMenu) {
        // Taking the bus name waits for the bus: after the window's first frame, unless this launch
        // shows no window and was started to serve a request.
        const auto offer = [weak = weak_from_this()] {
            const auto self = weak.lock();
            if (self && self->servicesProvider_ && !self->servicesProvider_->install(*self->host_.servicesMenu))
                platform::Logger(self->host_.log, "AppDelegate").error("The services menu entries could not be offered");
        };
        if (suppressesMainWindow)
            offer();
        else
            host_.application->afterFirstFrame(offer);
    }

    auto& center = *host_.distributedNotifications;
    if (hiddenFilesObserver_) center.removeObserver(hiddenFilesObserver_);
    hiddenFilesObserver_ = center.addObserver(std::string(FinderNotificationNames::velmoToggleHiddenFiles),
                                              [weak = weak_from_this()] {
                                                  if (auto self = weak.lock()) self->scheduleHandlers(true, false);
                                              });
    if (finderActionObserver_) center.removeObserver(finderActionObserver_);
    finderActionObserver_ = center.addObserver(std::string(FinderNotificationNames::velmoPerformFinderAction),
                                               [weak = weak_from_this()] {
                                                   if (auto self = weak.lock()) self->scheduleHandlers(false, true);
                                               });
    watchSharedSuite();
    // Requests queued before the launch are served without waiting for a tick.
    handlePendingHiddenFilesToggle();
    handlePendingFinderAction();
}

void VelmoAppDelegate::watchSharedSuite() {
    suiteWatch_.reset();
    pollTimer_.cancel();
    pollTimer_ = {};
    // The extension writes every request to the suite, and so does every failure that leaves work
    // behind: a change of its file is the news, and a quiet suite costs nothing.
    const auto suite = host_.defaults->suite(platform::kAppGroupSuiteName);
    const auto file = suite ? suite->storeFile() : std::nullopt;
    if (file && host_.fileWatcher)
        suiteWatch_ = host_.fileWatcher->watchFile(*file, [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->scheduleHandlers(true, true);
        });
    if (suiteWatch_) return;
    // Nothing tells of changes: look twice a second.
    pollTimer_ = host_.mainLoop->every(500ms, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->scheduleHandlers(true, true);
    });
}

void VelmoAppDelegate::scheduleHandlers(bool hiddenFiles, bool finderActions) {
    host_.mainLoop->post([weak = weak_from_this(), hiddenFiles, finderActions] {
        if (hiddenFiles && finderActions) {
            // The suite's turn: the handler may tell cheaply that nothing was asked.
            if (auto self = weak.lock(); self && self->finderRequests_) self->finderRequests_->handlePendingRequests();
            return;
        }
        if (hiddenFiles) {
            if (auto self = weak.lock()) self->handlePendingHiddenFilesToggle();
        }
        if (finderActions) {
            if (auto self = weak.lock()) self->handlePendingFinderAction();
        }
    });
}

void VelmoAppDelegate::handlePendingHiddenFilesToggle() {
    if (finderRequests_) finderRequests_->handlePendingHiddenFilesToggle();
}

void VelmoAppDelegate::handlePendingFinderAction() {
    if (finderRequests_) finderRequests_->handlePendingFinderAction();
}

void VelmoAppDelegate::rootViewDidAppear() {
    if (!suppressesMainWindow) return;
    auto& app = *host_.application;
    for (const auto& window : app.windows())
        if (window.canBecomeMain && !window.isPanel) app.orderOut(window.identifier);
    app.setActivationPolicy(platform::ActivationPolicy::accessory);
}

bool VelmoAppDelegate::applicationShouldTerminateAfterLastWindowClosed() {
    // Running in the background keeps the process alive with its status-bar item.
    return !runtime_->settings()->runInBackground();
}

bool VelmoAppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows) {
    if (!hasVisibleWindows) {
        if (const auto& ui = runtime_->uiController()) ui->showMainWindow();
    }
    return true;
}

void VelmoAppDelegate::applicationWillTerminate() {
    auto& center = *host_.distributedNotifications;
    if (hiddenFilesObserver_) center.removeObserver(hiddenFilesObserver_);
    if (finderActionObserver_) center.removeObserver(finderActionObserver_);
    hiddenFilesObserver_ = {};
    finderActionObserver_ = {};
    suiteWatch_.reset();
    pollTimer_.cancel();
    pollTimer_ = {};
    runtime_->cleanup();
}

}  // namespace velmo
