#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "optimizer/CleanUninstallModels.h"
#include "optimizer/CleanUninstalling.h"
#include "platform/MainLoop.h"
#include "support/Observable.h"

namespace velmo::optimizer {

// The state of the Clean Uninstall window: the list, the selection, the confirmation with the paths it
// would delete, and the progress and outcome of a removal. Main thread only. The list and the paths
// are read off the main thread and posted back; what is posted back reaches the view model weakly.
// While a removal runs, open(), close() and a second confirmation are refused silently.
class CleanUninstallViewModel : public support::ObservableObject,
                                public std::enable_shared_from_this<CleanUninstallViewModel> {
public:
    // Runs blocking work off the main thread.
    using Background = std::function<void(std::function<void()>)>;

    // An empty background runs each piece of work on a thread of its own.
    static std::shared_ptr<CleanUninstallViewModel> make(std::shared_ptr<CleanUninstalling> service,
                                                         std::shared_ptr<platform::MainLoop> mainLoop,
                                                         Background background = {});

    support::Published<bool> isPresented{this, false};
    support::Published<std::vector<InstalledApplication>> applications{this};
    support::Published<std::optional<std::string>> selectedApplicationID{this};
    support::Published<bool> isLoading{this, false};
    support::Published<bool> isUninstalling{this, false};
    support::Published<double> progress{this, 0.0};
    support::Published<std::string> status{this};
    // The window writes it to ask; clearing it cancels.
    support::Published<std::optional<InstalledApplication>> pendingConfirmation{this};
    // What the pending removal would delete, the application first; absent while it is being read.
    support::Published<std::optional<std::vector<std::filesystem::path>>> pendingTargets{this};
    support::Published<std::optional<CleanUninstallResult>> result{this};
    support::Published<std::optional<std::string>> errorMessage{this};

    std::optional<InstalledApplication> selectedApplication() const;

    void open();
    void close();
    // Removes the pending application and what was shown with it; refused while those paths load.
    void confirmUninstall();

    const std::shared_ptr<CleanUninstalling>& service() const { return service_; }

private:
    CleanUninstallViewModel(std::shared_ptr<CleanUninstalling> service, std::shared_ptr<platform::MainLoop> mainLoop,
                            Background background);
    void pendingChanged(const std::optional<InstalledApplication>& pending);
    void finish(const InstalledApplication& application, CleanUninstalling::Outcome outcome);

    std::shared_ptr<CleanUninstalling> service_;
    std::shared_ptr<platform::MainLoop> mainLoop_;
    Background background_;
    // Tells a preview that still counts from one overtaken by a newer ask or a cancel.
    std::uint64_t previewGeneration_ = 0;
    support::Connection pendingConnection_;
};

}  // namespace velmo::optimizer
