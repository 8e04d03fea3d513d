/*
 * Finds installed applications by looking through desktop entry folders, Flatpak installations and
 * snaps, and tells which Flatpaks are running. Places::fromEnvironment settles the folders once;
 * the queries then read the disk anew on each call and keep no results. What cannot be listed or
 * read is skipped without an error, so a missing folder looks like an empty one. applications()
 * does not merge its sources: an identifier found in two places is listed twice, in the order of
 * the folders.
 */
#include "platform/linux/XdgInstalledApplications.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

#include "platform/linux/ProcFileSystem.h"
#include "support/DesktopEntry.h"
#include "support/SafeFile.h"
#include "support/UniqueFd.h"

namespace velmo::platform::linux_impl {

namespace {

namespace fs = std::filesystem;
using Application = InstalledApplications::Application;

constexpr std::size_t kLargestEntry = 256 * 1024;
// Also the limit for the files in installations.d.
constexpr std::size_t kLargestInfo = 64 * 1024;
constexpr std::string_view kEntrySuffix = ".desktop";
// Entries in sub-folders of "applications" ("kde4/editor.desktop"); deeper ones are not read.
constexpr int kEntryDepth = 3;

// The visible children of a folder (links followed), sorted; empty when it cannot be listed.
std::vector<std::string> childNames(const fs::path& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return names;
    // Skipping names with a leading dot also leaves out "." and "..", which would send
    // forEachEntry round in circles or back up.
    while (const dirent* entry = ::readdir(dir))
        if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
    ::closedir(dir);
    // readdir promises no order; sorting keeps the results the same from call to call.
    std::sort(names.begin(), names.end());
    return names;
}

bool isFolder(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Unlike isFolder this does not follow links, so a link that leads nowhere still counts as
// present.
bool isPresent(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Calls each(id, file) for every desktop entry below the "applications" folder of a data folder.
template <typename Each>
void forEachEntry(const fs::path& folder, const std::string& prefix, int depth, Each&& each) {
    for (const auto& name : childNames(folder)) {
        const fs::path path = folder / name;
        // The suffix decides first: a folder called "old.desktop" is handed over as an entry and
        // not entered.
        if (name.ends_with(kEntrySuffix) && name.size() > kEntrySuffix.size()) {
            each(prefix + name.substr(0, name.size() - kEntrySuffix.size()), path);
        } else if (depth < kEntryDepth && isFolder(path)) {
            // The callers begin with depth 1 for "applications" itself, so folders are entered
            // from depths 1 and 2 but not from 3, which also ends a loop of links. Folder names
            // join the id with "-": "kde4/editor.desktop" becomes "kde4-editor".
            forEachEntry(path, prefix + name + "-", depth + 1, each);
        }
    }
}

// An entry may be a link (Flatpak exports its entries so); it is read where it leads.
std::optional<support::DesktopEntry> readEntry(const fs::path& file) {
    std::error_code error;
    const fs::path real = fs::canonical(file, error);
    // A dangling link or a loop of links ends here, and the entry is passed over.
    if (error) return std::nullopt;
    const auto text = support::readFile(real, kLargestEntry);
    return text ? support::DesktopEntry::parse(*text) : std::nullopt;
}

// The value of a key in a group of a key file (the form of Flatpak's info files).
std::optional<std::string> keyFileValue(std::string_view text, std::string_view group, std::string_view key) {
    bool inGroup = false;
    while (!text.empty()) {
        const auto end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        // A last line without a newline has end equal to the size; removing end + 1 characters
        // would then go past the text, hence the second min.
        text.remove_prefix(std::min(end + 1, text.size()));
        if (line.starts_with('[')) {
            // The header must match as a whole: for "Application" (11 characters) the line has to
            // be 13 long. Any other header ends the group.
            inGroup = line.size() == group.size() + 2 && line.substr(1, group.size()) == group &&
                      line.back() == ']';
        } else if (inGroup && line.starts_with(key) && line.size() > key.size() && line[key.size()] == '=') {
            std::string value(line.substr(key.size() + 1));
            while (!value.empty() && (value.back() == ' ' || value.back() == '\r')) value.pop_back();
            // An empty value comes back as an empty string, not as nothing, so runningFlatpaks
            // tests for both.
            return value;
        }
    }
    return std::nullopt;
}

// Whether some process holds a lock on the file: a sandbox keeps its instance's ".ref" locked while it
// runs. An open-file-description query sees the locks of this process too.
bool isLocked(const fs::path& file) {
    const support::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return false;
    struct flock query {};
    // A write lock conflicts with shared and exclusive locks alike, so asking about one finds
    // either. The query takes no lock; the zeroed start and length cover the whole file, and the
    // kernel answers F_UNLCK when nothing is in the way.
    query.l_type = F_WRLCK;
    query.l_whence = SEEK_SET;
    return ::fcntl(fd.get(), F_OFD_GETLK, &query) == 0 && query.l_type != F_UNLCK;
}

std::optional<std::string> environmentValue(const std::map<std::string, std::string>& environment,
                                            const std::string& name) {
    const auto found = environment.find(name);
    // A variable that is set but empty counts as unset, so the caller's default applies.
    if (found == environment.end() || found->second.empty()) return std::nullopt;
    return found->second;
}

std::optional<fs::path> absolutePath(const std::map<std::string, std::string>& environment,
                                     const std::string& name) {
    const auto value = environmentValue(environment, name);
    if (!value || !fs::path(*value).is_absolute()) return std::nullopt;
    return fs::path(*value);
}

}  // namespace

XdgInstalledApplications::Places XdgInstalledApplications::Places::fromEnvironment(
    const std::map<std::string, std::string>& environment) {
    Places places;
    fs::path home;
    if (const auto value = absolutePath(environment, "HOME")) {
        home = *value;
    } else if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir) {
        home = user->pw_dir;
    }
    const fs::path dataHome = absolutePath(environment, "XDG_DATA_HOME").value_or(home / ".local/share");
    // The user's own folder goes first, and applications() lists its entries first.
    places.dataFolders.push_back(dataHome);
    std::string dataDirs =
        environmentValue(environment, "XDG_DATA_DIRS").value_or("/usr/local/share:/usr/share");
    // Empty pieces are dropped by the absolute test: "/a::/b" yields "/a", "" and "/b", and the
    // first and last are kept. With <= an empty piece after a trailing ":" takes the same way.
    for (std::size_t start = 0; start <= dataDirs.size();) {
        const auto end = std::min(dataDirs.find(':', start), dataDirs.size());
        const fs::path folder = dataDirs.substr(start, end - start);
        if (folder.is_absolute()) places.dataFolders.push_back(folder);
        start = end + 1;
    }

    // The default lies below dataHome, so XDG_DATA_HOME moves this installation too.
    places.flatpakInstallations.push_back(
        absolutePath(environment, "FLATPAK_USER_DIR").value_or(dataHome / "flatpak"));
    places.flatpakInstallations.push_back(
        absolutePath(environment, "FLATPAK_SYSTEM_DIR").value_or("/var/lib/flatpak"));
    const fs::path config = absolutePath(environment, "FLATPAK_CONFIG_DIR").value_or("/etc/flatpak");
    for (const auto& name : childNames(config / "installations.d")) {
        if (!name.ends_with(".conf")) continue;
        const auto text = support::readFile(config / "installations.d" / name, kLargestInfo);
        if (!text) continue;
        // Each [Installation "name"] group gives its Path.
        std::string_view rest = *text;
        // Group headers are not tracked: each line that begins with "Path=" and goes on with an
        // absolute path adds an installation.
        while (!rest.empty()) {
            const auto end = std::min(rest.find('\n'), rest.size());
            const std::string_view line = rest.substr(0, end);
            rest.remove_prefix(std::min(end + 1, rest.size()));
            if (line.starts_with("Path=") && fs::path(line.substr(5)).is_absolute())
                places.flatpakInstallations.emplace_back(line.substr(5));
        }
    }
    places.runtimeFolder = absolutePath(environment, "XDG_RUNTIME_DIR");
    return places;
}

std::vector<Application> XdgInstalledApplications::applications() const {
    std::vector<Application> found;
    for (const auto& folder : places_.dataFolders)
        forEachEntry(folder / "applications", "", 1, [&](std::string identifier, const fs::path& file) {
            if (const auto entry = readEntry(file))
                found.push_back(describe(std::move(identifier), file, *entry));
        });
    for (const auto& installation : places_.flatpakInstallations)
        for (auto& identifier : childNames(installation / "app")) {
            const fs::path folder = installation / "app" / identifier;
            if (!isFolder(folder)) continue;
            Application application;
            application.kind = Application::Kind::flatpak;
            const auto entry = readEntry(folder / "current/active/export/share/applications" /
                                         (identifier + std::string(kEntrySuffix)));
            // Without a readable entry the Flatpak is still listed, just without a name from here.
            if (entry) application.name = entry->value("Name");
            application.flatpak = identifier;
            // The move empties identifier, so the folder, the entry's path and the flatpak copy
            // must all be made before it.
            application.identifier = std::move(identifier);
            application.source = folder;
            found.push_back(std::move(application));
        }
    for (auto& name : childNames(places_.snaps)) {
        // Only a child with a "current" inside is taken for a snap; other things in the folder are
        // passed over.
        if (!isPresent(places_.snaps / name / "current")) continue;
        Application application;
        application.kind = Application::Kind::snap;
        application.source = places_.snaps / name;
        application.identifier = std::move(name);
        found.push_back(std::move(application));
    }
    return found;
}

bool XdgInstalledApplications::isInstalled(const std::string& identifier) const {
    // The identifier becomes part of paths below, so a "/" or a leading dot, as in "../x", must
    // not get that far.
    if (identifier.empty() || identifier.front() == '.' || identifier.find('/') != std::string::npos)
        return false;
    for (const auto& installation : places_.flatpakInstallations)
        if (isFolder(installation / "app" / identifier)) return true;
    if (isPresent(places_.snaps / identifier / "current")) return true;
    bool installed = false;
    for (const auto& folder : places_.dataFolders) {
        // The file's presence is enough here, while applications() also needs the entry to parse.
        if (isPresent(folder / "applications" / (identifier + std::string(kEntrySuffix)))) return true;
        // An id with "-" may be an entry in a sub-folder.
        if (identifier.find('-') == std::string::npos) continue;
        forEachEntry(folder / "applications", "", 1, [&](const std::string& id, const fs::path&) {
            // The walk cannot be stopped early, so a match has to survive the entries that come
            // after it.
            installed = installed || id == identifier;
        });
        if (installed) return true;
    }
    return false;
}

std::set<std::string> XdgInstalledApplications::runningFlatpaks() const {
    std::set<std::string> running;
    if (places_.runtimeFolder) {
        const fs::path instances = *places_.runtimeFolder / ".flatpak";
        for (const auto& instance : childNames(instances)) {
            const auto info = support::readFile(instances / instance / "info", kLargestInfo);
            const auto name = info ? keyFileValue(*info, "Application", "name") : std::nullopt;
            // The info file alone is not enough: the instance counts only while its ".ref" is
            // locked.
            if (name && !name->empty() && isLocked(instances / instance / ".ref")) running.insert(*name);
        }
    }
    // An instance whose folder is gone (or an older Flatpak's) still shows in its processes.
    const ProcFileSystem proc(places_.procRoot);
    for (const int pid : proc.ownProcesses()) {
        // "root" leads to the file system as that process sees it, so a sandboxed process shows
        // its own info file. A process without a readable one is skipped, and the set absorbs
        // names already found above.
        const auto info =
            support::readFile(places_.procRoot / std::to_string(pid) / "root/.flatpak-info", kLargestInfo);
        const auto name = info ? keyFileValue(*info, "Application", "name") : std::nullopt;
        if (name && !name->empty()) running.insert(*name);
    }
    return running;
}

}  // namespace velmo::platform::linux_impl
