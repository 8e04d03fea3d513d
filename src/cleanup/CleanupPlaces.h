#pragma once

#include <filesystem>
#include <string_view>

#include "platform/Locations.h"

namespace velmo::cleanup {

// A place resolved: the folder, and the base it must lie safely below.
struct CleanupPlace {
    std::filesystem::path url;
    std::filesystem::path base;
};

// The user's base folders that the clean-up engine's places are written against: the home folder and
// the XDG cache, configuration and data folders. A place is written "$XDG_CACHE_HOME/…",
// "$XDG_CONFIG_HOME/…" or "$XDG_DATA_HOME/…" below that folder, or relative to the home folder.
struct CleanupPlaces {
    std::filesystem::path home;
    std::filesystem::path cacheHome;
    std::filesystem::path configHome;
    std::filesystem::path dataHome;

    static constexpr std::string_view kCacheHome = "$XDG_CACHE_HOME";
    static constexpr std::string_view kConfigHome = "$XDG_CONFIG_HOME";
    static constexpr std::string_view kDataHome = "$XDG_DATA_HOME";

    // The folders the locations name.
    static CleanupPlaces of(const platform::Locations& locations);
    // The XDG folders at their standard places below the home folder.
    static CleanupPlaces below(const std::filesystem::path& home);
    // Every folder standardized.
    CleanupPlaces standardized() const;

    // The folder a written place names. Its base is the home folder, or the XDG folder itself when
    // that lies elsewhere.
    CleanupPlace resolve(std::string_view place) const;
    // The same place inside the sandbox of a Flatpak application: the XDG folders are its own
    // ~/.var/app/<id>/cache, config and data; a home-relative place lies below ~/.var/app/<id>.
    CleanupPlace resolveInFlatpak(std::string_view place, std::string_view application) const;
};

}  // namespace velmo::cleanup
