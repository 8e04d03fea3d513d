/*
 * Turns written places into real folders. A place is first split into the XDG folder it names,
 * that folder's name in a sandbox, and the remainder; the two resolve methods then join these
 * parts, one onto the user's folders and the other onto an application's sandbox. Each result
 * carries the base that later checks measure it from.
 */
#include "cleanup/CleanupPlaces.h"

#include <utility>

#include "support/PathChecks.h"

namespace velmo::cleanup {

namespace {

// The XDG folder a written place begins with, its name inside a Flatpak's sandbox, and the rest.
struct WrittenPlace {
    // Points into the CleanupPlaces given to split, so it must not outlive that object.
    const std::filesystem::path* folder = nullptr;  // none: relative to the home folder
    std::string_view sandboxFolder;
    std::string_view rest;
};

WrittenPlace split(std::string_view place, const CleanupPlaces& places) {
    const std::pair<std::string_view, WrittenPlace> kinds[] = {
        {CleanupPlaces::kCacheHome, {&places.cacheHome, "cache", {}}},
        {CleanupPlaces::kConfigHome, {&places.configHome, "config", {}}},
        {CleanupPlaces::kDataHome, {&places.dataHome, "data", {}}},
    };
    // Each entry is copied because the table is const and the remainder is filled in below.
    for (auto [variable, written] : kinds) {
        if (!place.starts_with(variable)) continue;
        const std::string_view rest = place.substr(variable.size());
        // The variable must end at a slash or at the end of the text: "$XDG_CACHE_HOMES/a" matches
        // no entry and is taken as relative to the home folder.
        if (!rest.empty() && rest.front() != '/') continue;
        // The slash is dropped because joining a path that starts with one would replace the
        // folder. "$XDG_CACHE_HOME/pip" leaves "pip", and the bare variable leaves nothing.
        written.rest = rest.empty() ? rest : rest.substr(1);
        return written;
    }
    return {nullptr, {}, place};
}

}  // namespace

CleanupPlaces CleanupPlaces::of(const platform::Locations& locations) {
    return {locations.home(), locations.caches(), locations.configHome(), locations.applicationSupport()};
}

CleanupPlaces CleanupPlaces::below(const std::filesystem::path& home) {
    return {home, home / ".cache", home / ".config", home / ".local/share"};
}

CleanupPlaces CleanupPlaces::standardized() const {
    return {support::standardizedPath(home), support::standardizedPath(cacheHome),
            support::standardizedPath(configHome), support::standardizedPath(dataHome)};
}

CleanupPlace CleanupPlaces::resolve(std::string_view place) const {
    const WrittenPlace written = split(place, *this);
    if (!written.folder) return {home / written.rest, home};
    // A folder moved out of the home folder is judged from itself.
    const auto& folder = *written.folder;
    // With home /home/u, a data folder of /mnt/data is its own base, while /home/u/.local/share
    // has /home/u.
    return {folder / written.rest, support::isStrictlyBelow(folder, home) ? home : folder};
}

CleanupPlace CleanupPlaces::resolveInFlatpak(std::string_view place, std::string_view application) const {
    const WrittenPlace written = split(place, *this);
    // For application org.example.App, "$XDG_CONFIG_HOME/a" becomes
    // .var/app/org.example.App/config/a below home. The base stays home even when the user's own
    // XDG folder lies elsewhere.
    std::filesystem::path sandbox = home / ".var/app" / application;
    if (written.folder) sandbox /= written.sandboxFolder;
    return {sandbox / written.rest, home};
}

}  // namespace velmo::cleanup
