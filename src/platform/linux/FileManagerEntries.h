#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Locations.h"
#include "platform/Log.h"

namespace velmo::platform::linux_impl {

// What one file manager's Velmo entry came to.
enum class FileManagerEntryStatus {
    ready,                // written (or, before any write, it can be)
    notInstalled,         // the file manager is not on PATH, or the host's path cannot be written there
    needsNautilusPython,  // GNOME Files is there but loads no Python extensions
    skippedForeignFile,   // a file of another program, or one we cannot read, sits where ours goes
    hostMissing,          // the file manager is there, but the host the entry would start is not
};

struct FileManagerEntryReport {
    std::string fileManager;  // "GNOME Files", "Dolphin", "Thunar"
    FileManagerEntryStatus status = FileManagerEntryStatus::notInstalled;
    bool operator==(const FileManagerEntryReport&) const = default;
};

// $PATH as its absolute folders; the system's usual ones when it is not set.
std::vector<std::filesystem::path> programSearchPath();
// Whether an executable of that name lies in one of the folders.
bool isOnSearchPath(const std::vector<std::filesystem::path>& searchPath, std::string_view program);

// The status as the extension window shows it.
std::string_view statusText(FileManagerEntryStatus status);

// The entries through which GNOME Files (a nautilus-python module), Dolphin (a service menu) and
// Thunar (a custom action in uca.xml) start the extension's host. Only files carrying our marker are
// ever replaced or removed; every write is atomic.
class FileManagerEntries {
public:
    struct Places {
        std::filesystem::path dataHome;                  // $XDG_DATA_HOME
        std::filesystem::path configHome;                // $XDG_CONFIG_HOME
        std::vector<std::filesystem::path> configDirs;   // $XDG_CONFIG_DIRS, for Thunar's default actions
        std::vector<std::filesystem::path> searchPath;   // $PATH
        // Where python3-nautilus puts the loader GNOME Files 43 takes Python extensions through.
        std::vector<std::filesystem::path> nautilusPythonLoaders;

        static Places fromProcess(const Locations& locations);
    };

    static constexpr std::string_view nautilusMarker =
        "# Velmo Finder Extension: written by Velmo, removed when the extension is switched off.";
    static constexpr std::string_view dolphinMarkerKey = "X-Velmo-Finder-Extension";
    static constexpr std::string_view thunarUniqueId = "velmo-finder-extension";

    FileManagerEntries(Places places, std::filesystem::path host, Logger log = {});

    // Writes the entry of every file manager on PATH and says what came of each.
    std::vector<FileManagerEntryReport> install();
    // Removes every entry of ours, whichever file manager is installed.
    void remove();
    // What install() would report, without writing.
    std::vector<FileManagerEntryReport> statuses() const;
    // The first of the host and its display part (beside it) that is not an executable file; an entry
    // is written only when there is none.
    std::optional<std::filesystem::path> missingProgram() const;

    std::filesystem::path nautilusModulePath() const;
    std::filesystem::path dolphinServiceMenuPath() const;
    std::filesystem::path thunarActionsPath() const;

    // The entries' texts for a host path; nothing when the path cannot be written in that form.
    static std::string nautilusModule(const std::filesystem::path& host);
    static std::optional<std::string> dolphinServiceMenu(const std::filesystem::path& host);
    static std::optional<std::string> thunarCommand(const std::filesystem::path& host);

    static constexpr std::string_view displayHostName = "velmo-finder-extension-display";

private:
    bool onPath(std::string_view program) const;
    bool hasNautilusPython() const;
    FileManagerEntryStatus nautilusStatus(bool write) const;
    FileManagerEntryStatus dolphinStatus(bool write) const;
    FileManagerEntryStatus thunarStatus(bool write) const;
    std::vector<FileManagerEntryReport> run(bool write) const;
    void removeThunarAction() const;
    // The user's uca.xml when it is a regular file we may read; `present` tells a missing file from one
    // left alone (logged unless quiet).
    std::optional<std::string> readThunarActions(bool& present, bool quiet) const;

    Places places_;
    std::filesystem::path host_;
    Logger log_;
};

}  // namespace velmo::platform::linux_impl
