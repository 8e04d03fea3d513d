#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/SelfUninstalling.h"
#include "platform/FinderExtensionControl.h"
#include "platform/MainLoop.h"
#include "support/Observable.h"
#include "support/ScheduleRunner.h"

namespace velmo {

// The self-uninstall assistant: the file manager extension must be off first, then the program
// switches its tweaks off, removes itself and quits. The extension is switched outside the program,
// so after the user went there it looks again a few times. Main thread only.
class SelfUninstallAssistantModel : public support::ObservableObject,
                                    public std::enable_shared_from_this<SelfUninstallAssistantModel> {
public:
    // The checks after a visit to the system's settings, as delays between them.
    static constexpr std::array<int, 5> refreshDelaysMilliseconds = {0, 400, 800, 1500, 2500};

    struct Dependencies {
        std::shared_ptr<SelfUninstalling> service;
        std::function<bool()> finderExtensionStatus;
        std::function<void()> openFinderExtensionSettings;
        std::function<void()> terminateApplication;
        std::shared_ptr<platform::MainLoop> mainLoop;
    };

    // Checks once.
    static std::shared_ptr<SelfUninstallAssistantModel> make(Dependencies dependencies);
    // The extension's status and settings through the platform's extension control.
    static Dependencies dependencies(std::shared_ptr<SelfUninstalling> service,
                                     std::shared_ptr<platform::FinderExtensionControl> finderExtension,
                                     std::function<void()> terminateApplication,
                                     std::shared_ptr<platform::MainLoop> mainLoop);

    support::Published<bool> isPresented{this, false};
    support::Published<bool> finderExtensionEnabled{this, false};
    support::Published<bool> canRemoveApplication{this, false};
    support::Published<bool> isUninstalling{this, false};
    support::Published<bool> showsConfirmation{this, false};
    // When set, the failure alert shows it.
    support::Published<std::optional<std::string>> errorMessage{this, std::nullopt};
    // Runs right before the uninstall (the runtime switches everything off).
    std::function<void()> prepareForUninstall = [] {};

    // Reads the extension's status and the copy's eligibility again.
    void refresh();
    // Starts the checks at 0, 400, 1200, 2700 and 5200 ms, ending at the first that reads the
    // extension off, in place of any still running.
    void refreshAfterSystemSettings();
    bool isRefreshing() const { return refreshTask_.isRunning(); }
    // Clears the last error, checks and shows the sheet.
    void present();
    // Hides the sheet, unless an uninstall runs.
    void dismiss();
    // The primary button: to the extension's settings while it is on, else the confirmation.
    void requestUninstall();
    // The confirmation's answer: switches everything off and removes the program.
    void confirmUninstall();
    // The step-1 button.
    void openFinderExtensionSettings();

private:
    explicit SelfUninstallAssistantModel(Dependencies dependencies);

    Dependencies deps_;
    support::ScheduleRunner refreshTask_;
};

}  // namespace velmo
