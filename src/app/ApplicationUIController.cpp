/*
 * Keeps the application reachable while its windows come and go, through a status item with icon,
 * tooltip and menu, a regular or accessory activation policy, and requests that bring the main
 * window forward. start() applies the settings, then sets up timed presence checks, a window-close
 * observer and subscriptions to the runtime's state. Those events lead back on the main loop to a
 * redrawn icon, a new menu or another look at the activation policy. Chosen menu entries arrive in
 * perform(), which maps action strings to calls on the runtime. Callbacks that need the controller
 * hold it weakly and do nothing once it is gone.
 */
#include "app/ApplicationUIController.h"

#include "app/AppRuntime.h"
#include "app/MenuBarIconFactory.h"
#include "app/SidebarDestination.h"
#include "app/StatusBarMenu.h"

#include <algorithm>
#include <unordered_map>

namespace velmo {

using namespace std::chrono_literals;

// The waits add up: checks run about 0.5 s, 2 s, 5.5 s and 12.5 s after the start, and only then
// does the 15 s repeat begin.
const std::vector<support::Milliseconds> ApplicationUIController::kReconciliationDelays = {500ms, 1500ms, 3500ms,
                                                                                           7000ms};

// The hooks are set here rather than in the constructor because a weak pointer to the controller
// exists only once a shared_ptr owns it. With a runtime that is already gone the controller is
// still returned, just without hooks.
std::shared_ptr<ApplicationUIController> ApplicationUIController::make(std::weak_ptr<AppRuntime> runtime,
                                                                       platform::Host host) {
    // The constructor is private, so std::make_shared cannot reach it. The runtime pointer is
    // copied, not moved, because it is locked and captured again below.
    std::shared_ptr<ApplicationUIController> controller(new ApplicationUIController(runtime, std::move(host)));
    if (const auto strong = runtime.lock()) {
        std::weak_ptr<ApplicationUIController> weak = controller;
        strong->utilities()->onShowClipboardHistory = [weak] {
            // The panel function is looked up at the moment of the call, so it may be assigned
            // long after make() has returned; until then the hook does nothing.
            if (const auto self = weak.lock(); self && self->showClipboardHistoryPanel) self->showClipboardHistoryPanel();
        };
        // This hook captures the runtime and the loop instead of the controller. The runtime must
        // be weak here: its own utilities keep the hook, and a strong pointer would keep the
        // runtime alive through itself.
        strong->utilities()->onShowMenuBarAccess = [runtime, mainLoop = controller->host_.mainLoop] {
            mainLoop->post([runtime] {
                if (const auto self = runtime.lock()) self->showMenuBarAccess();
            });
        };
    }
    return controller;
}

// The logger and the schedule runner are built from the member host_, since the parameter has been
// moved from by then. This relies on host_ being declared before both of them in the class.
ApplicationUIController::ApplicationUIController(std::weak_ptr<AppRuntime> runtime, platform::Host host)
    : runtime_(std::move(runtime)),
      host_(std::move(host)),
      logger_(host_.log, "ApplicationUI"),
      presentationHealthTask_(host_.mainLoop) {}

// Undoes what would otherwise keep firing: the close observer, the countdown, the presence checks
// and any delayed menu task. Turns already posted to the loop need no cancelling, as they find the
// weak pointer expired.
ApplicationUIController::~ApplicationUIController() {
    if (closeObserver_ && host_.notifications) host_.notifications->removeObserver(*closeObserver_);
    if (countdownTimer_) countdownTimer_->cancel();
    cancelPresentationHealthTask();
    for (const auto& task : menuTasks_) task.cancel();
}

// May be called again: the settings are applied anew and the checks start over, while the close
// observer and the state subscriptions are guarded and set up once.
void ApplicationUIController::start() {
    ++startCount_;
    refresh();
    // The scan asks every status item on the bus: after the launch's first frame.
    host_.application->afterFirstFrame([weak = weak_from_this()] {
        // Permission and runtime are checked when the frame has been drawn, not when start() runs,
        // so the answer is the one valid at the time of the scan.
        const auto self = weak.lock();
        if (!self || !self->host_.accessibility || !self->host_.accessibility->isProcessTrusted()) return;
        if (const auto runtime = self->runtime_.lock()) runtime->menuBarAccessFeature()->viewModel()->refresh();
    });
    scheduleStartupReconciliation();
    // Without this guard a second start would add another observer and lose the token of the
    // first, which the destructor could then no longer remove.
    if (!closeObserver_ && host_.notifications) {
        closeObserver_ = host_.notifications->addObserver(
            std::string(platform::kWindowWillCloseNotification),
            [weak = weak_from_this(), mainLoop = host_.mainLoop](const platform::Notification&) {
                // One turn later, once the closing window has left the visible ones.
                mainLoop->post([weak] {
                    if (const auto self = weak.lock()) self->handleWindowClosed();
                });
            });
    }
    observeRuntimeState();
}

// Moves the policy towards regular only; going to accessory is left to applyAccessoryRule. With
// hideDockIconOnWindowClose on and no main window visible, the policy stays whatever it was.
void ApplicationUIController::refresh() {
    const auto runtime = runtime_.lock();
    if (!runtime) return;
    const auto& settings = *runtime->settings();
    if (settings.showMenuBarIcon.get()) installStatusItemIfNeeded();
    else removeStatusItem();
    if (!settings.hideDockIconOnWindowClose.get() || host_.application->hasVisibleMainWindow())
        host_.application->setActivationPolicy(platform::ActivationPolicy::regular);
}

// Safe to repeat: an existing item is made visible and redrawn, not replaced, so there is one item
// at a time and its menu survives.
void ApplicationUIController::installStatusItemIfNeeded() {
    if (statusItem_) {
        statusItem_->setVisible(true);
        refreshStatusIcon();
        return;
    }
    // Where the host offers no status items, statusItem_ stays null and each later presence check
    // ends here again.
    if (!host_.statusItems) return;
    platform::StatusItems::Handlers handlers;
    handlers.menuWillOpen = [weak = weak_from_this()] {
        if (const auto self = weak.lock()) self->menuWillOpen();
    };
    handlers.entryChosen = [weak = weak_from_this()](const platform::StatusMenuEntry& entry) {
        if (const auto self = weak.lock()) self->perform(entry);
    };
    // A tray host came: the item gets its picture there. One that went takes the item with it.
    handlers.buttonChanged = [weak = weak_from_this()] {
        // Announces as well as redraws, because a change of the button also changes the answer of
        // isStatusItemShown().
        const auto self = weak.lock();
        if (!self) return;
        self->refreshStatusIcon();
        self->announceStatusItemPresence();
    };
    auto item = host_.statusItems->addItem(std::move(handlers));
    item->setToolTip("Velmo");
    // Stored before anything below runs: refreshStatusIcon and rebuildMenu both return early while
    // statusItem_ is null.
    statusItem_ = std::move(item);
    // Filled once the launch's first frame is drawn as well as at each opening (some status areas
    // never show an empty menu); an opening before that frame builds it then and there.
    menuPending_ = true;
    host_.application->afterFirstFrame([weak = weak_from_this()] {
        // If the user opened the menu before the first frame, setMenuFromState has already cleared
        // menuPending_ and this build is skipped. The flag is also what keeps a late callback from
        // rebuilding a filled menu.
        if (const auto self = weak.lock(); self && self->menuPending_) self->rebuildMenu();
    });
    // The picture first: a tray shows no item without one.
    refreshStatusIcon();
    statusItem_->setVisible(true);
    logger_.info("Menu bar item installed");
    announceStatusItemPresence();
}

// The pointer is reset before the announcement, so a listener that asks isStatusItemShown() in
// response gets false.
void ApplicationUIController::removeStatusItem() {
    if (statusItem_) {
        host_.statusItems->removeItem(statusItem_);
        statusItem_.reset();
        announceStatusItemPresence();
    }
    // The countdown has to stop here: without an item refreshStatusIcon returns before it reaches
    // updateCountdownTimer, so nothing else would end the ticks.
    if (countdownTimer_) {
        countdownTimer_->cancel();
        countdownTimer_.reset();
    }
}

// Draws the item from the current Cleaning Mode state, and is called both by state changes and by
// each countdown tick. Without a runtime or a button it returns early and leaves the timer as it
// is.
void ApplicationUIController::refreshStatusIcon() {
    const auto runtime = runtime_.lock();
    if (!runtime || !statusItem_ || !statusItem_->hasButton()) return;
    const auto& cleaningMode = *runtime->cleaningModeFeature()->viewModel();
    const bool active = cleaningMode.state.get().kind() == FeatureState::Kind::active;
    statusItem_->setImage(MenuBarIconFactory::image(active));
    statusItem_->setAccessibilityDescription(active ? "Velmo, Cleaning Mode aktif" : "Velmo");
    // The text is worked out anew from the exit date and the loop's clock, so calling this once a
    // second is enough to make the tooltip count down.
    statusItem_->setToolTip(active ? "Velmo — " + StatusBarMenu::cleaningModeStatusText(
                                                      cleaningMode.automaticExitDate.get(), host_.mainLoop->now())
                                   : "Velmo");
    // The timer follows the state drawn just now. When Cleaning Mode ends, the next refresh, be it
    // from a change or from a tick, passes false and stops the ticking.
    updateCountdownTimer(active);
}

// Brings the timer in line with the state, whatever it was before. Repeated calls with the same
// value change nothing.
void ApplicationUIController::updateCountdownTimer(bool isActive) {
    if (!isActive) {
        if (countdownTimer_) countdownTimer_->cancel();
        countdownTimer_.reset();
        return;
    }
    // Each tick comes back here through refreshStatusIcon with true; without this return every
    // second would start a new timer in place of the running one.
    if (countdownTimer_) return;
    // The loop keeps the tick: it holds the loop only weakly.
    countdownTimer_ = host_.mainLoop->every(
        1s, [weak = weak_from_this(), loop = std::weak_ptr<platform::MainLoop>(host_.mainLoop)] {
            // The refresh is posted instead of run inside the tick, because it may cancel this
            // very timer.
            if (const auto mainLoop = loop.lock())
                mainLoop->post([weak] {
                    if (const auto self = weak.lock()) self->refreshStatusIcon();
                });
        });
}

// Subscribes once; a filled stateObservers_ marks it as done. If the runtime is gone the list
// stays empty, so a later start() can try again.
void ApplicationUIController::observeRuntimeState() {
    if (!stateObservers_.empty()) return;
    const auto runtime = runtime_.lock();
    if (!runtime) return;
    // Raw pointers are enough because they are used only to connect below, while the local strong
    // pointer keeps the runtime alive.
    const std::vector<support::ObservableObject*> observed = {
        runtime->cleaningModeFeature()->viewModel().get(),
        runtime->finderBackspaceFeature()->viewModel().get(),
        runtime->finderCutPasteFeature()->viewModel().get(),
        runtime->finderOpenWithReturnFeature()->viewModel().get(),
        runtime->fineMediaControlsFeature()->viewModel().get(),
        runtime->smoothScrollingFeature()->viewModel().get(),
        runtime->reverseScrollFeature()->viewModel().get(),
        runtime->utilities().get(),
        runtime->optimizer().get(),
        runtime->settings().get()};
    // A change in any of these objects redraws the icon and tooltip, not the menu, which is
    // rebuilt when it opens.
    for (auto* object : observed)
        stateObservers_.push_back(object->objectDidChange.connect([weak = weak_from_this(), mainLoop = host_.mainLoop] {
            // One turn later, once the announced change has landed.
            mainLoop->post([weak] {
                if (const auto self = weak.lock()) self->refreshStatusIcon();
            });
        }));
    // The mute states are read after the launch's first frame, once the menu is built: it shows them
    // when they come (and whenever they change), without asking the sound server again.
    for (auto* muted : {&runtime->utilities()->soundMuted, &runtime->utilities()->microphoneMuted})
        stateObservers_.push_back(
            muted->changed.connect([weak = weak_from_this(), mainLoop = host_.mainLoop](const bool&) {
                // The new value is ignored since the menu reads the state itself. Calling
                // rebuildMenu here instead would run refreshExternalState on every mute change,
                // which could in turn report another change.
                mainLoop->post([weak] {
                    if (const auto self = weak.lock()) self->setMenuFromState();
                });
            }));
}

// The policy turns regular before the window is opened and the application activated. Without an
// opener the request is only noted in pendingMainWindowRequest; nothing in this class replays it,
// so whoever sets openMainWindow has to look at the flag.
void ApplicationUIController::showMainWindow() {
    if (auto runtime = runtime_.lock(); runtime && runtime->onMainWindowRequested) runtime->onMainWindowRequested();
    host_.application->setActivationPolicy(platform::ActivationPolicy::regular);
    if (openMainWindow) {
        pendingMainWindowRequest = false;
        openMainWindow();
    } else {
        pendingMainWindowRequest = true;
    }
    host_.application->activate();
}

void ApplicationUIController::showAbout() {
    host_.application->showAboutPanel("Velmo", host_.appInfo ? host_.appInfo->shortVersion() : std::string());
    host_.application->activate();
}

// Window first, notification second, the same order as in navigate().
void ApplicationUIController::showFinderMenuSettings() {
    showMainWindow();
    host_.notifications->post({std::string(kVelmoShowFinderMenuSettingsNotification), {}});
}

// A panel window that exists but is hidden does not count; both the identifier and the visible
// flag must match.
bool ApplicationUIController::isMenuBarAccessPanelVisible() const {
    for (const auto& window : host_.application->windows())
        if (window.identifier == kMenuBarAccessPanelWindow && window.visible) return true;
    return false;
}

// All five conditions must hold before the taskbar entry goes. For example, with the three
// settings on and the main window closed but the access panel open, the policy stays as it is; the
// next check after the panel closes switches it. The way back to regular goes through refresh() or
// showMainWindow().
void ApplicationUIController::applyAccessoryRule() {
    const auto runtime = runtime_.lock();
    if (!runtime) return;
    const auto& settings = *runtime->settings();
    if (settings.runInBackground.get() && settings.hideDockIconOnWindowClose.get() &&
        settings.showMenuBarIcon.get() && !host_.application->hasVisibleMainWindow() &&
        !isMenuBarAccessPanelVisible())
        host_.application->setActivationPolicy(platform::ActivationPolicy::accessory);
}

// The notification carries no value, so a receiver has to ask isStatusItemShown() for the present
// state. Callers therefore update statusItem_ first.
void ApplicationUIController::announceStatusItemPresence() {
    if (host_.notifications)
        host_.notifications->post({std::string(kVelmoStatusItemPresenceNotification), {}});
}

void ApplicationUIController::handleWindowClosed() {
    applyAccessoryRule();
    tellRunningOnIfUnreachable();
}

// Two flags guard the notice: tellingRunningOn_ while an answer is awaited, toldRunningOn_ once it
// has been shown. The second is not stored, so it lasts as long as this controller.
void ApplicationUIController::tellRunningOnIfUnreachable() {
    const auto runtime = runtime_.lock();
    if (!runtime || toldRunningOn_ || tellingRunningOn_ || !host_.desktopNotifications) return;
    const auto& settings = *runtime->settings();
    // Without running in the background the program ends with its last window.
    if (!settings.runInBackground.get() || isStatusItemShown()) return;
    const auto windows = host_.application->windows();
    // Any visible window counts here, not just the main one, since each of them still gives the
    // user a way to reach the program.
    if (std::any_of(windows.begin(), windows.end(), [](const auto& window) { return window.visible; }))
        return;
    // Set before notify() so that a callback answering at once can clear it. Set afterwards, it
    // would stay true and block every later attempt.
    tellingRunningOn_ = true;
    // The item is known not to be shown at this point, so the setting tells why: on means that no
    // tray holds it, off means that the icon was switched off.
    const platform::DesktopNotice notice{
        kRunningOnTitle,
        settings.showMenuBarIcon.get() ? kRunningOnWithoutTrayText : kRunningOnWithoutIconText, false};
    // Told once it was shown; where no notification service took it, the next close tries again.
    host_.desktopNotifications->notify(notice, [weak = weak_from_this()](bool shown) {
        const auto self = weak.lock();
        if (!self) return;
        self->tellingRunningOn_ = false;
        self->toldRunningOn_ = shown;
    });
}

// Runs at each startup delay and at each repeat. It may add a missing item or drop the taskbar
// entry, but it does not remove an item whose setting was turned off; that is the work of
// refresh().
void ApplicationUIController::reconcileBackgroundPresentation() {
    const auto runtime = runtime_.lock();
    if (!runtime) return;
    // An item follows the desktop's tray hosts by itself and redraws on every change it observes:
    // here only a missing one is made, so a quiet check touches neither icons nor menus.
    if (runtime->settings()->showMenuBarIcon.get() && !statusItem_) installStatusItemIfNeeded();
    applyAccessoryRule();
}

// The checks have two phases, the runner with its four delays and the repeat that follows it, so
// either one counts as running.
bool ApplicationUIController::hasPresentationHealthTask() const {
    return presentationHealthTask_.isRunning() || !presentationRepeat_.isCancelled();
}

void ApplicationUIController::cancelPresentationHealthTask() {
    presentationHealthTask_.cancel();
    presentationRepeat_.cancel();
}

// Cancelling first matters on a repeated start: otherwise an older 15 s repeat would go on beside
// the new schedule.
void ApplicationUIController::scheduleStartupReconciliation() {
    cancelPresentationHealthTask();
    presentationHealthTask_.start<ApplicationUIController>(
        kReconciliationDelays, weak_from_this(),
        [](ApplicationUIController& self, std::size_t) {
            self.reconcileBackgroundPresentation();
            // Each step moves on to the next delay whatever the check found; there is no early
            // end.
            return support::ScheduleStep::next;
        },
        [](ApplicationUIController& self) {
            // The handle is kept in a member so that cancelPresentationHealthTask can stop the
            // repeat as well as the delays before it.
            self.presentationRepeat_ =
                self.host_.mainLoop->every(kReconciliationInterval, [weak = self.weak_from_this()] {
                    if (const auto strong = weak.lock()) strong->reconcileBackgroundPresentation();
                });
        });
}

void ApplicationUIController::menuWillOpen() {
    // Built first: the opening menu shows the last scan's outcome, and a scan that is under way as
    // loading, rather than every opening reading "loading" because of the scan it starts itself.
    rebuildMenu();
    // The scan needs the accessibility permission; without it the menu is still built, just
    // without asking for a new list.
    if (host_.accessibility && host_.accessibility->isProcessTrusted())
        if (const auto runtime = runtime_.lock()) runtime->menuBarAccessFeature()->viewModel()->refresh();
}

// Reads the outside state before it builds, unlike setMenuFromState. If that reading changes a
// mute state, the observer posts setMenuFromState and not this method, so the two do not chase
// each other.
void ApplicationUIController::rebuildMenu() {
    const auto runtime = runtime_.lock();
    if (!runtime || !statusItem_) return;
    runtime->utilities()->refreshExternalState();
    setMenuFromState();
}

void ApplicationUIController::setMenuFromState() {
    const auto runtime = runtime_.lock();
    if (!runtime || !statusItem_) return;
    // Cleared by whichever build comes first, which lets the callback waiting for the first frame
    // know that it has nothing left to do.
    menuPending_ = false;
    // The map of access items is handed over together with the menu because perform() later looks
    // up the ID of a chosen entry in it; the two have to belong together.
    statusItem_->setMenu(StatusBarMenu::build(*runtime, menuBarAccessItemsByID_));
}

// The page number is a SidebarDestination passed as an int and cast back for the notification. If
// the runtime is gone, not even the window is brought forward.
void ApplicationUIController::navigate(int destination) {
    const auto runtime = runtime_.lock();
    if (!runtime) return;
    showMainWindow();
    host_.notifications->post(
        {std::string(kVelmoNavigateNotification), static_cast<SidebarDestination>(destination)});
}

// Delays a task by kMenuCloseDelay and keeps its handle so the destructor can cancel it. Finished
// handles are swept out at the next call: after two tasks have run, a third call drops both and
// leaves one in the list.
void ApplicationUIController::afterMenuCloses(std::function<void(ApplicationUIController&)> task) {
    std::erase_if(menuTasks_, [](const platform::Cancellable& done) { return done.isCancelled(); });
    // The handle lives on the heap because the callback needs it before after() has returned it:
    // the lambda captures the pointer, and the value is filled in by the assignment.
    auto handle = std::make_shared<platform::Cancellable>();
    *handle = host_.mainLoop->after(kMenuCloseDelay, [weak = weak_from_this(), task = std::move(task), handle] {
        handle->cancel();  // done: forgotten at the next one
        if (const auto self = weak.lock()) task(*self);
    });
    menuTasks_.push_back(*handle);
}

// Finds the handler by the entry's action string, which has to match the menu's spelling exactly,
// including the trailing colon on the actions that read data from the entry. An unknown action is
// ignored without a message.
void ApplicationUIController::perform(const platform::StatusMenuEntry& entry) {
    using Action = void (*)(ApplicationUIController&, AppRuntime&, const platform::StatusMenuEntry&);
    // What needs no runtime runs first.
    if (entry.action == "showClipboardHistory") {
        if (showClipboardHistoryPanel) showClipboardHistoryPanel();
        return;
    }
    if (entry.action == "showAbout") {
        showAbout();
        return;
    }
    if (entry.action == "quitApplication") {
        host_.application->terminate();
        return;
    }
    // Built once and shared by all calls, so the handlers capture nothing and get controller,
    // runtime and entry as arguments; a lambda with captures would not convert to the function
    // pointer type. Being defined inside a member function, they may use private members such as
    // afterMenuCloses.
    static const std::unordered_map<std::string, Action> actions = {
        {"openApplication", [](auto& self, auto&, auto&) { self.showMainWindow(); }},
        {"openSettings", [](auto& self, auto&, auto&) { self.navigate(int(SidebarDestination::settings)); }},
        {"openOptimizer", [](auto& self, auto&, auto&) { self.navigate(int(SidebarDestination::optimizer)); }},
        {"scanCleanup",
         [](auto& self, auto& runtime, auto&) {
             self.navigate(int(SidebarDestination::optimizer));
             runtime.optimizer()->startCleanupScan();
         }},
        {"startCleaningMode:",
         [](auto& self, auto& runtime, auto& entry) {
             // An entry that carries anything but a 64-bit integer is dropped here, before any
             // setting changes.
             const auto* minutes = std::get_if<std::int64_t>(&entry.representedObject);
             if (!minutes) return;
             // A menu opened before is no way around the session's lock: nothing is stored or shown.
             if (const auto reason = runtime.cleaningModeFeature()->viewModel()->unavailableText()) {
                 runtime.settings()->operationMessage = *reason;
                 runtime.settings()->operationFailed = true;
                 return;
             }
             // A number of minutes that is not allowed is not stored, so the earlier setting
             // stays, but the request itself still goes ahead.
             if (AppSettings::isAllowedAutoExit(*minutes))
                 runtime.settings()->setCleaningModeAutoExitMinutes(static_cast<int>(*minutes));
             self.navigate(int(SidebarDestination::tweaks));
             // Posted so that the request comes a turn after the navigation. The runtime is held
             // weakly, as it may be gone by then.
             self.host_.mainLoop->post([weak = std::weak_ptr<AppRuntime>(runtime.shared_from_this())] {
                 if (const auto strong = weak.lock()) strong->cleaningModeFeature()->viewModel()->requestEnable();
             });
         }},
        {"stopCleaningMode",
         [](auto&, auto& runtime, auto&) { runtime.cleaningModeFeature()->viewModel()->deactivate(); }},
        {"performFinderAction:",
         [](auto&, auto& runtime, auto& entry) {
             // Two filters: the entry has to carry a string, and that string has to name a known
             // action; otherwise nothing happens.
             const auto* raw = std::get_if<std::string>(&entry.representedObject);
             if (!raw) return;
             if (const auto action = finderActionFromRawValue(*raw)) runtime.utilities()->performFinderAction(*action);
         }},
        {"toggleClipboardHistory",
         [](auto&, auto& runtime, auto&) {
             const auto& utilities = runtime.utilities();
             utilities->setClipboardHistoryEnabled(!utilities->clipboardHistoryEnabled.get());
         }},
        {"clearClipboardHistory", [](auto&, auto& runtime, auto&) { runtime.utilities()->clearClipboardHistory(); }},
        {"toggleAutoClearClipboard",
         [](auto&, auto& runtime, auto&) { runtime.utilities()->toggleAutoClearClipboard(); }},
        {"clearClipboard", [](auto&, auto& runtime, auto&) { runtime.utilities()->clearClipboard(); }},
        {"captureScreen:",
         [](auto&, auto& runtime, auto& entry) {
             // Tag 0 captures an area and tag 1 a window; every other tag, 2 as much as 7, falls
             // through to the full screen.
             runtime.utilities()->captureScreenshot(entry.tag == 0   ? ScreenCaptureMode::area
                                                    : entry.tag == 1 ? ScreenCaptureMode::window
                                                                     : ScreenCaptureMode::fullScreen);
         }},
        {"showDesktop", [](auto&, auto& runtime, auto&) { runtime.utilities()->showDesktop(); }},
        {"startScreenSaver", [](auto&, auto& runtime, auto&) { runtime.utilities()->startScreenSaver(); }},
        {"sleepDisplays", [](auto&, auto& runtime, auto&) { runtime.utilities()->sleepDisplays(); }},
        {"pickColor", [](auto&, auto& runtime, auto&) { runtime.utilities()->pickColor(); }},
        {"centerAllWindows", [](auto&, auto& runtime, auto&) { runtime.utilities()->centerAllWindows(); }},
        {"minimizeAllWindows", [](auto&, auto& runtime, auto&) { runtime.utilities()->minimizeAll(); }},
        {"minimizeAllExceptActive",
         [](auto&, auto& runtime, auto&) { runtime.utilities()->minimizeAllExceptActive(); }},
        {"isolateWindow", [](auto&, auto& runtime, auto&) { runtime.utilities()->isolateWindow(); }},
        {"undoWindowChanges", [](auto&, auto& runtime, auto&) { runtime.utilities()->undoWindowChanges(); }},
        {"closeAllFinderWindows", [](auto&, auto& runtime, auto&) { runtime.utilities()->closeAllFinderWindows(); }},
        {"toggleSoundMute", [](auto&, auto& runtime, auto&) { runtime.utilities()->toggleSoundMute(); }},
        {"toggleMicrophoneMute", [](auto&, auto& runtime, auto&) { runtime.utilities()->toggleMicrophoneMute(); }},
        {"cycleAudioOutput", [](auto&, auto& runtime, auto&) { runtime.utilities()->cycleAudioOutput(); }},
        {"toggleKeepAwake",
         [](auto&, auto& runtime, auto&) { runtime.utilities()->setKeepAwake(!runtime.utilities()->keepAwake.get()); }},
        {"toggleLaunchAtLogin",
         [](auto&, auto& runtime, auto&) { runtime.setLaunchAtLogin(!runtime.settings()->launchAtLogin.get()); }},
        {"checkForUpdates",
         [](auto& self, auto& runtime, auto&) {
             self.navigate(int(SidebarDestination::settings));
             runtime.checkForUpdates();
         }},
        {"showMenuBarAccess",
         [](auto& self, auto&, auto&) {
             // The panel waits until the menu has had time to close. The runtime is locked again
             // inside the task because it may have gone during the delay.
             self.afterMenuCloses([](ApplicationUIController& controller) {
                 if (const auto strong = controller.runtime_.lock()) strong->showMenuBarAccess();
             });
         }},
        {"openMenuBarAccessItem:",
         [](auto& self, auto&, auto& entry) {
             const auto* id = std::get_if<std::string>(&entry.representedObject);
             if (!id) return;
             // The ID may be missing if the menu was rebuilt with another list since this entry
             // was made; the choice is then dropped.
             const auto found = self.menuBarAccessItemsByID_.find(*id);
             if (found == self.menuBarAccessItemsByID_.end()) return;
             // The item is copied into the task. The map can be replaced by a rebuild during the
             // delay, so an iterator or reference into it might no longer be valid.
             self.afterMenuCloses([item = found->second](ApplicationUIController& controller) {
                 if (const auto strong = controller.runtime_.lock())
                     strong->menuBarAccessFeature()->viewModel()->open(item);
             });
         }},
        {"refreshMenuBarAccess",
         [](auto& self, auto& runtime, auto&) {
             if (self.host_.accessibility && self.host_.accessibility->isProcessTrusted())
                 runtime.menuBarAccessFeature()->viewModel()->refresh();
         }},
    };
    // The strong pointer is held until the handler returns, which keeps the reference passed to it
    // valid even if the last other owner lets go meanwhile.
    const auto runtime = runtime_.lock();
    if (!runtime) return;
    if (const auto found = actions.find(entry.action); found != actions.end()) found->second(*this, *runtime, entry);
}

}  // namespace velmo
