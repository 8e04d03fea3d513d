/*
 * Connects the utility services with the observable state values and the settings. make builds the
 * object and then calls setUp, which installs observers and shortcut handlers that hold the view
 * model weakly. An action calls a service, turns an exception into a failure message through
 * report, and changes the state values to match the outcome. Clipboard history and auto clear
 * exclude each other here, and cleanup stops the running features at quit.
 */
#include "utilities/UtilityViewModel.h"

#include <algorithm>

#include "core/GlobalShortcutError.h"
#include "support/ExceptionText.h"

namespace velmo {

namespace {

std::string errorText(const std::exception_ptr& error) {
    return support::exceptionText(error, "Perintah sistem gagal dijalankan.");
}

}  // namespace

std::shared_ptr<UtilityViewModel> UtilityViewModel::make(platform::Host host,
                                                         const std::shared_ptr<AppSettings>& settings) {
    // setUp needs weak_from_this, which stays empty until a shared_ptr owns the object, so the
    // constructor cannot do this work.
    auto viewModel = std::shared_ptr<UtilityViewModel>(new UtilityViewModel(std::move(host), settings));
    viewModel->setUp();
    return viewModel;
}

// The services are built from host_, because the parameter has been moved from. Members are
// initialised in the order of their declaration, so host_ must be declared before them.
UtilityViewModel::UtilityViewModel(platform::Host host, const std::shared_ptr<AppSettings>& settings)
    : host_(std::move(host)),
      finderActions_(std::make_shared<FinderActionsService>(host_)),
      keepAwakeService_(std::make_unique<KeepAwakeService>(host_.powerAssertions)),
      clipboardService_(ClipboardService::make(host_.mainLoop, host_.pasteboard, host_.systemEvents)),
      pointerService_(
          PointerService::make(host_.mainLoop, host_.pointerControl, host_.systemEvents, host_.screens)),
      audioService_(std::make_unique<AudioService>(host_.audioDevices)),
      screenService_(host_.screenSaver, host_.showDesktop, host_.accessibility),
      screenCapture_(SystemCommandContext::of(host_), *host_.locations, ScreenCaptureService::kCaptureTool,
                     host_.screenCapturer),
      colorPicker_(host_.colorSampler, host_.pasteboard),
      commandContext_(SystemCommandContext::of(host_)) {
    // Kept as a weak reference, so the settings may go away first; the methods that use them lock
    // and check.
    settings_ = settings;
    clipboardHistory_ = ClipboardHistoryService::make(host_);
    finderMenuSettings_ = FinderMenuSettings::make(host_);
    shortcutManager_ = GlobalShortcutManager::make(host_.hotKeys);
    windowService_ = std::make_unique<WindowService>(host_.workspace, host_.accessibility, host_.screens);
}

void UtilityViewModel::setUp() {
    // The callbacks below lock this pointer, so a call that comes after the view model has gone
    // does nothing, and the view model is not kept alive by its own services.
    const std::weak_ptr<UtilityViewModel> weak = weak_from_this();
    refreshFinderExtensionState();
    // Asking the sound server loads its library and waits for its answer: at launch, after the window
    // is drawn, and not before (refreshExternalState leaves it until then).
    const auto readSoundState = [weak] {
        if (const auto self = weak.lock()) {
            self->soundServerAskable_ = true;
            self->refreshSoundState();
        }
    };
    // Without an application there is no first frame to wait for, so the sound state is read now.
    if (host_.application)
        host_.application->afterFirstFrame(readSoundState);
    else
        readSoundState();
    finderMenuSettingsWillChange_ = finderMenuSettings_->objectWillChange.connect([weak] {
        if (const auto self = weak.lock()) self->objectWillChange.emit();
    });
    finderMenuSettingsDidChange_ = finderMenuSettings_->objectDidChange.connect([weak] {
        if (const auto self = weak.lock()) self->objectDidChange.emit();
    });
    // Switched in a window of this application, which stays active meanwhile: read it again at once.
    if (host_.finderExtension)
        finderExtensionObserver_ = host_.finderExtension->extensionEnabledChanged.connect([weak] {
            if (const auto self = weak.lock()) self->refreshFinderExtensionState();
        });
    // The handlers are in place before reloadShortcuts, at the end, registers the combinations, so
    // the first press already finds its handler.
    installShortcutHandlers();
    refreshShortcutAvailability();
    if (host_.hotKeys)
        host_.hotKeys->setAvailabilityHandler([weak] {
            if (const auto self = weak.lock()) self->refreshShortcutAvailability();
        });
    refreshCaptureAvailability();
    if (host_.screenCapturer)
        host_.screenCapturer->setAvailabilityHandler([weak] {
            if (const auto self = weak.lock()) self->refreshCaptureAvailability();
        });
    // The system ended keep awake on its own: the switch goes off with the failure text.
    keepAwakeService_->onLost = [weak] {
        const auto self = weak.lock();
        if (!self) return;
        // The deadline goes too, or the timer would later report a normal end for something
        // already lost.
        self->cancelKeepAwakeExit();
        self->keepAwake = false;
        self->report(KeepAwakeService::kFailureText, true);
    };
    clipboardHistoryEnabledObserver_ = clipboardHistory_->isEnabled.changed.connect([weak](const bool& on) {
        if (const auto self = weak.lock()) self->clipboardHistoryEnabled = on;
    });
    clipboardHistoryCountObserver_ =
        clipboardHistory_->entries.changed.connect([weak](const std::vector<ClipboardHistoryEntry>& entries) {
            if (const auto self = weak.lock()) self->clipboardHistoryCount = static_cast<int>(entries.size());
        });
    // The connections above bring later changes; the values that already stand are copied once
    // here.
    clipboardHistoryEnabled = clipboardHistory_->isEnabled.get();
    clipboardHistoryCount = static_cast<int>(clipboardHistory_->entries.get().size());
    if (host_.systemEvents) {
        // The timer stood still while the machine slept: end keep awake if its time has come, else arm
        // the timer again for what is left.
        wakeObserver_ = host_.systemEvents->addObserver(platform::SystemEvent::didWake, [weak] {
            const auto self = weak.lock();
            // endKeepAwakeIfDue both tests and ends, so true leaves nothing to arm.
            if (!self || !self->keepAwakeExitDeadline_ || self->endKeepAwakeIfDue()) return;
            // If the deadline is 5 minutes away on the continuous clock, the timer is armed for 5,
            // however much the old one had left.
            self->armKeepAwakeExit(*self->keepAwakeExitDeadline_ - self->host_.mainLoop->continuousNow());
        });
    }
    // These two come last because they act on what was wired above: enabling the history reaches
    // its observers, and registering needs the handlers.
    applyPersistentClipboardSettings();
    reloadShortcuts();
}

void UtilityViewModel::refreshShortcutAvailability() {
    // Either reason is enough: no press handler, or hot keys that answer false for this session. A
    // missing hot key object alone does not decide it.
    const bool unavailable = !shortcutManager_->hasPressHandler() ||
                             (host_.hotKeys && host_.hotKeys->isAvailableInSession() == false);
    shortcutsUnavailableText =
        unavailable ? std::optional<std::string>(kShortcutsUnavailableText) : std::nullopt;
}

void UtilityViewModel::refreshCaptureAvailability() {
    capturesUnavailableText = screenCapture_.sessionUnavailableText();
}

UtilityViewModel::~UtilityViewModel() {
    // The main loop and the event source are shared and may outlive this object, so its timer and
    // its observer are taken back here.
    keepAwakeExitTask_.cancel();
    if (wakeObserver_ && host_.systemEvents) host_.systemEvents->removeObserver(*wakeObserver_);
}

void UtilityViewModel::installShortcutHandlers() {
    const std::weak_ptr<UtilityViewModel> weak = weak_from_this();
    // Makes a handler from a member function without arguments; the handler runs it only while the
    // view model exists.
    const auto run = [weak](void (UtilityViewModel::*operation)()) {
        return [weak, operation] {
            if (const auto self = weak.lock()) ((*self).*operation)();
        };
    };
    auto& handlers = shortcutManager_->handlers;
    handlers[ShortcutAction::clearClipboard] = run(&UtilityViewModel::clearClipboard);
    handlers[ShortcutAction::toggleAutoClearClipboard] = run(&UtilityViewModel::toggleAutoClearClipboard);
    handlers[ShortcutAction::startScreenSaver] = run(&UtilityViewModel::startScreenSaver);
    handlers[ShortcutAction::sleepDisplays] = run(&UtilityViewModel::sleepDisplays);
    handlers[ShortcutAction::showDesktop] = run(&UtilityViewModel::showDesktop);
    handlers[ShortcutAction::centerAllWindows] = run(&UtilityViewModel::centerAllWindows);
    handlers[ShortcutAction::minimizeAll] = run(&UtilityViewModel::minimizeAll);
    handlers[ShortcutAction::minimizeAllExceptActive] = run(&UtilityViewModel::minimizeAllExceptActive);
    handlers[ShortcutAction::isolateWindow] = run(&UtilityViewModel::isolateWindow);
    handlers[ShortcutAction::closeAllFinderWindows] = run(&UtilityViewModel::closeAllFinderWindows);
    handlers[ShortcutAction::pickColor] = [weak] {
        if (const auto self = weak.lock()) self->pickColor();
    };
    handlers[ShortcutAction::toggleSoundMute] = run(&UtilityViewModel::toggleSoundMute);
    handlers[ShortcutAction::toggleMicrophoneMute] = run(&UtilityViewModel::toggleMicrophoneMute);
    handlers[ShortcutAction::cycleAudioOutput] = run(&UtilityViewModel::cycleAudioOutput);
    handlers[ShortcutAction::showClipboardHistory] = [weak] {
        const auto self = weak.lock();
        if (self && self->onShowClipboardHistory) self->onShowClipboardHistory();
    };
    handlers[ShortcutAction::showMenuBarAccess] = [weak] {
        const auto self = weak.lock();
        if (self && self->onShowMenuBarAccess) self->onShowMenuBarAccess();
    };
}

// There is one message slot, so a newer report replaces the older one. Without settings the
// message is dropped.
void UtilityViewModel::report(const std::string& text, bool failed) {
    const auto settings = settings_.lock();
    if (!settings) return;
    settings->operationMessage = text;
    settings->operationFailed = failed;
}

void UtilityViewModel::reportError(std::exception_ptr error) { report(errorText(error), true); }

// Runs the work at once, on the caller's thread, and returns true when it ended normally. An
// exception becomes the failure message and false, which callers use to hold back a success
// message or keep the old state.
template <class Work>
bool UtilityViewModel::reportingFailure(Work&& work) {
    try {
        work();
        return true;
    } catch (...) {
        reportError(std::current_exception());
        return false;
    }
}

// Housekeeping.

void UtilityViewModel::refreshExternalState() {
    // Skipped until the callback from setUp has run, so an early refresh does not touch the sound
    // server.
    if (soundServerAskable_) refreshSoundState();
    refreshFinderExtensionState();
}

void UtilityViewModel::refreshSoundState() {
    // Announced only when they changed: the status menu is built again for each announcement.
    if (const bool muted = audioService_->isOutputMuted(); muted != soundMuted.get()) soundMuted = muted;
    if (const bool muted = audioService_->isInputMuted(); muted != microphoneMuted.get())
        microphoneMuted = muted;
}

void UtilityViewModel::refreshFinderExtensionState() {
    isFinderExtensionEnabled = host_.finderExtension && host_.finderExtension->isExtensionEnabled();
}

void UtilityViewModel::applyPersistentClipboardSettings() {
    const auto settings = settings_.lock();
    // Without settings the history is switched off, not left as it was.
    clipboardHistory_->setEnabled(settings ? settings->clipboardHistoryEnabled.get() : false);
}

// Drops all registrations and asks again for each assignment in the settings. The completion gets
// true when no request was refused, which includes missing settings, since nothing was asked for
// then. With reportsConflict a refusal can also set the conflict message.
void UtilityViewModel::reloadShortcuts(std::function<void(bool allRegistered)> completion,
                                       bool reportsConflict) {
    shortcutManager_->unregisterAll();
    const auto settings = settings_.lock();
    if (!settings) {
        if (completion) completion(true);
        return;
    }
    // The answers may come at once or later: the last one in reports. One count stands for the loop
    // itself, so that answers given at once do not finish before every request went out.
    struct Tally {
        // With two assignments answered at once the count goes 1, 2, 1, 2, 1, and the settle after
        // the loop brings it to 0. Starting from 0, it would already be finished after the first
        // answer.
        std::size_t waiting = 1;
        bool allRegistered = true;
        std::function<void(bool)> completion;
    };
    const auto tally = std::make_shared<Tally>();
    tally->completion = std::move(completion);
    // Each request must settle exactly once: a missed call would leave the completion waiting for
    // ever, and an extra one would finish before the last answer.
    const auto settle = [weak = weak_from_this(), tally, reportsConflict] {
        if (--tally->waiting != 0) return;
        // When the view model has gone before the last answer, the completion is not called.
        const auto self = weak.lock();
        if (!self) return;
        // Where the session binds no shortcut at all the page says so; no combination is to blame.
        if (!tally->allRegistered && reportsConflict && !self->shortcutsUnavailableText.get())
            self->report(kShortcutConflictText, true);
        if (tally->completion) tally->completion(tally->allRegistered);
    };
    // A copy: nothing here changes the assignments, but a report may reach observers that do.
    const ShortcutAssignments assignments = settings->shortcutAssignments.get();
    for (const auto& [action, shortcut] : assignments) {
        ++tally->waiting;
        try {
            shortcutManager_->registerShortcut(shortcut, action,
                                               [tally, settle](ShortcutRegistration result) {
                                                   // Only this answer spoils the result; a superseded
                                                   // request still settles, but does not count as a
                                                   // refusal.
                                                   if (result == ShortcutRegistration::unavailable)
                                                       tally->allRegistered = false;
                                                   settle();
                                               });
        } catch (const GlobalShortcutError&) {
            // A throw takes the place of the callback's answer, so this branch has to settle for
            // it.
            tally->allRegistered = false;
            settle();
        }
    }
    // Gives back the count held for the loop. With no assignments, or with all answered by now,
    // the completion runs before this method returns.
    settle();
}

// Stops the running features and sets their switches to off. The clipboard history is only
// stopped, not disabled, and its saved flag is left alone, so the next start can switch it on
// again.
void UtilityViewModel::cleanup() {
    if (keepAwakeService_->isActive()) {
        try {
            keepAwakeService_->setActive(false);
        } catch (...) {
            // Releasing cannot be refused; nothing to report at quit.
        }
    }
    cancelKeepAwakeExit();
    keepAwake = false;
    clipboardService_->stop();
    autoClearClipboard = false;
    clipboardHistory_->stopMonitoring();
    pointerService_->setHideWhenIdle(false);
    pointerService_->setCenterAfterWake(false);
    hideMouseCursor = false;
    centerMousePointer = false;
    // A capture waiting for the user would outlive the program.
    screenCapture_.stop();
}

// Clipboard.

void UtilityViewModel::clearClipboard() {
    // Clearing comes before the change count is read, because the clearing is itself a change that
    // the count must include.
    host_.pasteboard->clearContents();
    // Our own clearing is not a copy that auto-clear should count.
    clipboardService_->observedChangeCount = host_.pasteboard->changeCount();
    report("Clipboard udah dikosongin.", false);
}

void UtilityViewModel::toggleAutoClearClipboard() {
    // The setter stores what the service reports, so the message below tells the actual state and
    // not just the requested one.
    setAutoClearClipboard(!autoClearClipboard.get());
    report(autoClearClipboard.get() ? "Auto Clear Clipboard aktif." : "Auto Clear Clipboard nonaktif.",
           false);
}

// Switching on first ends the clipboard history, deletes its entries and clears its saved flag, so
// the two features do not run together. Switching off does not bring the history back.
void UtilityViewModel::setAutoClearClipboard(bool on) {
    if (on && clipboardHistoryEnabled.get()) {
        clipboardHistory_->stopMonitoring();
        // The observer connected in setUp carries this change on to clipboardHistoryEnabled.
        clipboardHistory_->isEnabled = false;
        clipboardHistory_->deleteAll();
        if (const auto settings = settings_.lock())
            settings->setFlag(&AppSettings::clipboardHistoryEnabled, false);
    }
    clipboardService_->setAutoClear(on);
    autoClearClipboard = clipboardService_->isAutoClearActive();
}

// The reverse of setAutoClearClipboard: auto clear gives way before the history starts, so it
// cannot empty the clipboard while copies are being recorded.
void UtilityViewModel::setClipboardHistoryEnabled(bool on) {
    if (on && autoClearClipboard.get()) {
        clipboardService_->stop();
        autoClearClipboard = false;
    }
    clipboardHistory_->setEnabled(on);
    if (const auto settings = settings_.lock()) settings->setFlag(&AppSettings::clipboardHistoryEnabled, on);
}

void UtilityViewModel::clearClipboardHistory() {
    clipboardHistory_->deleteAll();
    report("Clipboard History udah dikosongin.", false);
}

bool UtilityViewModel::restoreClipboardHistory(const ClipboardHistoryEntry& entry) {
    const bool restored = clipboardHistory_->restore(entry);
    if (!restored) report(kHistoryItemGoneText, true);
    return restored;
}

// Keep awake.

void UtilityViewModel::setKeepAwake(bool on) {
    try {
        keepAwakeService_->setActive(on);
        keepAwake = on;
    } catch (...) {
        // The request did not go through, so the switch goes back to the opposite of what was
        // asked.
        keepAwake = !on;
        reportError(std::current_exception());
    }
    // The old timer goes in every case, also when keep awake is switched on twice, so the time
    // limit counts from the latest switch.
    cancelKeepAwakeExit();
    // Zero or fewer minutes mean no time limit: keep awake stays on without a timer or a deadline.
    if (!keepAwake.get() || keepAwakeMinutes.get() <= 0) return;
    const auto delay = std::chrono::minutes(keepAwakeMinutes.get());
    // The deadline is the reference and the timer only a reminder. After a sleep or an early
    // timer, what is left is worked out from this point and not from the original delay.
    keepAwakeExitDeadline_ = host_.mainLoop->continuousNow() + delay;
    armKeepAwakeExit(delay);
}

void UtilityViewModel::cancelKeepAwakeExit() {
    keepAwakeExitTask_.cancel();
    keepAwakeExitTask_ = {};
    // A timer callback that still gets to run finds no deadline and returns.
    keepAwakeExitDeadline_.reset();
}

void UtilityViewModel::armKeepAwakeExit(platform::MainLoop::Duration delay) {
    // Cancelled first, so at most one timer is pending even when the wake observer arms it again.
    keepAwakeExitTask_.cancel();
    keepAwakeExitTask_ = host_.mainLoop->after(delay, [weak = weak_from_this()] {
        const auto self = weak.lock();
        if (!self || !self->keepAwakeExitDeadline_) return;
        // A timer that ran early or slow is armed again for what is left.
        if (!self->endKeepAwakeIfDue())
            self->armKeepAwakeExit(*self->keepAwakeExitDeadline_ - self->host_.mainLoop->continuousNow());
    });
}

bool UtilityViewModel::endKeepAwakeIfDue() {
    // False also when there is no deadline, so a caller that goes on to read the deadline has to
    // check it first.
    if (!keepAwakeExitDeadline_ || host_.mainLoop->continuousNow() < *keepAwakeExitDeadline_) return false;
    setKeepAwake(false);
    report(kKeepAwakeEndedText, false);
    return true;
}

// Screen and windows.

void UtilityViewModel::startScreenSaver() {
    if (reportingFailure([&] { screenService_.startScreenSaver(); })) report("Screen saver dimulai.", false);
}

std::optional<std::string> UtilityViewModel::displaySleepUnavailableText() const {
    // A missing displays object counts as a session that cannot do it. The session is asked first,
    // so the display check is not reached where no program may do this.
    if (!host_.displays || !host_.displays->isSleepAvailableInSession()) return kDisplaySleepSessionText;
    // The tool ends well on a server without display power control although nothing happened.
    if (!host_.displays->canSleep()) return kDisplaySleepUnsupportedText;
    return std::nullopt;
}

void UtilityViewModel::sleepDisplays() {
    if (const auto reason = displaySleepUnavailableText()) {
        report(*reason, true);
        return;
    }
    // The outcome arrives on the main loop once the tool has ended.
    runSystemCommand(commandContext_, kDisplaySleepTool, kDisplaySleepArguments,
                     [weak = weak_from_this()](const std::string&, std::exception_ptr error) {
                         // The tool may end after the view model has gone; its outcome is then
                         // dropped.
                         const auto self = weak.lock();
                         if (!self) return;
                         if (error)
                             self->reportError(error);
                         else
                             self->report("Display dimatikan.", false);
                     });
}

void UtilityViewModel::showDesktop() {
    reportingFailure([&] { screenService_.showDesktop(); });
}

void UtilityViewModel::centerAllWindows() {
    if (reportingFailure([&] { windowService_->centerAllWindows(); }))
        report("Semua window udah dibalikin ke tengah.", false);
}

void UtilityViewModel::minimizeAll() {
    reportingFailure([&] { windowService_->minimizeAll(false); });
}

void UtilityViewModel::minimizeAllExceptActive() {
    reportingFailure([&] { windowService_->minimizeAll(true); });
}

void UtilityViewModel::isolateWindow() {
    reportingFailure([&] { windowService_->isolateFrontWindow(); });
}

void UtilityViewModel::closeAllFinderWindows() {
    reportingFailure([&] { windowService_->closeAllFinderWindows(); });
}

void UtilityViewModel::undoWindowChanges() {
    if (reportingFailure([&] { windowService_->restorePreviousArrangement(); }))
        report("Susunan window udah dibalikin seperti tadi.", false);
}

void UtilityViewModel::captureScreenshot(ScreenCaptureMode mode) {
    screenCapture_.capture(mode, [weak = weak_from_this()](std::exception_ptr error) {
        const auto self = weak.lock();
        // Success gives no message; only an error is reported.
        if (self && error) self->reportError(error);
    });
}

void UtilityViewModel::pickColor() {
    colorPicker_.pick([weak = weak_from_this()](const std::string& text) {
        if (const auto self = weak.lock()) self->report(text, true);
    });
}

// Sound.

void UtilityViewModel::toggleSoundMute() {
    // soundMuted takes the state the service returns, not simply the opposite of the old one. When
    // the toggle throws, it is not written and keeps its value.
    bool muted = soundMuted.get();
    if (reportingFailure([&] { muted = audioService_->toggleOutputMuted(); })) soundMuted = muted;
}

void UtilityViewModel::toggleMicrophoneMute() {
    bool muted = microphoneMuted.get();
    if (reportingFailure([&] { muted = audioService_->toggleInputMuted(); })) microphoneMuted = muted;
}

void UtilityViewModel::cycleAudioOutput() {
    std::string name;
    if (reportingFailure([&] { name = audioService_->cycleOutput(); }))
        report("Audio output sekarang: " + name + ".", false);
}

// File manager actions.

bool UtilityViewModel::isSilentOnSuccess(FinderAction action) {
    // The listed actions finish without a message. An action added to the enum later falls to the
    // default and reports its text until it is listed here.
    switch (action) {
        case FinderAction::copyContents:
        case FinderAction::newTextFile:
        case FinderAction::newMarkdownFile:
        case FinderAction::newWordDocument:
        case FinderAction::newExcelSpreadsheet:
        case FinderAction::newPowerPointPresentation:
        case FinderAction::openInTerminal:
            return true;
        default:
            return false;
    }
}

void UtilityViewModel::performFinderAction(FinderAction action) {
    finderActions_->pickAndPerform(action,
                                   [weak = weak_from_this(), action](FinderActionsService::Outcome outcome) {
                                       const auto self = weak.lock();
                                       if (!self) return;
                                       // Errors are reported for every action, also for those that
                                       // are silent on success.
                                       if (const auto* error = std::get_if<std::exception_ptr>(&outcome)) {
                                           self->reportError(*error);
                                           return;
                                       }
                                       if (!isSilentOnSuccess(action))
                                           self->report(std::get<std::string>(outcome), false);
                                   });
}

// Shortcuts.

std::optional<KeyboardShortcut> UtilityViewModel::shortcut(ShortcutAction action) const {
    // Missing settings and an action without a combination give the same empty result.
    const auto settings = settings_.lock();
    if (!settings) return std::nullopt;
    const auto& assignments = settings->shortcutAssignments.get();
    const auto it = assignments.find(action);
    if (it == assignments.end()) return std::nullopt;
    return it->second;
}

// Without a combination the hot key is released and the assignment removed at once. A new
// combination must pass the check of the settings and then the system's; it is saved only in the
// callback, so a refused one does not reach the settings.
void UtilityViewModel::setShortcut(const std::optional<KeyboardShortcut>& shortcut, ShortcutAction action) {
    const auto settings = settings_.lock();
    if (!settings) return;
    if (!shortcut) {
        shortcutManager_->unregister(action);
        settings->assignShortcut(std::nullopt, action);
        return;
    }
    // A combination that another action keeps in the settings is refused, also while that action's hot
    // key is not registered: the store would refuse it after the hot key was taken.
    const auto& assignments = settings->shortcutAssignments.get();
    // The action's own entry is skipped. If one action holds Ctrl+K, giving Ctrl+K to a second is
    // refused, while giving it to the first again passes.
    const bool takenInStore = std::any_of(assignments.begin(), assignments.end(), [&](const auto& entry) {
        return entry.first != action && entry.second == *shortcut;
    });
    try {
        // Thrown to the catch below, so this refusal is reported in the same way as an error
        // thrown by registerShortcut.
        if (takenInStore) throw GlobalShortcutError(GlobalShortcutError::Case::alreadyAssigned);
        // Stored once the system has granted it; a refusal or a newer choice stores nothing.
        shortcutManager_->registerShortcut(
            *shortcut, action,
            [weak = weak_from_this(), shortcut = *shortcut, action](ShortcutRegistration result) {
                const auto self = weak.lock();
                // A superseded request has been replaced by a newer choice, so it neither saves
                // nor reports anything.
                if (!self || result == ShortcutRegistration::superseded) return;
                if (result == ShortcutRegistration::unavailable) {
                    // Another combination would not help where the session binds none.
                    if (const auto reason = self->shortcutsUnavailableText.get())
                        self->report(*reason, true);
                    else
                        self->report(GlobalShortcutError(GlobalShortcutError::Case::unavailable).what(),
                                     true);
                    return;
                }
                const auto store = self->settings_.lock();
                if (!store) return;
                try {
                    store->assignShortcut(shortcut, action);
                } catch (...) {
                    // Another action took the combination in the store while the system was asked.
                    self->shortcutManager_->unregister(action);
                    self->reportError(std::current_exception());
                }
            });
    } catch (...) {
        // Handles only what is thrown before registerShortcut returns; answers that come later are
        // dealt with in the callback.
        reportError(std::current_exception());
    }
}

}  // namespace velmo
