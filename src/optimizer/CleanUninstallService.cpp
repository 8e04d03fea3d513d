#include "optimizer/CleanUninstallService.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <future>
#include <set>
#include <sstream>
#include <string_view>
#include <system_error>
#include <thread>

#include "cleanup/CleanupDirectoryWalk.h"
#include "cleanup/SafeDeletionWalker.h"
#include "optimizer/MainLoopReports.h"
#include "support/AsciiText.h"
#include "support/DesktopEntry.h"
#include "support/LocalizedCompare.h"
#include "support/PathChecks.h"
#include "support/SafeFile.h"
#include "support/UniqueFd.h"

namespace velmo::optimizer {

namespace {

namespace fs = std::filesystem;
using Target = CleanUninstallService::Target;

constexpr std::size_t kLargestEntry = 256 * 1024;
constexpr std::string_view kEntrySuffix = ".desktop";
// Icon themes hold an icon at <theme>/<size>/<context>/<name>.png.
constexpr int kIconDepth = 3;

// The direct children of a folder (itself not reached through a final link), hidden ones left out,
// sorted by name; empty when it cannot be listed.
std::vector<std::string> childNames(const fs::path& folder) {
    std::vector<std::string> names;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return names;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return names;
    }
    while (const dirent* entry = ::readdir(dir))
        if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// The language the names are shown in, as the environment sets it.
std::string localeOf(const std::map<std::string, std::string>& environment) {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const auto found = environment.find(name); found != environment.end() && !found->second.empty())
            return found->second;
    return {};
}

using Launcher = platform::InstalledApplications::Application;

// What every launcher (installed application or autostart entry) names, by its id: their program,
// TryExec, working folder and icon, where given as absolute paths.
using NamedPaths = std::map<std::string, std::vector<fs::path>>;

bool isAtOrBelow(const fs::path& path, const fs::path& folder) {
    return path == folder || support::isStrictlyBelow(path, folder);
}

// The path with every link resolved, or as it stands when that fails.
fs::path resolved(const fs::path& path) {
    std::error_code error;
    fs::path real = fs::canonical(path, error);
    return error ? support::standardizedPath(path) : real;
}

// Whether the folder is named for the application: its name is one of the names, alone or followed
// by a separator and more ("Tool-1.2"), compared without regard to case.
bool isNamedFor(const std::string& folder, const std::vector<std::string>& names) {
    const std::string given = support::asciiLowercased(folder);
    for (const auto& candidate : names) {
        const std::string wanted = support::asciiLowercased(candidate);
        if (wanted.empty() || !given.starts_with(wanted)) continue;
        if (given.size() == wanted.size() ||
            std::string_view("-_. ").find(given[wanted.size()]) != std::string_view::npos)
            return true;
    }
    return false;
}

// The text without blanks at either end.
std::string trimmedBlanks(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.pop_back();
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.erase(text.begin());
    return text;
}

// What the installed applications other than the one removed claim: none of it is a leftover.
struct Claims {
    std::set<std::string> names;  // ids, programs' file names, names and icon names, ASCII lower case
    std::vector<fs::path> paths;  // what they name
    std::set<fs::path> sources;   // their entries and folders

    void add(const Launcher& launcher) {
        names.insert(support::asciiLowercased(launcher.identifier));
        if (launcher.program)
            names.insert(support::asciiLowercased(fs::path(*launcher.program).filename().string()));
        if (launcher.name) names.insert(support::asciiLowercased(*launcher.name));
        if (launcher.iconName) names.insert(support::asciiLowercased(*launcher.iconName));
        paths.insert(paths.end(), launcher.paths.begin(), launcher.paths.end());
        sources.insert(support::standardizedPath(launcher.source));
    }
    bool claimsName(const std::string& name) const { return names.contains(support::asciiLowercased(name)); }
    // Whether the path is another's entry or folder, or holds what another names.
    bool claimsPath(const fs::path& path) const {
        return sources.contains(path) || std::any_of(paths.begin(), paths.end(), [&](const fs::path& other) {
                   return isAtOrBelow(other, path);
               });
    }
};

// The application as it would be removed now.
struct Removal {
    fs::path item;  // standardized
    // The package folder that the item, a link in ~/.local/bin, leads into, when it is the application's
    // alone.
    std::optional<fs::path> package;
    // The user's desktop entry that starts it (none for a Flatpak).
    std::optional<Launcher> entry;
    Claims others;
};

}  // namespace

