#pragma once

#include "platform/Locations.h"
#include "platform/ProcessLauncher.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

namespace velmo {

// The relaunch marker: a small file naming the version that an update hand-off is installing, read at
// the next launch to tell whether that version now runs.
class UpdateRelaunchCoordinator {
public:
    struct Marker {
        std::string version;
    };

    // Without a marker location the marker is "PendingUpdate.json" in the folder
    // "com.quintel.Velmo" of the user's support folder.
    explicit UpdateRelaunchCoordinator(const platform::Locations& locations,
                                       std::optional<std::filesystem::path> markerURL = std::nullopt);

    // Starts the relaunch monitor `monitorProgram` through the launcher.
    UpdateRelaunchCoordinator(const platform::Locations& locations,
                              std::shared_ptr<platform::ProcessLauncher> launcher,
                              std::filesystem::path monitorProgram,
                              std::optional<std::filesystem::path> markerURL = std::nullopt);

    const std::filesystem::path& markerURL() const { return markerURL_; }

    // Writes the marker atomically (folders 0700, file 0600), replacing an earlier one.
    std::error_code markPending(const std::string& version) const;
    // Deletes the marker; every error, a missing file included, is ignored.
    void removePending() const;
    // The marker's version, or nothing when no readable marker with a string "version" exists.
    std::optional<std::string> pendingVersion() const;

    // Starts the relaunch monitor detached, with the version as its one argument, and keeps no hold
    // of it; the start's failure is the error (without a launcher: ENOSYS).
    std::error_code startMonitor(const std::string& version) const;

    static std::string encode(const Marker& marker);

private:
    std::filesystem::path markerURL_;
    std::shared_ptr<platform::ProcessLauncher> launcher_;
    std::filesystem::path monitorProgram_;
};

}  // namespace velmo
