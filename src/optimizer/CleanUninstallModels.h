#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace velmo::optimizer {

// One application of the user's own that may be removed: an AppImage or a folder directly in
// ~/Applications that a desktop entry of the user starts, or a Flatpak installed for the user.
struct InstalledApplication {
    std::string name;              // shown to the user; may be empty
    std::string bundleIdentifier;  // the desktop entry's or the Flatpak's application id
    std::filesystem::path url;     // the AppImage, the application's folder or the Flatpak's folder

    // The standardized path of url ("." and ".." components and a trailing separator removed, links
    // not resolved): entries with the same one are the same application.
    std::string id() const;

    bool operator==(const InstalledApplication&) const = default;
};

// The outcome of a successful removal.
struct CleanUninstallResult {
    std::string applicationName;
    // Allocated bytes of the application and of every leftover actually removed, as measured when
    // the targets were recorded.
    std::int64_t cleanedBytes = 0;
    // Leftovers that were not removed: changed since they were shown, or their removal failed.
    int skippedItems = 0;

    bool operator==(const CleanUninstallResult&) const = default;
};

// Why a removal did not happen. Leftovers never cause one.
enum class CleanUninstallError {
    applicationStillRunning,
    applicationChanged,
    removalFailed,
};

// The text shown to the user, unchanged.
std::string description(CleanUninstallError error);

}  // namespace velmo::optimizer