class CleanUninstallService::Engine {
public:
    Engine(CleanUninstallPlaces places, CleanUninstallFacilities facilities)
        : places_(std::move(places)),
          facilities_(std::move(facilities)),
          runner_(facilities_.launcher, facilities_.environment, facilities_.isExecutable),
          locale_(localeOf(facilities_.environment)) {}

    const std::shared_ptr<platform::MainLoop>& mainLoop() const { return facilities_.mainLoop; }

    std::vector<InstalledApplication> list() const {
        // Keyed by the item's path: a later entry for the same item replaces the earlier one.
        std::map<std::string, InstalledApplication> found;
        const NamedPaths named = namedPaths(launchers());
        for (const auto& name : childNames(places_.desktopEntries())) {
            if (!name.ends_with(kEntrySuffix)) continue;
            if (auto application = fromEntry(name.substr(0, name.size() - kEntrySuffix.size()), named))
                found.insert_or_assign(application->id(), std::move(*application));
        }
        for (const auto& name : childNames(places_.flatpakApplications()))
            if (auto application = flatpak(name))
                found.insert_or_assign(application->id(), std::move(*application));

        std::vector<InstalledApplication> applications;
        for (auto& [path, application] : found) applications.push_back(std::move(application));
        std::stable_sort(applications.begin(), applications.end(),
                         [](const InstalledApplication& a, const InstalledApplication& b) {
                             return support::compareLocalized(a.name, b.name) < 0;
                         });
        return applications;
    }

    std::vector<fs::path> preview(const InstalledApplication& application) const {
        const auto all = launchers();
        if (!validate(application, namedPaths(all))) return {};
        const Removal removal = removalOf(application, all);
        std::vector<fs::path> paths{removal.item};
        if (removal.package) paths.push_back(*removal.package);
        for (const auto& candidate : relatedCandidates(application, removal))
            if (CleanUninstallPolicy::isSafeRelatedTarget(candidate, places_, true) &&
                snapshot(candidate, false, false))
                paths.push_back(candidate);
        return paths;
    }

