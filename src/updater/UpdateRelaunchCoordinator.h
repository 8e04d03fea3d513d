#pragma once

#include "platform/Locations.h"

#include <filesystem>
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

    const std::filesystem::path& markerURL() const { return markerURL_; }

    // Writes the marker atomically (folders 0700, file 0600), replacing an earlier one.
    std::error_code markPending(const std::string& version) const;
    // Deletes the marker; every error, a missing file included, is ignored.
    void removePending() const;
    // The marker's version, or nothing when no readable marker with a string "version" exists.
    std::optional<std::string> pendingVersion() const;

    static std::string encode(const Marker& marker);

private:
    std::filesystem::path markerURL_;
};

}  // namespace velmo
