#pragma once

#include <array>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "core/AppSettings.h"
#include "core/KeyboardShortcut.h"
#include "core/ShortcutAction.h"
#include "platform/Host.h"
#include "support/Observable.h"
#include "utilities/AudioService.h"
#include "utilities/ClipboardService.h"
#include "utilities/ColorPickerService.h"
#include "utilities/KeepAwakeService.h"
#include "utilities/PointerService.h"
#include "utilities/ScreenCaptureMode.h"
#include "utilities/ScreenCaptureService.h"
#include "utilities/ScreenService.h"
#include "utilities/SystemCommand.h"
#include "utilities/clipboard_history/ClipboardHistoryControls.h"
#include "utilities/clipboard_history/ClipboardHistoryService.h"
#include "utilities/finder_actions/FinderAction.h"
#include "utilities/finder_actions/FinderActionsService.h"
#include "utilities/finder_actions/FinderMenuSettings.h"
#include "utilities/shortcuts/GlobalShortcutManager.h"
#include "utilities/windows/WindowService.h"

namespace velmo {

// The one object behind every on-demand utility and the global shortcuts that start them: it owns the
// services that do the work, publishes what the main window and the status-bar menu show, and reports
// the outcome of each user action through the settings store's result line. Main thread only; its
// handlers, tasks and subscriptions hold it weakly. It never keeps the settings store alive: once the
// store is gone, reports are dropped and the shortcut operations do nothing.
class UtilityViewModel : public support::ObservableObject,
                         public ClipboardHistoryControls,
                         public std::enable_shared_from_this<UtilityViewModel> {
public:
    // The keep-awake durations the main window offers, in minutes; 0 is never.
    static constexpr std::array<int, 5> allowedKeepAwakeMinutes = {15, 30, 60, 120, 0};

    static std::shared_ptr<UtilityViewModel> make(platform::Host host,
                                                  const std::shared_ptr<AppSettings>& settings);
    ~UtilityViewModel() override;

    support::Published<bool> keepAwake{this, false};
    // Minutes after which keep awake switches itself off; 0 means never. Not stored.
    support::Published<int> keepAwakeMinutes{this, 60};
    support::Published<bool> autoClearClipboard{this, false};
    // Copies of the history service's flag and of its number of entries.
    support::Published<bool> clipboardHistoryEnabled{this, false};
    support::Published<int> clipboardHistoryCount{this, 0};
    support::Published<bool> hideMouseCursor{this, false};
    support::Published<bool> centerMousePointer{this, false};
    support::Published<bool> soundMuted{this, false};
    support::Published<bool> microphoneMuted{this, false};
    support::Published<bool> isFinderExtensionEnabled{this, false};
    // Why no global shortcut can be recorded in this session, while that is so: the desktop binds none
    // for applications (a Wayland desktop without the GlobalShortcuts portal). Known once the session
    // has answered; until then shortcuts count as possible.
    support::Published<std::optional<std::string>> shortcutsUnavailableText{this, std::nullopt};
    // Why no screenshot can be taken in this session, once the desktop said it takes none for programs.
    support::Published<std::optional<std::string>> capturesUnavailableText{this, std::nullopt};

    // The owned services, built once in this order and never replaced.
    const std::shared_ptr<FinderActionsService>& finderActions() const { return finderActions_; }
    KeepAwakeService& keepAwakeService() const { return *keepAwakeService_; }
    const std::shared_ptr<ClipboardService>& clipboardService() const { return clipboardService_; }
    const std::shared_ptr<PointerService>& pointerService() const { return pointerService_; }
    AudioService& audioService() const { return *audioService_; }
    const std::shared_ptr<ClipboardHistoryService>& clipboardHistory() const { return clipboardHistory_; }
    // Every change of the menu switches is announced as the view model's own change too.
    const std::shared_ptr<FinderMenuSettings>& finderMenuSettings() const { return finderMenuSettings_; }
    const std::shared_ptr<GlobalShortcutManager>& shortcutManager() const { return shortcutManager_; }
    // Holds the one saved window arrangement that undo puts back.
    WindowService& windowService() const { return *windowService_; }
    const ColorPickerService& colorPicker() const { return colorPicker_; }

    // Set by the status-bar controller; the shortcuts call them when set.
    std::function<void()> onShowClipboardHistory;
    std::function<void()> onShowMenuBarAccess;

    // Reads the mute states and whether the file manager extension is enabled. The mute states only
    // once the launch's first frame is drawn: until then they read unmuted.
    void refreshExternalState();
    // Switches the history as the stored setting says (off without a store). Auto-clear is never
    // restored.
    void applyPersistentClipboardSettings();
    // Registers every stored assignment again. Once every answer is in, a refusal is reported once and
    // the completion hears whether all were registered (at once where the system answers at once).
    // A caller that reports the outcome in a line of its own passes reportsConflict false.
    void reloadShortcuts(std::function<void(bool allRegistered)> completion = {},
                         bool reportsConflict = true);
    // Keep awake, auto-clear, the history's monitoring and the pointer switches off. The shortcuts stay
    // registered and the stored history setting stays.
    void cleanup();

    void clearClipboard();
    void toggleAutoClearClipboard();
    // Auto-clear and the history exclude each other: switching auto-clear on wipes the history and
    // stores it as off; switching the history on only stops auto-clear.
    void setAutoClearClipboard(bool on);
    void setClipboardHistoryEnabled(bool on) override;
    void clearClipboardHistory() override;
    bool restoreClipboardHistory(const ClipboardHistoryEntry& entry) override;
    std::shared_ptr<ClipboardHistoryService> clipboardHistoryService() const override {
        return clipboardHistory_;
    }
    // On also (re)starts the automatic switch-off after keepAwakeMinutes.
    void setKeepAwake(bool on);
    void startScreenSaver();
    // Why the displays cannot be put to sleep here (a Wayland session, or an X server without display
    // power control); nothing where they can. Each failure of sleepDisplays() says the same.
    std::optional<std::string> displaySleepUnavailableText() const;
    void sleepDisplays();
    // Why this session lets no program show the desktop; nothing where it does.
    std::optional<std::string> showDesktopUnavailableText() const {
        return screenService_.showDesktopUnavailableText();
    }
    void showDesktop();
    void centerAllWindows();
    void minimizeAll();
    void minimizeAllExceptActive();
    void isolateWindow();
    void closeAllFinderWindows();
    void undoWindowChanges();
    void toggleSoundMute();
    void toggleMicrophoneMute();
    void cycleAudioOutput();
    void captureScreenshot(ScreenCaptureMode mode);
    // The colour picker, whose only report is a desktop without a sampler (a cancel says nothing).
    void pickColor();
    // Asks for the items, then runs the action; a cancelled panel reports nothing.
    void performFinderAction(FinderAction action);
    // Whether a successful action's result line is kept from the result line.
    static bool isSilentOnSuccess(FinderAction action);

    std::optional<KeyboardShortcut> shortcut(ShortcutAction action) const;
    // Registers the shortcut and stores it once the system granted it, or with none drops and removes
    // the action's. A shortcut that cannot be registered is reported and not stored.
    void setShortcut(const std::optional<KeyboardShortcut>& shortcut, ShortcutAction action);

    // Test seam: file manager actions with other openers in place of the default ones.
    void replaceFinderActions(std::shared_ptr<FinderActionsService> actions) {
        finderActions_ = std::move(actions);
    }

    // The running automatic switch-off of keep awake.
    bool hasKeepAwakeExitTask() const { return keepAwakeExitDeadline_.has_value(); }

    // What the four report texts say.
    static constexpr const char* kKeepAwakeEndedText = "Keep Awake udah dimatiin otomatis.";
    static constexpr const char* kShortcutConflictText =
        "Beberapa shortcut bentrok sama desktop atau aplikasi lain. Rekam kombinasi baru, ya.";
    static constexpr const char* kHistoryItemGoneText = "Item ini udah nggak ada di Clipboard History.";
    static constexpr const char* kDisplaySleepSessionText =
        "Nggak bisa di sesi desktop ini: matiin layar butuh sesi X11, bukan Wayland.";
    static constexpr const char* kDisplaySleepUnsupportedText =
        "Layar di sesi ini nggak bisa dimatiin: server X-nya nggak punya DPMS.";
    static constexpr const char* kShortcutsUnavailableText =
        "Shortcut global nggak bisa dipake di sesi desktop ini: desktop-nya nggak nyediain shortcut buat "
        "aplikasi. Pake tombol di sini aja.";

private:
    void refreshSoundState();
    void refreshFinderExtensionState();
    UtilityViewModel(platform::Host host, const std::shared_ptr<AppSettings>& settings);
    void setUp();
    void installShortcutHandlers();
    void refreshShortcutAvailability();
    void refreshCaptureAvailability();
    // Message first, then the flag; nothing once the store is gone.
    void report(const std::string& text, bool failed);
    void reportError(std::exception_ptr error);
    // Runs the work and reports its error, if any; answers whether it succeeded.
    template <class Work>
    bool reportingFailure(Work&& work);
    void cancelKeepAwakeExit();
    void armKeepAwakeExit(platform::MainLoop::Duration delay);
    // Ends keep awake once its deadline has passed (also after a suspend, when the timer ran late).
    bool endKeepAwakeIfDue();

    platform::Host host_;
    std::weak_ptr<AppSettings> settings_;

    std::shared_ptr<FinderActionsService> finderActions_;
    std::unique_ptr<KeepAwakeService> keepAwakeService_;
    std::shared_ptr<ClipboardService> clipboardService_;
    std::shared_ptr<PointerService> pointerService_;
    std::unique_ptr<AudioService> audioService_;
    std::shared_ptr<ClipboardHistoryService> clipboardHistory_;
    std::shared_ptr<FinderMenuSettings> finderMenuSettings_;
    std::shared_ptr<GlobalShortcutManager> shortcutManager_;
    std::unique_ptr<WindowService> windowService_;
    ScreenService screenService_;
    ScreenCaptureService screenCapture_;
    ColorPickerService colorPicker_;
    SystemCommandContext commandContext_;

    // The automatic switch-off of keep awake: a deadline on the continuous clock and the timer armed
    // for it. The system's timers stop while it sleeps, so the wake checks the deadline again.
    std::optional<platform::MainLoop::ContinuousTime> keepAwakeExitDeadline_;
    platform::Cancellable keepAwakeExitTask_;
    std::optional<platform::ObserverToken> wakeObserver_;
    support::Connection finderMenuSettingsWillChange_;
    support::Connection finderMenuSettingsDidChange_;
    support::Connection finderExtensionObserver_;
    support::Connection clipboardHistoryEnabledObserver_;
    support::Connection clipboardHistoryCountObserver_;
    bool soundServerAskable_ = false;
};

}  // namespace velmo
