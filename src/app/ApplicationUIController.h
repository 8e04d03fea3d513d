#pragma once

#include "platform/Host.h"
#include "support/ScheduleRunner.h"
#include "support/Signal.h"
#include "utilities/menu_bar_access/MenuBarAccessItem.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmo {

class AppRuntime;

// Posted on the in-process notification centre when the status item comes or goes from the desktop's
// status area (a tray host came or left, or the item was switched on or off).
inline constexpr std::string_view kVelmoStatusItemPresenceNotification =
    "com.quintel.Velmo.statusItemPresence";

// The application's presence outside the main window: the status-bar item with its icon, tooltip
// and menu, the taskbar-entry (Dock icon) policy, the main window brought forward on request (also
// before its opener exists), the live Cleaning Mode countdown and the doors of the two floating
// panels. Holds the runtime weakly. Main thread only.
class ApplicationUIController : public std::enable_shared_from_this<ApplicationUIController> {
public:
    // The Menu Bar Access panel's window; while it is visible the taskbar entry stays.
    static constexpr const char* kMenuBarAccessPanelWindow = "menuBarAccessPanel";
    // The presence checks after a start, each wait after the end of the one before; then every 15 s.
    static const std::vector<support::Milliseconds> kReconciliationDelays;
    static constexpr support::Milliseconds kReconciliationInterval{15000};
    // How long the menu takes to close before another window or program is acted on.
    static constexpr support::Milliseconds kMenuCloseDelay{120};
    // Told once when the last window closes while the program runs on without a status item to reach
    // it by: where it is, how to open it again and how to quit.
    static constexpr const char* kRunningOnTitle = "Velmo masih jalan";
    static constexpr const char* kRunningOnWithoutTrayText =
        "Desktop ini nggak nampilin ikon panel, jadi Velmo jalan di belakang tanpa ikon. Buka lagi dari menu "
        "aplikasi atau jalankan Velmo sekali lagi. Mau keluar? Klik Keluar dari Velmo (Ctrl+Q) di "
        "window-nya.";
    static constexpr const char* kRunningOnWithoutIconText =
        "Ikon panel Velmo lagi dimatiin, jadi Velmo jalan di belakang tanpa ikon. Buka lagi dari menu "
        "aplikasi atau jalankan Velmo sekali lagi. Mau keluar? Klik Keluar dari Velmo (Ctrl+Q) di "
        "window-nya.";

    // Also sets the utility view model's two panel hooks, which hold the controller (or the runtime)
    // weakly.
    static std::shared_ptr<ApplicationUIController> make(std::weak_ptr<AppRuntime> runtime, platform::Host host);
    ~ApplicationUIController();
    ApplicationUIController(const ApplicationUIController&) = delete;
    ApplicationUIController& operator=(const ApplicationUIController&) = delete;

    // Applies the presence settings, reschedules the reconciliation and, the first time, observes
    // window closes and the runtime's state.
    void start();
    // Installs or removes the status item as showMenuBarIcon says, and makes the application regular
    // unless it hides its taskbar entry while no main window shows. Never makes it an accessory.
    void refresh();
    // Makes the application regular and brings the main window forward, or remembers the request
    // until the window's opener is handed over.
    void showMainWindow();
    // The same, at the Tweaks page's switches of the file-manager menu.
    void showFinderMenuSettings();
    // The application's About panel, brought to the front.
    void showAbout();
    // Whether the desktop shows the status item now: it is switched on and a tray holds it.
    bool isStatusItemShown() const { return statusItem_ && statusItem_->hasButton(); }
    // Right before the menu shows: asks Menu Bar Access for a fresh list (seen at the next opening),
    // then rebuilds the menu.
    void menuWillOpen();
    void rebuildMenu();
    // The user chose a menu entry.
    void perform(const platform::StatusMenuEntry& entry);
    // Applies the taskbar-entry rule and, when no window of the program is left while it runs on
    // without a status item, tells the user once how to reach it.
    void handleWindowClosed();
    bool hasToldRunningOn() const { return toldRunningOn_; }
    void reconcileBackgroundPresentation();

    std::function<void()> openMainWindow;
    // Shows the clipboard history panel; handed over by the application scene, which owns the panel.
    std::function<void()> showClipboardHistoryPanel;
    bool pendingMainWindowRequest = false;
    int startCount() const { return startCount_; }

    // State for tests and the scene.
    const std::shared_ptr<platform::StatusItem>& statusItem() const { return statusItem_; }
    bool hasCountdownTimer() const { return countdownTimer_.has_value(); }
    bool hasPresentationHealthTask() const;
    const std::map<std::string, MenuBarAccessItem>& menuBarAccessItemsByID() const { return menuBarAccessItemsByID_; }

private:
    ApplicationUIController(std::weak_ptr<AppRuntime> runtime, platform::Host host);

    void installStatusItemIfNeeded();
    void removeStatusItem();
    // The menu as the runtime's state stands, asking nothing outside.
    void setMenuFromState();
    void refreshStatusIcon();
    void updateCountdownTimer(bool isActive);
    void observeRuntimeState();
    void scheduleStartupReconciliation();
    void cancelPresentationHealthTask();
    void applyAccessoryRule();
    bool isMenuBarAccessPanelVisible() const;
    // Brings the main window forward and then shows the page.
    void navigate(int destination);
    // Runs the task on the main loop after the menu has closed, while this controller lives.
    void afterMenuCloses(std::function<void(ApplicationUIController&)> task);
    void announceStatusItemPresence();
    void tellRunningOnIfUnreachable();

    std::weak_ptr<AppRuntime> runtime_;
    platform::Host host_;
    platform::Logger logger_;
    std::shared_ptr<platform::StatusItem> statusItem_;
    std::optional<platform::ObserverToken> closeObserver_;
    std::vector<support::Connection> stateObservers_;
    std::optional<platform::Cancellable> countdownTimer_;
    std::map<std::string, MenuBarAccessItem> menuBarAccessItemsByID_;
    support::ScheduleRunner presentationHealthTask_;
    platform::Cancellable presentationRepeat_;
    std::vector<platform::Cancellable> menuTasks_;
    int startCount_ = 0;
    bool toldRunningOn_ = false;
    // The installed item's menu is still empty: it is built after the launch's first frame.
    bool menuPending_ = false;
    bool tellingRunningOn_ = false;
};

}  // namespace velmo