    CleanUninstalling::Outcome run(const InstalledApplication& application,
                                   const std::vector<fs::path>& approved,
                                   const std::function<void(double, std::string)>& report) const {
        if (!validate(application, namedPaths(launchers()))) return CleanUninstallError::applicationChanged;
        std::set<std::string> shown;
        for (const auto& path : approved) shown.insert(support::standardizedPath(path).string());
        // Nothing is deleted that the user was not shown, the application first of all.
        if (!shown.contains(application.id())) return CleanUninstallError::applicationChanged;

        if (!quit(application, removalOf(application, launchers()), report))
            return CleanUninstallError::applicationStillRunning;

        // The leftovers as they are now, of those shown; one that changed since counts as skipped.
        const auto all = launchers();
        const NamedPaths named = namedPaths(all);
        const Removal removal = removalOf(application, all);
        std::vector<Target> targets;
        int skipped = 0;
        for (const auto& candidate : relatedCandidates(application, removal)) {
            if (!shown.contains(candidate.string())) continue;
            std::optional<Target> target;
            if (CleanUninstallPolicy::isSafeRelatedTarget(candidate, places_, true))
                target = snapshot(candidate, false, true);
            if (target)
                targets.push_back(std::move(*target));
            else
                ++skipped;
        }

        const bool link = CleanUninstallPolicy::linkedProgram(removal.item, places_).has_value();
        const auto item = snapshot(application.url, true, true, link);
        if (!item) return CleanUninstallError::applicationChanged;
        // The package a link leads into goes with it, when the user was shown it.
        std::optional<Target> package;
        if (removal.package && shown.contains(removal.package->string())) {
            package = snapshot(*removal.package, true, true);
            if (!package) return CleanUninstallError::applicationChanged;
        }
        report(0.2, "Lagi hapus " + application.name + "\u2026");
        cleanup::SafeDeletionWalker walker({places_.home.native()});
        if (!revalidate(*item, &application, named) ||
            (package && !revalidate(*package, &application, named)))
            return CleanUninstallError::removalFailed;
        if ((package && !remove(*package, walker)) || !removeApplication(*item, application, walker))
            return CleanUninstallError::removalFailed;

        CleanUninstallResult result{application.name, item->bytes + (package ? package->bytes : 0), skipped};
        const double count = static_cast<double>(std::max<std::size_t>(targets.size(), 1));
        for (std::size_t i = 0; i < targets.size(); ++i) {
            report(0.25 + 0.7 * static_cast<double>(i + 1) / count, "Lagi bersihin file sisanya\u2026");
            const Target& target = targets[i];
            if (revalidate(target, nullptr, named) && remove(target, walker))
                result.cleanedBytes += target.bytes;
            else
                ++result.skippedItems;
        }
        return result;
    }

private:
    // Every application the system knows of, and the user's autostart entries: the user's own entries
    // are read here too, so that they count whatever the installed applications tell.
    std::vector<Launcher> launchers() const {
        std::vector<Launcher> all;
        std::set<fs::path> seen;
        const auto add = [&](Launcher launcher) {
            if (seen.insert(support::standardizedPath(launcher.source)).second)
                all.push_back(std::move(launcher));
        };
        for (const fs::path& folder : {places_.desktopEntries(), places_.configHome / "autostart"})
            for (const auto& name : childNames(folder)) {
                if (!name.ends_with(kEntrySuffix)) continue;
                const auto text = support::readFile(folder / name, kLargestEntry);
                const auto entry = text ? support::DesktopEntry::parse(*text) : std::nullopt;
                if (entry)
                    add(platform::InstalledApplications::describe(
                        name.substr(0, name.size() - kEntrySuffix.size()), folder / name, *entry));
            }
        if (facilities_.installed)
            for (auto& application : facilities_.installed->applications()) add(std::move(application));
        return all;
    }

    static NamedPaths namedPaths(const std::vector<Launcher>& all) {
        NamedPaths named;
        for (const auto& launcher : all) {
            auto& paths = named[launcher.identifier];
            paths.insert(paths.end(), launcher.paths.begin(), launcher.paths.end());
        }
        return named;
    }

    // Whether another id's launcher names the path or something below it; the program itself may be
    // named by others (more launchers of one program).
    static bool namedByOthers(const fs::path& path, const std::string& identifier, const NamedPaths& named,
                              const fs::path& program) {
        for (const auto& [id, paths] : named) {
            if (id == identifier) continue;
            for (const auto& other : paths)
                if (isAtOrBelow(other, path) && other != program) return true;
        }
        return false;
    }

