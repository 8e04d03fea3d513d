#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/PermissionManaging.h"
#include "platform/Defaults.h"
#include "platform/FinderExtensionControl.h"
#include "platform/MainLoop.h"
#include "platform/Permissions.h"
#include "support/Observable.h"
#include "support/ScheduleRunner.h"

namespace velmo {

// The setup assistant: whether the two input permissions and the file manager extension are there,
// whether its sheet is presented, and when it presents itself (the launches of a fresh installation
// until the assistant is finished or dismissed). Permissions and the extension are switched outside the
// program, so after the user went there it looks again a few times. Main thread only.
class SetupAssistantModel : public support::ObservableObject,
                            public std::enable_shared_from_this<SetupAssistantModel> {
public:
    static constexpr std::string_view completedKey = "setupAssistant.completed";
    // Where the completed flag is absent, a value under any of these keys means the program has run on
    // this machine before the assistant existed.
    static constexpr std::array<std::string_view, 5> existingInstallationKeys = {
        "cleaningMode.autoExitMinutes", "app.runInBackground", "app.showMenuBarIcon", "updates.automatic",
        "shortcuts.assignments"};
    // The checks after a visit to the system's settings, as delays between them.
    static constexpr std::array<int, 5> refreshDelaysMilliseconds = {0, 400, 800, 1500, 2500};

    struct Dependencies {
        std::shared_ptr<platform::Defaults> defaults;
        // Kept, never asked: the checks ask the system's permissions directly.
        std::shared_ptr<PermissionManaging> permissionManager;
        std::shared_ptr<platform::Permissions> permissions;
        std::function<bool()> finderExtensionStatus;
        std::function<void()> openFinderExtensionSettings;
        std::shared_ptr<platform::MainLoop> mainLoop;
        bool isAutomatedTest = false;
    };

    // Decides the first-run presentation and checks once. It stores the completed flag as true for an
    // installation from before the assistant, and as false when it presents itself without a stored
    // answer, so that it comes again until it is finished or dismissed.
    static std::shared_ptr<SetupAssistantModel> make(Dependencies dependencies);
    // The extension's status and settings through the platform's extension control.
    static Dependencies dependencies(std::shared_ptr<platform::Defaults> defaults,
                                     std::shared_ptr<PermissionManaging> permissionManager,
                                     std::shared_ptr<platform::Permissions> permissions,
                                     std::shared_ptr<platform::FinderExtensionControl> finderExtension,
                                     std::shared_ptr<platform::MainLoop> mainLoop, bool isAutomatedTest);

    support::Published<bool> isPresented{this, false};
    support::Published<bool> accessibilityGranted{this, false};
    support::Published<bool> inputMonitoringGranted{this, false};
    support::Published<bool> finderExtensionEnabled{this, false};
    // Called when Accessibility and Input Monitoring have just both become granted.
    std::function<void()> onInputPermissionsReady;

    bool allReady() const {
        return accessibilityGranted.get() && inputMonitoringGranted.get() && finderExtensionEnabled.get();
    }
    const std::shared_ptr<PermissionManaging>& permissionManager() const { return deps_.permissionManager; }

    // Why this session cannot grant the permission at all (its step is locked with it); nothing where
    // it can.
    std::optional<std::string> unavailableText(platform::Permission permission) const;
    static constexpr const char* kPermissionUnavailableText =
        "Nggak bisa diaktifin di sesi desktop ini: izin input cuma ada di sesi X11, bukan Wayland.";

    // Reads the three conditions again.
    void refresh();
    // Starts the checks at 0, 400, 1200, 2700 and 5200 ms (ending early once all is ready), in place
    // of any still running.
    void refreshAfterSystemSettings();
    bool isRefreshing() const { return refreshTask_.isRunning(); }
    // Ends the checks, marks the assistant completed for good and hides it.
    void dismiss();
    // Checks, then shows the sheet.
    void present();

    // The rows' buttons: each asks (or opens the system's place), checks, and starts the checks.
    void requestAccessibility();
    void requestInputMonitoring();
    void openFinderExtension();

private:
    explicit SetupAssistantModel(Dependencies dependencies);

    Dependencies deps_;
    support::ScheduleRunner refreshTask_;
};

}  // namespace velmo
