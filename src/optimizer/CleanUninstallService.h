#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "optimizer/CleanUninstallPolicy.h"
#include "optimizer/CleanUninstalling.h"
#include "optimizer/OptimizerProcessRunner.h"
#include "platform/InstalledApplications.h"
#include "platform/MainLoop.h"
#include "platform/ProcessLauncher.h"
#include "platform/ProcessTable.h"
#include "platform/Workspace.h"

namespace velmo::optimizer {

// What Clean Uninstall works with besides the user's places.
struct CleanUninstallFacilities {
    std::shared_ptr<platform::MainLoop> mainLoop;  // receives progress and completion
    std::shared_ptr<platform::ProcessLauncher> launcher;
    std::shared_ptr<const platform::ProcessTable> processes;
    // Asks a running application's windows to close before its removal.
    std::shared_ptr<platform::Workspace> workspace;
    // What else is installed: nothing another application claims is a leftover. Without it only the
    // user's own desktop and autostart entries are known.
    std::shared_ptr<const platform::InstalledApplications> installed;
    // The tools' complete environment; its LC_ALL, LC_MESSAGES or LANG picks the names' language.
    std::map<std::string, std::string> environment;
    // The program's own application id: never offered for removal.
    std::optional<std::string> currentBundleIdentifier;
    std::string flatpak = "/usr/bin/flatpak";
    // Whether a tool may be started; empty: a regular file this process may run.
    OptimizerProcessRunner::ExecutableCheck isExecutable;
};

// Lists the user's removable applications and removes one with its leftovers, permanently. Every
// target is recorded (device, inode, owner, allocated size) after the running check and checked
// again right before it is deleted; deletions go through the safe deletion walker, never across a
// link or onto another mount; a Flatpak itself is removed only by its own tool. A running
// application (a process whose program is one of its files) has its windows asked to close and is
// given kQuitWait to quit; one that still runs, or shows no window that could be asked, is refused.
// Leftovers are the folders named like the application (its id, its program's name or its entry's
// Name, in any case) in the XDG homes, ~/.var/app/<id>, its entries, units and an AppImage's icons;
// nothing that another installed application (a desktop entry of any XDG data folder, an autostart
// entry, a Flatpak or a snap) claims by name, names by path or is, is ever one. Destroying the
// service neither waits for a run nor lets it report: the worker keeps what it uses alive and its
// reports are dropped.
class CleanUninstallService : public CleanUninstalling {
public:
    static constexpr double kRunningProbeSeconds = 20;
    // How long a running application is given to quit once its windows were asked to close, and how
    // often it is looked for meanwhile (on the main loop's clock).
    static constexpr std::chrono::milliseconds kQuitWait{5000};
    static constexpr std::chrono::milliseconds kQuitPoll{100};
    static constexpr double kFlatpakRemovalSeconds = 120;

    // One item recorded right before the removal starts.
    struct Target {
        std::filesystem::path url;   // standardized
        std::filesystem::path root;  // the folder it lies in, reached from home without links
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::uint32_t owner = 0;
        std::int64_t bytes = 0;  // allocated size when recorded
        bool isApplication = false;
        bool isLink = false;  // a program's link in ~/.local/bin, removed as the link itself
    };

    CleanUninstallService(CleanUninstallPlaces places, CleanUninstallFacilities facilities);
    ~CleanUninstallService() override;
    CleanUninstallService(const CleanUninstallService&) = delete;
    CleanUninstallService& operator=(const CleanUninstallService&) = delete;

    std::vector<InstalledApplication> installedApplications() const override;
    std::vector<std::filesystem::path> removalPreview(const InstalledApplication& application) const override;
    void uninstall(const InstalledApplication& application, std::vector<std::filesystem::path> approved,
                   Progress progress, Completion completion) override;

    // The allocated bytes of the regular files at or below the path, links not followed and other
    // mounts not entered.
    static std::int64_t allocatedSize(const std::filesystem::path& path);

private:
    class Engine;

    std::shared_ptr<const Engine> engine_;
    // Present while the service lives; reports of a run check it before calling out.
    std::shared_ptr<const bool> alive_;
};

}  // namespace velmo::optimizer
