#pragma once

#include <filesystem>
#include <string>

#include "platform/linux/XdgInstalledApplications.h"
#include "testkit/TempDir.h"

namespace velmo::testkit {

// The places where applications are installed, below a temporary folder and laid out as the system
// lays them out: a data folder like /usr/share beside the user's, the user's and a system Flatpak
// installation (app/<id>/current → <arch>/<branch>, whose "active" leads to the deployed commit with
// its files and exported entries), a snap folder, a runtime folder and a process table of its own.
struct InstalledSystem {
    std::filesystem::path home;
    std::filesystem::path root;  // the system's folders below it

    InstalledSystem(std::filesystem::path homeFolder, std::filesystem::path rootFolder)
        : home(std::move(homeFolder)), root(std::move(rootFolder)) {
        std::filesystem::create_directories(root / "proc");
        std::filesystem::create_directories(runtime());
        std::filesystem::permissions(runtime(), std::filesystem::perms::owner_all);
    }

    std::filesystem::path userData() const { return home / ".local/share"; }
    std::filesystem::path systemData() const { return root / "usr/share"; }
    std::filesystem::path userFlatpaks() const { return userData() / "flatpak"; }
    std::filesystem::path systemFlatpaks() const { return root / "var/lib/flatpak"; }
    std::filesystem::path runtime() const { return root / "run/user"; }

    platform::linux_impl::XdgInstalledApplications::Places places() const {
        platform::linux_impl::XdgInstalledApplications::Places places;
        // As a session with Flatpak's profile sees them: its exports among the data folders.
        places.dataFolders = {userData(), userFlatpaks() / "exports/share",
                              systemFlatpaks() / "exports/share", systemData()};
        places.flatpakInstallations = {userFlatpaks(), systemFlatpaks()};
        places.snaps = root / "snap";
        places.runtimeFolder = runtime();
        places.procRoot = root / "proc";
        return places;
    }

    // A desktop entry of an application in a data folder.
    void entry(const std::filesystem::path& dataFolder, const std::string& identifier,
               const std::string& name, const std::string& exec, const std::string& extra = "") const {
        writeFile(dataFolder / "applications" / (identifier + ".desktop"),
                  "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec + "\n" + extra);
    }

    // A Flatpak deployed in the installation, exporting its entry as flatpak does.
    void flatpak(const std::filesystem::path& installation, const std::string& identifier,
                 const std::string& name) const {
        const std::filesystem::path app = installation / "app" / identifier;
        const std::filesystem::path deploy = app / "x86_64/stable/0a1b2c";
        writeFile(deploy / "files/bin/run", "elf");
        writeFile(deploy / "metadata", "[Application]\nname=" + identifier + "\ncommand=run\n");
        const std::string entryName = identifier + ".desktop";
        writeFile(deploy / "export/share/applications" / entryName,
                  "[Desktop Entry]\nType=Application\nName=" + name +
                      "\nExec=/usr/bin/flatpak run --branch=stable --arch=x86_64 --command=run " +
                      identifier + "\nX-Flatpak=" + identifier + "\n");
        std::filesystem::create_directory_symlink("0a1b2c", app / "x86_64/stable/active");
        std::filesystem::create_directory_symlink("x86_64/stable", app / "current");
        std::filesystem::create_directories(installation / "exports/share/applications");
        std::filesystem::create_symlink(
            "../../../app/" + identifier + "/current/active/export/share/applications/" + entryName,
            installation / "exports/share/applications" / entryName);
    }

    // A snap as snapd mounts it: /snap/<name>/<revision> and its "current" link.
    void snap(const std::string& name) const {
        std::filesystem::create_directories(root / "snap" / name / "42/meta");
        std::filesystem::create_directory_symlink("42", root / "snap" / name / "current");
    }
};

}  // namespace velmo::testkit
