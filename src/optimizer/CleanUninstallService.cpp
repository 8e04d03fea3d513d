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
#include "support/DesktopEntry.h"
#include "support/LocalizedCompare.h"
#include "support/PathChecks.h"
#include "support/SafeFile.h"

namespace velmo::optimizer {

namespace {

namespace fs = std::filesystem;
using Target = CleanUninstallService::Target;

constexpr std::size_t kLargestEntry = 256 * 1024;
constexpr std::string_view kEntrySuffix = ".desktop";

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

// What the user's desktop entries name, by the entry's id: their program, TryExec, working folder and
// icon, where given as absolute paths (standardized).
using NamedPaths = std::map<std::string, std::vector<fs::path>>;

std::vector<fs::path> namedPathsOf(const support::DesktopEntry& entry) {
    std::vector<fs::path> paths;
    const auto add = [&](const std::optional<std::string>& value) {
        if (value && fs::path(*value).is_absolute()) paths.push_back(support::standardizedPath(*value));
    };
    if (const auto arguments = entry.execArguments(); arguments && !arguments->empty())
        add(arguments->front());
    for (const char* key : {"TryExec", "Path", "Icon"}) add(entry.value(key));
    return paths;
}

// Whether the folder is named for the application: its name is the id, the id's last element or the
// entry's name, alone or followed by a separator and more ("Tool-1.2"), compared without regard to
// case.
bool isNamedFor(const std::string& folder, const std::string& identifier,
                const std::optional<std::string>& name) {
    const auto lower = [](std::string text) {
        for (char& c : text)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return text;
    };
    const std::string given = lower(folder);
    std::vector<std::string> names{identifier, identifier.substr(identifier.rfind('.') + 1)};
    if (name) names.push_back(*name);
    for (const auto& candidate : names) {
        const std::string wanted = lower(candidate);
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
        const NamedPaths named = namedPaths();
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
        const NamedPaths named = namedPaths();
        if (!validate(application, named)) return {};
        std::vector<fs::path> paths{support::standardizedPath(application.url)};
        for (const auto& candidate : relatedCandidates(application.bundleIdentifier, named))
            if (CleanUninstallPolicy::isSafeRelatedTarget(candidate, places_, true) &&
                snapshot(candidate, false, false))
                paths.push_back(candidate);
        return paths;
    }

    CleanUninstalling::Outcome run(const InstalledApplication& application,
                                   const std::vector<fs::path>& approved,
                                   const std::function<void(double, std::string)>& report) const {
        if (!validate(application, namedPaths())) return CleanUninstallError::applicationChanged;
        std::set<std::string> shown;
        for (const auto& path : approved) shown.insert(support::standardizedPath(path).string());
        // Nothing is deleted that the user was not shown, the application first of all.
        if (!shown.contains(application.id())) return CleanUninstallError::applicationChanged;

        if (!quit(application, report)) return CleanUninstallError::applicationStillRunning;

        // The leftovers as they are now, of those shown; one that changed since counts as skipped.
        std::vector<Target> targets;
        int skipped = 0;
        const NamedPaths named = namedPaths();
        for (const auto& candidate : relatedCandidates(application.bundleIdentifier, named)) {
            if (!shown.contains(candidate.string())) continue;
            std::optional<Target> target;
            if (CleanUninstallPolicy::isSafeRelatedTarget(candidate, places_, true))
                target = snapshot(candidate, false, true);
            if (target)
                targets.push_back(std::move(*target));
            else
                ++skipped;
        }

        const auto item = snapshot(application.url, true, true);
        if (!item) return CleanUninstallError::applicationChanged;
        report(0.2, "Lagi hapus " + application.name + "\u2026");
        cleanup::SafeDeletionWalker walker({places_.home.native()});
        if (!revalidate(*item, &application, named) || !removeApplication(*item, application, walker))
            return CleanUninstallError::removalFailed;

        CleanUninstallResult result{application.name, item->bytes, skipped};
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
    // What every desktop entry of the user names, by its id: the applications' entries and the
    // autostart entries alike.
    NamedPaths namedPaths() const {
        NamedPaths named;
        for (const fs::path& folder : {places_.desktopEntries(), places_.configHome / "autostart"}) {
            for (const auto& name : childNames(folder)) {
                if (!name.ends_with(kEntrySuffix)) continue;
                const auto text = support::readFile(folder / name, kLargestEntry);
                const auto entry = text ? support::DesktopEntry::parse(*text) : std::nullopt;
                if (!entry) continue;
                auto& paths = named[name.substr(0, name.size() - kEntrySuffix.size())];
                for (auto& path : namedPathsOf(*entry)) paths.push_back(std::move(path));
            }
        }
        return named;
    }

    // Whether another id's entry names the path or something below it; the program itself may be
    // named by others (more launchers of one program).
    static bool namedByOthers(const fs::path& path, const std::string& identifier, const NamedPaths& named,
                              const std::optional<fs::path>& program = std::nullopt) {
        for (const auto& [id, paths] : named) {
            if (id == identifier) continue;
            for (const auto& other : paths)
                if ((other == path || support::isStrictlyBelow(other, path)) && other != program) return true;
        }
        return false;
    }

    // The application that the user's desktop entry "<id>.desktop" starts from the user's application
    // folders. The item is the folder directly in ~/Applications that holds the program only when that
    // folder is the application's own: named for it, and holding nothing another entry names.
    // Otherwise it is the program alone (an AppImage, a program in ~/.local/bin, one in a folder of
    // several applications), so that a folder that holds other files is never removed whole.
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
            if (folder != program &&
                isNamedFor(folder.filename().string(), identifier, entry->value("Name")) &&
                !namedByOthers(folder, identifier, named, program))
                item = folder;
        } else if (program.parent_path() != support::standardizedPath(places_.programs())) {
            return std::nullopt;
        }
        struct stat st {};
        if (::lstat(item.c_str(), &st) != 0 ||
            (item == program ? !S_ISREG(st.st_mode) : !S_ISDIR(st.st_mode)))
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

    // The leftover paths of the id, in order, each once; nothing another entry names.
    std::vector<fs::path> relatedCandidates(const std::string& identifier, const NamedPaths& named) const {
        auto candidates = CleanUninstallPolicy::relatedPaths(identifier, places_);
        if (candidates.empty()) return candidates;
        const fs::path units = places_.configHome / "systemd/user";
        for (const auto& name : childNames(units))
            if (CleanUninstallPolicy::isUnitOf(name, identifier)) candidates.push_back(units / name);
        std::vector<fs::path> unique;
        std::set<std::string> seen;
        for (const auto& candidate : candidates) {
            fs::path standard = support::standardizedPath(candidate);
            if (namedByOthers(standard, identifier, named)) continue;
            if (seen.insert(standard.string()).second) unique.push_back(std::move(standard));
        }
        return unique;
    }

    std::optional<Target> snapshot(const fs::path& path, bool isApplication, bool measure) const {
        const fs::path url = support::standardizedPath(path);
        struct stat st {};
        if (::lstat(url.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return std::nullopt;
        return Target{url,
                      url.parent_path(),
                      static_cast<std::uint64_t>(st.st_dev),
                      static_cast<std::uint64_t>(st.st_ino),
                      static_cast<std::uint32_t>(st.st_uid),
                      measure ? allocatedSize(url) : 0,
                      isApplication};
    }

    bool revalidate(const Target& target, const InstalledApplication* application,
                    const NamedPaths& named) const {
        struct stat st {};
        if (::lstat(target.url.c_str(), &st) != 0 || S_ISLNK(st.st_mode) ||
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
    bool quit(const InstalledApplication& application,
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
        const auto processes = runningProcesses(application);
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
            const auto still = runningProcesses(application);
            if (still && still->empty()) return true;
        }
        const auto still = runningProcesses(application);
        if (still && still->empty()) return true;
        report(0.08, application.name + " masih jalan setelah diminta tutup.");
        return false;
    }

    std::optional<std::set<int>> runningProcesses(const InstalledApplication& application) const {
        if (!facilities_.processes) return std::nullopt;
        return facilities_.processes->processesRunningFileAt(application.url);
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
        return remove(target, walker);
    }

    bool remove(const Target& target, cleanup::SafeDeletionWalker& walker) const {
        return walker.removeTree(target.root.native(), target.url.native(),
                                 {target.device, target.inode, target.owner}) ==
               cleanup::SafeDeletionWalker::Outcome::removed;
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
