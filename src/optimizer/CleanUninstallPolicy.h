#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Locations.h"

namespace velmo::optimizer {

// The user's places that Clean Uninstall looks at.
struct CleanUninstallPlaces {
    std::filesystem::path home;
    std::filesystem::path dataHome;    // $XDG_DATA_HOME
    std::filesystem::path configHome;  // $XDG_CONFIG_HOME
    std::filesystem::path cacheHome;   // $XDG_CACHE_HOME
    std::filesystem::path stateHome;   // $XDG_STATE_HOME
    // The names of the user's XDG folders (desktop, documents, downloads…) that lie below home.
    std::set<std::string> userFolderNames;

    static CleanUninstallPlaces from(const platform::Locations& locations);

    // Where the user keeps AppImages and application folders.
    std::filesystem::path applications() const { return home / "Applications"; }
    // The user's own programs (the XDG base directories' executable folder).
    std::filesystem::path programs() const { return home / ".local/bin"; }
    // The user's own Flatpak installation: one folder per application id.
    std::filesystem::path flatpakApplications() const { return dataHome / "flatpak" / "app"; }
    // The user's desktop entries.
    std::filesystem::path desktopEntries() const { return dataHome / "applications"; }
};

// Which applications may be offered for removal and which leftover paths may be deleted. Reads file
// metadata only (never following a final link), changes nothing, keeps no state; safe from any thread.
struct CleanUninstallPolicy {
    static constexpr std::size_t kLongestIdentifier = 255;  // bytes

    // Folder names that no leftover path may hold below home.
    static const std::set<std::string>& protectedUserFolderNames();

    // An application id: at least three elements separated by ".", each of ASCII letters, digits,
    // "_" and "-" and not starting with a digit; at most 255 bytes. Only such an id names leftovers:
    // it can never be "..", hold a "/" or name a shared folder.
    static bool isValidIdentifier(std::string_view identifier);
    // A desktop entry's id that may name a listed application: one or more elements of the same
    // characters as an application id, separated by "."; at most 255 bytes.
    static bool isEntryIdentifier(std::string_view identifier);
    // Whether a folder of that name in the XDG homes can be one application's own: at least 3 bytes, not
    // hidden, no "/" nor control character, and not the name of a folder programs share ("config",
    // "cache", "share", "applications"…, in any case).
    static bool isOwnFolderName(std::string_view name);
    // Whether the folders named like the id are its own: an application id, or a shorter entry id that
    // is an own folder name.
    static bool namesOwnFolders(std::string_view identifier);
    // Whether a file of the user's units is one of the id's: "<id>.<type>" or "<id>@<instance>.<type>"
    // of a unit type, or the drop-in and dependency folders of one ("….d", "….wants", "….requires").
    static bool isUnitOf(std::string_view fileName, std::string_view identifier);

    // The file a symbolic link directly in ~/.local/bin leads to, all links resolved, when it is a
    // regular file of the user's below home (a package manager's install for the user).
    static std::optional<std::filesystem::path> linkedProgram(const std::filesystem::path& link,
                                                              const CleanUninstallPlaces& places);

    // Whether the item may be listed and removed: an entry id that is not the program's own, and
    // either strictly below ~/Applications (a folder, or a regular file), a regular file directly in
    // ~/.local/bin or a link there that leads to the user's own program (linkedProgram), or the folder
    // of its application id in the user's Flatpak installation; no link on the way from home, and the
    // item itself no link but for the one in ~/.local/bin.
    static bool isEligibleApplication(const std::filesystem::path& url, const std::string& bundleIdentifier,
                                      const CleanUninstallPlaces& places,
                                      const std::optional<std::string>& currentBundleIdentifier);
    // Whether the url is the folder of a Flatpak of the user's installation (by its path only).
    static bool isFlatpak(const std::filesystem::path& url, const CleanUninstallPlaces& places);

    // The folders that leftovers lie in, in the order they are looked at; only those inside home.
    static std::vector<std::filesystem::path> relatedBases(const CleanUninstallPlaces& places);
    // The folders whose children are leftovers when named like the application: the config, data,
    // cache and state homes.
    static std::vector<std::filesystem::path> namedFolderBases(const CleanUninstallPlaces& places);
    // The leftover paths that the id alone names, exact, in order: ~/.var/app/<id> (only for an id that
    // names its own folders), its desktop and autostart entries. The folders named like the
    // application and the user's units of the id are found by listing (the service). Nothing for an
    // id that is no entry id.
    static std::vector<std::filesystem::path> relatedPaths(const std::string& identifier,
                                                           const CleanUninstallPlaces& places);

    // Whether a leftover path may be deleted: strictly below one of the related bases, no component
    // below home a protected or user folder name, no link on the way from home, the item itself no
    // link and the user's; a folder only when allowDirectoryRoot.
    static bool isSafeRelatedTarget(const std::filesystem::path& candidate, const CleanUninstallPlaces& places,
                                    bool allowDirectoryRoot);
    // Whether every step from the root down to the target exists and is no link (the root itself is
    // not looked at beyond being a real folder).
    static bool hasNoSymlink(const std::filesystem::path& root, const std::filesystem::path& target);
};

}  // namespace velmo::optimizer
