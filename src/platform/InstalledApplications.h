#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velmo::platform {

// The applications installed for the user on this system, whoever installed them: the desktop entries
// of every XDG data folder (the user's own first), the Flatpaks of every installation and the snaps.
// Every answer is read afresh; safe from any thread. What cannot be read is left out.
class InstalledApplications {
public:
    struct Application {
        enum class Kind { desktopEntry, flatpak, snap };

        Kind kind = Kind::desktopEntry;
        // The entry's id (its path below an "applications" folder without ".desktop", "/" made "-"),
        // the Flatpak's application id or the snap's name.
        std::string identifier;
        // The entry file, the Flatpak's folder in its installation (<installation>/app/<id>) or the
        // snap's folder.
        std::filesystem::path source;
        // The name the entry gives it (its Name key, in no language), or the Flatpak's exported one.
        std::optional<std::string> name;
        // The first word of the entry's Exec, as written (a path or a name looked up in $PATH).
        std::optional<std::string> program;
        // The absolute paths the entry names, standardized: its program, TryExec, working folder and
        // icon.
        std::vector<std::filesystem::path> paths;
        // The entry's icon when it is given by name (an icon theme's file of that name).
        std::optional<std::string> iconName;
        // The Flatpak an entry was exported by or made for (its X-Flatpak key).
        std::optional<std::string> flatpak;

        bool operator==(const Application&) const = default;
    };

    virtual ~InstalledApplications() = default;

    // What a desktop entry (support::DesktopEntry, or anything that reads like it) tells of the
    // application it starts.
    template <typename Entry>
    static Application describe(std::string identifier, std::filesystem::path source, const Entry& entry) {
        Application application;
        application.identifier = std::move(identifier);
        application.source = std::move(source);
        application.name = entry.value("Name");
        application.flatpak = entry.value("X-Flatpak");
        if (const auto arguments = entry.execArguments(); arguments && !arguments->empty())
            application.program = arguments->front();
        application.paths = entry.absolutePaths();
        if (auto icon = entry.value("Icon");
            icon && !icon->empty() && !std::filesystem::path(*icon).is_absolute())
            application.iconName = std::move(icon);
        return application;
    }

    virtual std::vector<Application> applications() const = 0;
    // Whether an entry, a Flatpak or a snap of that id is installed; reads names only.
    virtual bool isInstalled(const std::string& identifier) const = 0;
    // The application ids of the Flatpaks that have a sandbox running now.
    virtual std::set<std::string> runningFlatpaks() const = 0;
};

}  // namespace velmo::platform
