#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/InstalledApplications.h"

namespace velmo::platform::linux_impl {

// Reads what is installed from the places the desktop itself reads: the desktop entries below
// "applications" in $XDG_DATA_HOME and every folder of $XDG_DATA_DIRS (an entry that another one
// hides from the menu is installed all the same), the "app" folders of the user's, the system's and
// the configured Flatpak installations, and the snaps' folders. A Flatpak runs while one of its
// instances in $XDG_RUNTIME_DIR/.flatpak holds the lock its sandbox takes, or while a process of the
// user shows the sandbox's /.flatpak-info.
class XdgInstalledApplications : public InstalledApplications {
public:
    struct Places {
        std::vector<std::filesystem::path> dataFolders;           // $XDG_DATA_HOME first
        std::vector<std::filesystem::path> flatpakInstallations;  // the user's first
        std::filesystem::path snaps = "/snap";
        std::optional<std::filesystem::path> runtimeFolder;  // $XDG_RUNTIME_DIR
        std::filesystem::path procRoot = "/proc";

        // From the environment as the desktop reads it: the XDG defaults where a variable is unset
        // or not absolute, $FLATPAK_USER_DIR and $FLATPAK_SYSTEM_DIR, and the installations that
        // $FLATPAK_CONFIG_DIR (else /etc/flatpak) lists in installations.d.
        static Places fromEnvironment(const std::map<std::string, std::string>& environment);
    };

    explicit XdgInstalledApplications(Places places) : places_(std::move(places)) {}

    std::vector<Application> applications() const override;
    bool isInstalled(const std::string& identifier) const override;
    std::set<std::string> runningFlatpaks() const override;

private:
    Places places_;
};

}  // namespace velmo::platform::linux_impl
