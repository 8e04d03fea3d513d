#include "optimizer/CleanUninstallPolicy.h"

#include <sys/stat.h>
#include <unistd.h>

#include "support/PathChecks.h"

namespace velmo::optimizer {

namespace {

namespace fs = std::filesystem;
using platform::Locations;

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

CleanUninstallPlaces CleanUninstallPlaces::from(const Locations& locations) {
    CleanUninstallPlaces places{locations.home(),  locations.applicationSupport(), locations.configHome(),
                                locations.caches(), locations.logs(),              {}};
    for (const auto folder : {Locations::UserDirectory::desktop, Locations::UserDirectory::documents,
                              Locations::UserDirectory::download, Locations::UserDirectory::videos,
                              Locations::UserDirectory::music, Locations::UserDirectory::pictures,
                              Locations::UserDirectory::publicShare}) {
        const fs::path path = locations.userDirectory(folder);
        if (support::isStrictlyBelow(path, places.home))
            places.userFolderNames.insert(support::standardizedPath(path).filename().string());
    }
    return places;
}

const std::set<std::string>& CleanUninstallPolicy::protectedUserFolderNames() {
    static const std::set<std::string> names{"Desktop", "Documents", "Downloads",    "Movies",          "Music",
                                             "Pictures", "Public",   "CloudStorage", "Mobile Documents"};
    return names;
}

bool CleanUninstallPolicy::isValidIdentifier(std::string_view identifier) {
    if (identifier.empty() || identifier.size() > kLongestIdentifier) return false;
    int elements = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = std::min(identifier.find('.', start), identifier.size());
        const std::string_view element = identifier.substr(start, end - start);
        if (element.empty() || isAsciiDigit(element.front())) return false;
        for (const char c : element)
            if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != '_' && c != '-') return false;
        ++elements;
        if (end == identifier.size()) break;
        start = end + 1;
    }
    return elements >= 3;
}

bool CleanUninstallPolicy::isFlatpak(const fs::path& url, const CleanUninstallPlaces& places) {
    const fs::path item = support::standardizedPath(url);
    return support::isStrictlyBelow(item, places.flatpakApplications()) &&
           item.parent_path() == support::standardizedPath(places.flatpakApplications());
}

bool CleanUninstallPolicy::isEligibleApplication(const fs::path& url, const std::string& bundleIdentifier,
                                                 const CleanUninstallPlaces& places,
                                                 const std::optional<std::string>& currentBundleIdentifier) {
    const fs::path item = support::standardizedPath(url);
    if (!isValidIdentifier(bundleIdentifier)) return false;
    // The program never offers to remove itself.
    if (currentBundleIdentifier && bundleIdentifier == *currentBundleIdentifier) return false;

    const bool flatpak = isFlatpak(item, places);
    // A Flatpak's folder is named by its id: that is what its own tool removes.
    if (flatpak && item.filename() != bundleIdentifier) return false;
    if (!flatpak && !support::isStrictlyBelow(item, places.applications())) return false;

    struct stat st {};
    if (::lstat(item.c_str(), &st) != 0) return false;
    const bool shapeFits = S_ISDIR(st.st_mode) || (!flatpak && S_ISREG(st.st_mode));
    return shapeFits && hasNoSymlink(places.home, item);
}

std::vector<fs::path> CleanUninstallPolicy::relatedBases(const CleanUninstallPlaces& places) {
    const fs::path candidates[] = {
        places.configHome,          places.dataHome,          places.cacheHome,
        places.stateHome,           places.home / ".var/app", places.desktopEntries(),
        places.configHome / "autostart", places.configHome / "systemd/user",
    };
    std::vector<fs::path> bases;
    for (const auto& base : candidates)
        if (support::isStrictlyBelow(base, places.home)) bases.push_back(support::standardizedPath(base));
    return bases;
}

std::vector<fs::path> CleanUninstallPolicy::relatedPaths(const std::string& identifier,
                                                         const CleanUninstallPlaces& places) {
    if (!isValidIdentifier(identifier)) return {};
    const std::string entry = identifier + ".desktop";
    return {places.configHome / identifier,
            places.dataHome / identifier,
            places.cacheHome / identifier,
            places.stateHome / identifier,
            places.home / ".var/app" / identifier,
            places.desktopEntries() / entry,
            places.configHome / "autostart" / entry};
}

bool CleanUninstallPolicy::isSafeRelatedTarget(const fs::path& candidate, const CleanUninstallPlaces& places,
                                               bool allowDirectoryRoot) {
    const fs::path target = support::standardizedPath(candidate);
    bool inBase = false;
    for (const auto& base : relatedBases(places)) inBase = inBase || support::isStrictlyBelow(target, base);
    if (!inBase) return false;

    // Every base lies strictly below home, so the target does too.
    const auto components = support::pathComponents(target);
    for (std::size_t i = support::pathComponents(places.home).size(); i < components.size(); ++i)
        if (protectedUserFolderNames().contains(components[i]) || places.userFolderNames.contains(components[i]))
            return false;

    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0 || S_ISLNK(st.st_mode) || st.st_uid != ::getuid()) return false;
    if (!allowDirectoryRoot && S_ISDIR(st.st_mode)) return false;
    return hasNoSymlink(places.home, target);
}

bool CleanUninstallPolicy::hasNoSymlink(const fs::path& root, const fs::path& target) {
    return support::hasNoSymbolicLink(root, target);
}

}  // namespace velmo::optimizer