    // The application that the user's desktop entry "<id>.desktop" starts from the user's application
    // folders. The item is the folder directly in ~/Applications that holds the program only when that
    // folder is the application's own: named for it (its id, the id's last element, its program's
    // name or its Name), and holding nothing another entry names. Otherwise it is the program alone
    // (an AppImage, a program in ~/.local/bin or the link there, one in a folder of several
    // applications), so that a folder that holds other files is never removed whole.
    std::optional<InstalledApplication> fromEntry(const std::string& identifier,
                                                  const NamedPaths& named) const {
        if (!CleanUninstallPolicy::isEntryIdentifier(identifier)) return std::nullopt;
        const auto text = support::readFile(
            places_.desktopEntries() / (identifier + std::string(kEntrySuffix)), kLargestEntry);
        if (!text) return std::nullopt;
        const auto entry = support::DesktopEntry::parse(*text);
        if (!entry || entry->value("Type") != "Application") return std::nullopt;
        const auto arguments = entry->execArguments();
        if (!arguments || arguments->empty() || !fs::path(arguments->front()).is_absolute())
            return std::nullopt;

        const fs::path root = support::standardizedPath(places_.applications());
        const fs::path program = support::standardizedPath(arguments->front());
        fs::path item = program;
        if (support::isStrictlyBelow(program, root)) {
            const fs::path folder = root / *program.lexically_relative(root).begin();
            std::vector<std::string> names{identifier, identifier.substr(identifier.rfind('.') + 1),
                                           program.filename().string()};
            if (const auto name = entry->value("Name")) names.push_back(*name);
            if (folder != program && isNamedFor(folder.filename().string(), names) &&
                !namedByOthers(folder, identifier, named, program))
                item = folder;
        } else if (program.parent_path() != support::standardizedPath(places_.programs())) {
            return std::nullopt;
        }
        struct stat st {};
        if (::lstat(item.c_str(), &st) != 0 ||
            (item == program ? !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode) : !S_ISDIR(st.st_mode)))
            return std::nullopt;
        if (!CleanUninstallPolicy::isEligibleApplication(item, identifier, places_,
                                                         facilities_.currentBundleIdentifier))
            return std::nullopt;
        return InstalledApplication{nameOf(*entry, identifier), identifier, item};
    }

    // The Flatpak of that id in the user's installation, named by the entry it exports.
    std::optional<InstalledApplication> flatpak(const std::string& identifier) const {
        const fs::path item = places_.flatpakApplications() / identifier;
        if (!CleanUninstallPolicy::isEligibleApplication(item, identifier, places_,
                                                         facilities_.currentBundleIdentifier))
            return std::nullopt;
        const auto text = support::readFile(
            item / "current/active/export/share/applications" / (identifier + std::string(kEntrySuffix)),
            kLargestEntry);
        const auto entry = text ? support::DesktopEntry::parse(*text) : std::nullopt;
        return InstalledApplication{entry ? nameOf(*entry, identifier) : identifier, identifier,
                                    support::standardizedPath(item)};
    }

    std::string nameOf(const support::DesktopEntry& entry, const std::string& identifier) const {
        const auto name = entry.localizedValue("Name", locale_);
        return name && !name->empty() ? *name : identifier;
    }

    // Whether the application is still what was chosen: the same id leads to the same item, which
    // may still be removed.
    bool validate(const InstalledApplication& application, const NamedPaths& named) const {
        const auto now = CleanUninstallPolicy::isFlatpak(application.url, places_)
                             ? flatpak(application.bundleIdentifier)
                             : fromEntry(application.bundleIdentifier, named);
        return now && now->bundleIdentifier == application.bundleIdentifier && now->id() == application.id();
    }

    // What the removal takes and what every other application claims. A launcher is the application's
    // own when it is its entry, or starts a program of its item or package; for a Flatpak, when it is
    // the Flatpak's folder in the user's installation, lies in it (an exported entry) or names it
    // (X-Flatpak).
    Removal removalOf(const InstalledApplication& application, const std::vector<Launcher>& all) const {
        Removal removal{support::standardizedPath(application.url), std::nullopt, std::nullopt, {}};
        const std::string& identifier = application.bundleIdentifier;
        const bool isFlatpak = CleanUninstallPolicy::isFlatpak(application.url, places_);
        const fs::path ownEntry =
            support::standardizedPath(places_.desktopEntries() / (identifier + std::string(kEntrySuffix)));
        const fs::path realItem = resolved(removal.item);
        const auto isOwn = [&](const Launcher& launcher) {
            const fs::path source = support::standardizedPath(launcher.source);
            if (isFlatpak)
                return source == removal.item || launcher.flatpak == identifier ||
                       isAtOrBelow(resolved(source), realItem);
            if (source == ownEntry) return true;
            if (!launcher.program || !fs::path(*launcher.program).is_absolute()) return false;
            const fs::path program = support::standardizedPath(*launcher.program);
            return isAtOrBelow(program, removal.item) ||
                   (removal.package && isAtOrBelow(program, *removal.package));
        };
        if (!isFlatpak)
            for (const auto& launcher : all)
                if (support::standardizedPath(launcher.source) == ownEntry) removal.entry = launcher;
        if (CleanUninstallPolicy::linkedProgram(removal.item, places_))
            removal.package = packageFolder(application, removal, all, isOwn);
        for (const auto& launcher : all)
            if (!isOwn(launcher)) removal.others.add(launcher);
        return removal;
    }

    // The folder of the package that a link in ~/.local/bin leads into (npm's, pipx's), when it is the
    // application's: the nearest folder on the way to the program named for it (its id, the id's last
    // element, the link's name or its Name, whole and in any case), below ~/.local or the data home
    // but holding none of the user's places, the user's, reached from home without links, and led
    // into by nothing else: no other link in ~/.local/bin, no path another application names.
    template <typename IsOwn>
    std::optional<fs::path> packageFolder(const InstalledApplication& application, const Removal& removal,
                                          const std::vector<Launcher>& all, const IsOwn& isOwn) const {
        const auto target = CleanUninstallPolicy::linkedProgram(removal.item, places_);
        std::error_code error;
        const fs::path realHome = fs::canonical(places_.home, error);
        if (!target || error) return std::nullopt;
        const std::string& identifier = application.bundleIdentifier;
        std::set<std::string> names{support::asciiLowercased(identifier),
                                    support::asciiLowercased(identifier.substr(identifier.rfind('.') + 1)),
                                    support::asciiLowercased(removal.item.filename().string())};
        if (removal.entry && removal.entry->name)
            names.insert(support::asciiLowercased(*removal.entry->name));

        const fs::path home = support::standardizedPath(places_.home);
        fs::path folder = home / target->lexically_relative(realHome);
        for (folder = folder.parent_path(); support::isStrictlyBelow(folder, home);
             folder = folder.parent_path())
            if (names.contains(support::asciiLowercased(folder.filename().string()))) break;
        if (!support::isStrictlyBelow(folder, home / ".local") &&
            !support::isStrictlyBelow(folder, support::standardizedPath(places_.dataHome)))
            return std::nullopt;
        for (const fs::path& place : {places_.programs(), places_.applications(), places_.configHome,
                                      places_.dataHome, places_.cacheHome, places_.stateHome})
            if (isAtOrBelow(support::standardizedPath(place), folder)) return std::nullopt;
        const auto components = support::pathComponents(folder);
        for (std::size_t i = support::pathComponents(home).size(); i < components.size(); ++i)
            if (CleanUninstallPolicy::protectedUserFolderNames().contains(components[i]) ||
                places_.userFolderNames.contains(components[i]))
                return std::nullopt;
        struct stat st {};
        if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
            !CleanUninstallPolicy::hasNoSymlink(home, folder))
            return std::nullopt;

        const fs::path realFolder = resolved(folder);
        for (const auto& name : childNames(places_.programs())) {
            const fs::path other = support::standardizedPath(places_.programs() / name);
            if (other != removal.item && isAtOrBelow(resolved(other), realFolder)) return std::nullopt;
        }
        for (const auto& launcher : all) {
            if (isOwn(launcher)) continue;
            for (const auto& path : launcher.paths)
                if (isAtOrBelow(path, folder)) return std::nullopt;
        }
        return folder;
    }

    // The leftover paths of the application, in order, each once: the folders named like it in the
    // XDG homes, ~/.var/app/<id>, its desktop and autostart entries, its units and, for an AppImage,
    // its icons. Nothing another application claims, nothing inside what the removal takes.
    std::vector<fs::path> relatedCandidates(const InstalledApplication& application,
                                            const Removal& removal) const {
        const std::string& identifier = application.bundleIdentifier;
        if (!CleanUninstallPolicy::isEntryIdentifier(identifier)) return {};
        const Claims& others = removal.others;
        std::vector<fs::path> candidates;

        // A Flatpak keeps its data in its sandbox: only its id names it outside.
        std::set<std::string> names;
        if (CleanUninstallPolicy::namesOwnFolders(identifier))
            names.insert(support::asciiLowercased(identifier));
        if (removal.entry) {
            // Its program's file name and its Name.
            for (const auto& name : {fs::path(removal.entry->program.value_or("")).filename().string(),
                                     removal.entry->name.value_or("")})
                if (CleanUninstallPolicy::isOwnFolderName(name)) names.insert(support::asciiLowercased(name));
        }
        for (const auto& base : CleanUninstallPolicy::namedFolderBases(places_))
            for (const auto& name : childNames(base))
                if (names.contains(support::asciiLowercased(name)) && !others.claimsName(name))
                    candidates.push_back(base / name);

        const fs::path ownEntry = places_.desktopEntries() / (identifier + std::string(kEntrySuffix));
        const bool claimed = others.claimsName(identifier);
        for (const auto& path : CleanUninstallPolicy::relatedPaths(identifier, places_))
            // An entry's application is its entry: it goes even when another of that id is installed.
            if (!claimed || (removal.entry && path == ownEntry)) candidates.push_back(path);
        const fs::path units = places_.configHome / "systemd/user";
        if (!claimed)
            for (const auto& name : childNames(units))
                if (CleanUninstallPolicy::isUnitOf(name, identifier)) candidates.push_back(units / name);
        if (isAppImage(removal)) {
            for (const auto& icon : {removal.entry->iconName.value_or(""), identifier})
                if (!icon.empty() && !others.claimsName(icon))
                    for (auto& file : iconFiles(icon)) candidates.push_back(std::move(file));
        }

        std::vector<fs::path> unique;
        std::set<fs::path> seen;
        for (const auto& candidate : candidates) {
            fs::path standard = support::standardizedPath(candidate);
            if (isAtOrBelow(standard, removal.item) ||
                (removal.package && isAtOrBelow(standard, *removal.package)))
                continue;
            if (others.claimsPath(standard)) continue;
            if (seen.insert(standard).second) unique.push_back(std::move(standard));
        }
        return unique;
    }

    bool isAppImage(const Removal& removal) const {
        struct stat st {};
        return removal.entry &&
               removal.item.parent_path() == support::standardizedPath(places_.applications()) &&
               support::asciiLowercased(removal.item.extension().string()) == ".appimage" &&
               ::lstat(removal.item.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }

    // The icon files of that name in the user's icon themes (<data home>/icons/<theme>/…/<name>.png,
    // .svg, .svgz or .xpm), links not followed, sorted.
    std::vector<fs::path> iconFiles(const std::string& name) const {
        std::vector<fs::path> files;
        if (name.find('/') != std::string::npos || name.front() == '.') return files;
        std::error_code error;
        fs::recursive_directory_iterator entries(places_.dataHome / "icons",
                                                 fs::directory_options::skip_permission_denied, error);
        for (auto it = entries; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            if (it.depth() >= kIconDepth) it.disable_recursion_pending();
            const fs::path& path = it->path();
            static const std::set<std::string> extensions{".png", ".svg", ".svgz", ".xpm"};
            std::error_code status;
            if (path.stem() == name && extensions.contains(path.extension().string()) &&
                it->symlink_status(status).type() == fs::file_type::regular)
                files.push_back(path);
        }
        std::sort(files.begin(), files.end());
        return files;
    }

    std::optional<Target> snapshot(const fs::path& path, bool isApplication, bool measure,
                                   bool isLink = false) const {
        const fs::path url = support::standardizedPath(path);
        struct stat st {};
        if (::lstat(url.c_str(), &st) != 0 || S_ISLNK(st.st_mode) != isLink) return std::nullopt;
        return Target{url,
                      url.parent_path(),
                      static_cast<std::uint64_t>(st.st_dev),
                      static_cast<std::uint64_t>(st.st_ino),
                      static_cast<std::uint32_t>(st.st_uid),
                      measure ? allocatedSize(url) : 0,
                      isApplication,
                      isLink};
    }

    bool revalidate(const Target& target, const InstalledApplication* application,
                    const NamedPaths& named) const {
        struct stat st {};
        if (::lstat(target.url.c_str(), &st) != 0 || S_ISLNK(st.st_mode) != target.isLink ||
            static_cast<std::uint64_t>(st.st_dev) != target.device ||
            static_cast<std::uint64_t>(st.st_ino) != target.inode || st.st_uid != target.owner)
            return false;
        if (!target.isApplication)
            return CleanUninstallPolicy::isSafeRelatedTarget(target.url, places_, true);
        return application && validate(*application, named);
    }

    // Asks a running application to quit and waits up to kQuitWait for it, reporting what happens;
    // whether it no longer runs. Its windows are asked to close as their close buttons would (the
    // application decides); an application without a window that can be asked, or whose processes
    // cannot be told, is refused at once.
    bool quit(const InstalledApplication& application, const Removal& removal,
              const std::function<void(double, std::string)>& report) const {
        const std::string closing = "Lagi nutup " + application.name + "\u2026";
        const std::string unknown = "Nggak bisa ngecek apakah " + application.name + " masih jalan.";
        const std::string windowless =
            application.name + " masih jalan, dan nggak ada jendelanya yang bisa diminta tutup.";
        if (CleanUninstallPolicy::isFlatpak(application.url, places_)) {
            // A sandbox's windows name the process as the sandbox numbers it: none can be asked.
            const auto running = flatpakRuns(application);
            report(0.08, !running ? unknown : *running ? windowless : closing);
            return running == false;
        }
        const auto processes = runningProcesses(removal);
        if (!processes) {
            report(0.08, unknown);
            return false;
        }
        if (processes->empty()) {
            report(0.08, closing);
            return true;
        }
        std::size_t asked = 0;
        if (facilities_.workspace)
            for (const int process : *processes) asked += facilities_.workspace->closeWindows(process);
        if (asked == 0) {
            report(0.08, windowless);
            return false;
        }
        report(0.08, closing);
        const auto deadline = facilities_.mainLoop->continuousNow() + kQuitWait;
        while (facilities_.mainLoop->continuousNow() < deadline && waitOnMainLoopClock(kQuitPoll)) {
            const auto still = runningProcesses(removal);
            if (still && still->empty()) return true;
        }
        const auto still = runningProcesses(removal);
        if (still && still->empty()) return true;
        report(0.08, application.name + " masih jalan setelah diminta tutup.");
        return false;
    }

    // The processes whose program is one of the application's files: those of its item, of the
    // package its link leads into, or the file the link leads to. A process that only maps a library
    // of it is another program.
    std::optional<std::set<int>> runningProcesses(const Removal& removal) const {
        if (!facilities_.processes) return std::nullopt;
        fs::path files = removal.item;
        if (removal.package)
            files = *removal.package;
        else if (const auto target = CleanUninstallPolicy::linkedProgram(removal.item, places_))
            files = *target;
        return facilities_.processes->processesRunningProgramAt(files);
    }

    std::optional<bool> flatpakRuns(const InstalledApplication& application) const {
        const auto output =
            runner_.runOutput(facilities_.flatpak, {"ps", "--columns=application"}, kRunningProbeSeconds);
        if (!output) return std::nullopt;
        std::istringstream lines(*output);
        for (std::string line; std::getline(lines, line);)
            if (trimmedBlanks(line) == application.bundleIdentifier) return true;
        return false;
    }

    // Waits (on this worker) until the main loop's clock has moved on by the step, so that the wait
    // follows the loop's own time. False when the loop can no longer tell time (it was torn down).
    bool waitOnMainLoopClock(std::chrono::milliseconds step) const {
        auto done = std::make_shared<std::promise<void>>();
        auto future = done->get_future();
        std::weak_ptr<platform::MainLoop> loop = facilities_.mainLoop;
        facilities_.mainLoop->post([loop, done, step] {
            // Dropped unrun with the loop, the promise breaks and the wait ends.
            if (const auto mainLoop = loop.lock()) mainLoop->after(step, [done] { done->set_value(); });
        });
        done.reset();
        try {
            future.get();
            return true;
        } catch (const std::future_error&) {
            return false;
        }
    }

    bool removeApplication(const Target& target, const InstalledApplication& application,
                           cleanup::SafeDeletionWalker& walker) const {
        if (CleanUninstallPolicy::isFlatpak(application.url, places_)) {
            // Only its own tool knows what else a Flatpak installed; it must leave nothing of it.
            if (!runner_.run(facilities_.flatpak,
                             {"uninstall", "--user", "--noninteractive", "-y", application.bundleIdentifier},
                             kFlatpakRemovalSeconds))
                return false;
            struct stat st {};
            return ::lstat(target.url.c_str(), &st) != 0 && errno == ENOENT;
        }
        return target.isLink ? removeLink(target) : remove(target, walker);
    }

    bool remove(const Target& target, cleanup::SafeDeletionWalker& walker) const {
        return walker.removeTree(target.root.native(), target.url.native(),
                                 {target.device, target.inode, target.owner}) ==
               cleanup::SafeDeletionWalker::Outcome::removed;
    }

    // Unlinks the recorded link itself: its folder reached from home without following a link, the
    // link still the one recorded.
    bool removeLink(const Target& target) const {
        const fs::path home = support::standardizedPath(places_.home);
        if (!support::isStrictlyBelow(target.url, home)) return false;
        support::UniqueFd folder(::open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        for (const auto& part : target.url.parent_path().lexically_relative(home)) {
            if (!folder) return false;
            folder.reset(
                ::openat(folder.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        }
        struct stat st {};
        const std::string name = target.url.filename().string();
        return folder && ::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
               S_ISLNK(st.st_mode) && static_cast<std::uint64_t>(st.st_dev) == target.device &&
               static_cast<std::uint64_t>(st.st_ino) == target.inode && st.st_uid == target.owner &&
               ::unlinkat(folder.get(), name.c_str(), 0) == 0;
    }

    CleanUninstallPlaces places_;
    CleanUninstallFacilities facilities_;
    OptimizerProcessRunner runner_;
    std::string locale_;
};

std::int64_t CleanUninstallService::allocatedSize(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return 0;
    if (S_ISREG(st.st_mode)) return static_cast<std::int64_t>(st.st_blocks) * 512;
    if (!S_ISDIR(st.st_mode)) return 0;
    std::int64_t total = 0;
    using Walk = cleanup::CleanupDirectoryWalk;
    Walk::walk(
        path,
        [&](const Walk::Item& item) {
            // What another mount shows is not removed with the folder, so it is not counted either.
            if (item.mountPoint) return Walk::Next::skipDescendants;
            if (item.status && S_ISREG(item.status->st_mode))
                total += static_cast<std::int64_t>(item.status->st_blocks) * 512;
            return Walk::Next::descend;
        },
        [](const std::string&) { return true; });
    return total;
}

CleanUninstallService::CleanUninstallService(CleanUninstallPlaces places, CleanUninstallFacilities facilities)
    : engine_(std::make_shared<const Engine>(std::move(places), std::move(facilities))),
      alive_(std::make_shared<const bool>(true)) {}

CleanUninstallService::~CleanUninstallService() = default;

std::vector<InstalledApplication> CleanUninstallService::installedApplications() const {
    return engine_->list();
}

std::vector<fs::path> CleanUninstallService::removalPreview(const InstalledApplication& application) const {
    return engine_->preview(application);
}

void CleanUninstallService::uninstall(const InstalledApplication& application, std::vector<fs::path> approved,
                                      Progress progress, Completion completion) {
    auto reports =
        mainLoopReports<Outcome>(engine_->mainLoop(), alive_, std::move(progress), std::move(completion));
    auto report = std::move(reports.report);
    auto finish = std::move(reports.finish);

    try {
        std::thread([engine = engine_, application, approved = std::move(approved), report,
                     finish]() mutable {
            auto own = std::move(engine);
            Outcome outcome = own->run(application, approved, report);
            own.reset();
            finish(std::move(outcome));
        }).detach();
    } catch (const std::system_error&) {
        // No worker: nothing was looked at, let alone deleted.
        finish(CleanUninstallError::removalFailed);
    }
}

}  // namespace velmo::optimizer
