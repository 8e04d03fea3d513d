/*
 * Decides from names, path shapes and lstat data which applications may be removed and which
 * leftovers may go with them. CleanUninstallPlaces supplies the folders that the checks measure
 * against. Identifiers are tested as plain text before paths are built from them, so a malformed
 * one never reaches the disk. relatedPaths merely names candidates; isSafeRelatedTarget judges
 * whether one may be deleted. An answer describes the file system at the moment of the call and
 * can be outdated afterwards.
 */
#include "optimizer/CleanUninstallPolicy.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "support/AsciiText.h"
#include "support/PathChecks.h"

namespace velmo::optimizer {

namespace {

namespace fs = std::filesystem;
using platform::Locations;

// Plain ranges instead of std::isalpha keep the result independent of the locale and defined for
// bytes above 0x7f.
bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// The values match the struct's fields by position: applicationSupport() becomes dataHome and
// logs() becomes stateHome. Since these are all paths, reordering the fields would compile and
// silently swap folders.
CleanUninstallPlaces CleanUninstallPlaces::from(const Locations& locations) {
    CleanUninstallPlaces places{locations.home(),  locations.applicationSupport(), locations.configHome(),
                                locations.caches(), locations.logs(),              {}};
    for (const auto folder : {Locations::UserDirectory::desktop, Locations::UserDirectory::documents,
                              Locations::UserDirectory::download, Locations::UserDirectory::videos,
                              Locations::UserDirectory::music, Locations::UserDirectory::pictures,
                              Locations::UserDirectory::publicShare}) {
        const fs::path path = locations.userDirectory(folder);
        // A folder configured as home itself, or outside it, adds no name. Only the last component
        // is kept, so ~/Media/Musik contributes "Musik".
        if (support::isStrictlyBelow(path, places.home))
            places.userFolderNames.insert(support::standardizedPath(path).filename().string());
    }
    return places;
}

// Compared with exact case, and in addition to userFolderNames, so these English names stay
// protected on a system whose folders are named in another language.
const std::set<std::string>& CleanUninstallPolicy::protectedUserFolderNames() {
    static const std::set<std::string> names{"Desktop", "Documents", "Downloads",    "Movies",          "Music",
                                             "Pictures", "Public",   "CloudStorage", "Mobile Documents"};
    return names;
}

// Two dots mean three elements because isEntryIdentifier has already refused empty ones:
// "org.example.App" passes, "org.example" has too few dots, and "org..App" fails despite having
// two.
bool CleanUninstallPolicy::isValidIdentifier(std::string_view identifier) {
    return isEntryIdentifier(identifier) && std::count(identifier.begin(), identifier.end(), '.') >= 2;
}

bool CleanUninstallPolicy::isEntryIdentifier(std::string_view identifier) {
    if (identifier.empty() || identifier.size() > kLongestIdentifier) return false;
    std::size_t start = 0;
    while (true) {
        // find gives npos for the last element, and min turns that into the text's end, which
        // stops the loop. For "a.b" the ends are 1 and 3.
        const std::size_t end = std::min(identifier.find('.', start), identifier.size());
        const std::string_view element = identifier.substr(start, end - start);
        // Refusing empty elements rules out leading, trailing and doubled dots, and with them "."
        // and "..": for "a." the second round sees an empty element at position 2.
        if (element.empty() || isAsciiDigit(element.front())) return false;
        for (const char c : element)
            if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != '_' && c != '-') return false;
        if (end == identifier.size()) break;
        start = end + 1;
    }
    return true;
}

bool CleanUninstallPolicy::isOwnFolderName(std::string_view name) {
    if (name.size() < 3 || name.front() == '.') return false;
    // Without the cast, bytes of UTF-8 letters would be negative where char is signed and count as
    // control characters.
    for (const char c : name)
        if (c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    // Folders of these names in the XDG homes belong to many programs at once.
    static const std::set<std::string, std::less<>> shared{
        "applications", "autostart",  "bin",    "cache",
        "config",       "dconf",      "data",   "desktop-directories",
        "flatpak",      "fontconfig", "fonts",  "icons",
        "keyrings",     "lib",        "local",  "menus",
        "mime",         "pulse",      "share",  "sounds",
        "state",        "systemd",    "themes", "trash",
        "var",          "velmo",
    };
    // The name is lowercased before the lookup, so "Cache" is refused like "cache"; new entries in
    // the set must be lowercase to have an effect.
    return !shared.contains(support::asciiLowercased(std::string(name)));
}

// "firefox" passes as an own folder name and "org.example.App" as an application id, while "vi" is
// too short and "config" is shared.
bool CleanUninstallPolicy::namesOwnFolders(std::string_view identifier) {
    return isEntryIdentifier(identifier) && (isValidIdentifier(identifier) || isOwnFolderName(identifier));
}

bool CleanUninstallPolicy::isUnitOf(std::string_view fileName, std::string_view identifier) {
    if (!namesOwnFolders(identifier)) return false;
    std::string_view name = fileName;
    // One folder suffix at most is taken off, so "org.example.App.service.d" is judged as
    // "org.example.App.service".
    for (const std::string_view folder : {".d", ".wants", ".requires"})
        if (name.ends_with(folder)) {
            name.remove_suffix(folder.size());
            break;
        }
    static const std::set<std::string, std::less<>> types{"automount", "device",  "mount", "path",
                                                          "scope",     "service", "slice", "socket",
                                                          "swap",      "target",  "timer"};
    // The last dot separates the type, because the identifier may contain dots itself.
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || !types.contains(name.substr(dot + 1))) return false;
    const std::string_view unit = name.substr(0, dot);
    if (unit == identifier) return true;
    // A template ("<id>@") or one of its instances.
    return unit.size() > identifier.size() && unit.starts_with(identifier) && unit[identifier.size()] == '@';
}

// Only a direct child of the installation counts; a path deeper inside an application's folder
// does not.
bool CleanUninstallPolicy::isFlatpak(const fs::path& url, const CleanUninstallPlaces& places) {
    const fs::path item = support::standardizedPath(url);
    return support::isStrictlyBelow(item, places.flatpakApplications()) &&
           item.parent_path() == support::standardizedPath(places.flatpakApplications());
}

std::optional<fs::path> CleanUninstallPolicy::linkedProgram(const fs::path& link,
                                                            const CleanUninstallPlaces& places) {
    const fs::path item = support::standardizedPath(link);
    struct stat st {};
    if (item.parent_path() != support::standardizedPath(places.programs()) ||
        ::lstat(item.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return std::nullopt;
    std::error_code targetError, homeError;
    // Both sides are resolved because home may itself be reached through a link; comparing a
    // resolved target with an unresolved home would then fail.
    const fs::path target = fs::canonical(item, targetError);
    const fs::path home = fs::canonical(places.home, homeError);
    if (targetError || homeError || !support::isStrictlyBelow(target, home)) return std::nullopt;
    if (::lstat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid())
        return std::nullopt;
    return target;
}

// Tests the identifier and the location first, then the item's kind on disk. An item that fits no
// place, or cannot be read, is refused.
bool CleanUninstallPolicy::isEligibleApplication(const fs::path& url, const std::string& bundleIdentifier,
                                                 const CleanUninstallPlaces& places,
                                                 const std::optional<std::string>& currentBundleIdentifier) {
    const fs::path item = support::standardizedPath(url);
    if (!isEntryIdentifier(bundleIdentifier)) return false;
    // The program never offers to remove itself.
    if (currentBundleIdentifier && bundleIdentifier == *currentBundleIdentifier) return false;

    const bool flatpak = isFlatpak(item, places);
    // A Flatpak's folder is named by its application id: that is what its own tool removes.
    if (flatpak && (!isValidIdentifier(bundleIdentifier) || item.filename() != bundleIdentifier))
        return false;
    const bool program = item.parent_path() == support::standardizedPath(places.programs());
    if (!flatpak && !program && !support::isStrictlyBelow(item, places.applications())) return false;

    struct stat st {};
    if (::lstat(item.c_str(), &st) != 0) return false;
    // The item is a link here, so the search for links on the way from home stops at its parent
    // folder; linkedProgram judges where it leads.
    if (S_ISLNK(st.st_mode))
        return program && linkedProgram(item, places) && hasNoSymlink(places.home, item.parent_path());
    // A regular file fits anywhere but as a Flatpak, a folder anywhere but in ~/.local/bin;
    // sockets, devices and the like fit nowhere.
    const bool shapeFits = S_ISREG(st.st_mode) ? !flatpak : S_ISDIR(st.st_mode) && !program;
    return shapeFits && hasNoSymlink(places.home, item);
}

std::vector<fs::path> CleanUninstallPolicy::relatedBases(const CleanUninstallPlaces& places) {
    const fs::path candidates[] = {
        places.configHome,          places.dataHome,          places.cacheHome,
        places.stateHome,           places.home / ".var/app", places.desktopEntries(),
        places.configHome / "autostart", places.configHome / "systemd/user",
    };
    std::vector<fs::path> bases;
    // The XDG variables can point outside home. Such a base is dropped, which isSafeRelatedTarget
    // relies on when it treats everything in a base as lying below home.
    for (const auto& base : candidates)
        if (support::isStrictlyBelow(base, places.home)) bases.push_back(support::standardizedPath(base));
    return bases;
}

// Not filtered by home, unlike relatedBases: a folder outside home is still returned, but
// isSafeRelatedTarget approves nothing in it.
std::vector<fs::path> CleanUninstallPolicy::namedFolderBases(const CleanUninstallPlaces& places) {
    return {places.configHome, places.dataHome, places.cacheHome, places.stateHome};
}

std::vector<fs::path> CleanUninstallPolicy::relatedPaths(const std::string& identifier,
                                                         const CleanUninstallPlaces& places) {
    if (!isEntryIdentifier(identifier)) return {};
    std::vector<fs::path> paths;
    // A short id such as "vi" skips this path and yields just the two desktop files, whereas
    // "org.example.App" yields all three.
    if (namesOwnFolders(identifier)) paths.push_back(places.home / ".var/app" / identifier);
    const std::string entry = identifier + ".desktop";
    paths.push_back(places.desktopEntries() / entry);
    paths.push_back(places.configHome / "autostart" / entry);
    return paths;
}

// Every test must pass, and a path that lstat cannot read is refused. The path tests come first
// and need no disk access.
bool CleanUninstallPolicy::isSafeRelatedTarget(const fs::path& candidate, const CleanUninstallPlaces& places,
                                               bool allowDirectoryRoot) {
    const fs::path target = support::standardizedPath(candidate);
    bool inBase = false;
    for (const auto& base : relatedBases(places)) inBase = inBase || support::isStrictlyBelow(target, base);
    if (!inBase) return false;

    // Every base lies strictly below home, so the target does too.
    const auto components = support::pathComponents(target);
    // Starting after home's own components keeps a parent of home from mattering. With home
    // /home/ana, the target /home/ana/.config/Music/x is checked from ".config" on and refused at
    // "Music".
    for (std::size_t i = support::pathComponents(places.home).size(); i < components.size(); ++i)
        if (protectedUserFolderNames().contains(components[i]) || places.userFolderNames.contains(components[i]))
            return false;

    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0 || S_ISLNK(st.st_mode) || st.st_uid != ::getuid()) return false;
    // Without the caller's explicit permission a folder is refused, since deleting one takes its
    // whole content along.
    if (!allowDirectoryRoot && S_ISDIR(st.st_mode)) return false;
    return hasNoSymlink(places.home, target);
}

bool CleanUninstallPolicy::hasNoSymlink(const fs::path& root, const fs::path& target) {
    return support::hasNoSymbolicLink(root, target);
}

}  // namespace velmo::optimizer
