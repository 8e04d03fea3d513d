#include "cleanup/CleanupService.h"

#include "cleanup/CleanupCatalog.h"
#include "cleanup/CleanupDirectoryWalk.h"
#include "cleanup/CleanupRootRegistry.h"
#include "cleanup/CleanupRun.h"
#include "cleanup/CleanupScan.h"
#include "support/AsciiText.h"
#include "support/PathChecks.h"

#include <algorithm>
#include <atomic>
#include <list>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace velmo::cleanup {

namespace {

namespace fs = std::filesystem;
using Names = CleanupRootRegistry::Names;
using Catalog = CleanupCatalog;

Names names(std::initializer_list<std::string_view> list) { return Catalog::setOf(list); }

// At least three non-empty pieces between dots, and none of the system's own "com.apple." names.
bool isBundleIdentifierLike(std::string_view name) {
    if (name.starts_with("com.apple.")) return false;
    int pieces = 0;
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t dot = std::min(name.find('.', start), name.size());
        if (dot > start) ++pieces;
        start = dot + 1;
    }
    return pieces >= 3;
}

// Calls each(entry, name) for the entries of the folder; nothing when it cannot be listed.
template <typename Each>
void forEachEntry(const fs::path& folder, Each each) {
    const auto entries = listFolder(folder);
    if (!entries) return;
    for (const auto& entry : *entries) each(entry, entry.filename().string());
}

using Next = CleanupDirectoryWalk::Next;
using Item = CleanupDirectoryWalk::Item;

// Depth-first walk below a folder (CleanupDirectoryWalk: links never followed, a link as the folder
// itself walks nothing) that hands the visitor each item with its path below the folder. Hidden
// entries are passed over with what they hold when skipHidden; unreadable folders are passed over.
template <typename Visitor>
void walk(const fs::path& folder, bool skipHidden, Visitor visit) {
    std::string_view top = folder.native();  // as the walk writes it: no trailing separator
    while (top.size() > 1 && top.back() == '/') top.remove_suffix(1);
    const std::size_t prefix = top == "/" ? 1 : top.size() + 1;
    CleanupDirectoryWalk::walk(
        folder,
        [&](const Item& item) {
            if (skipHidden && item.name.starts_with('.')) return Next::skipDescendants;
            return visit(item, std::string_view(item.path).substr(prefix));
        },
        [](const std::string&) { return true; });
}

// One catalog build: the registry with what the steps need around it.
struct Build {
    CleanupRootRegistry& registry;
    const platform::Locations& locations;
    const platform::Workspace& workspace;

    const fs::path& home() const { return registry.home(); }
    bool installed(const std::string& bundleIdentifier) const {
        return workspace.isApplicationInstalled(bundleIdentifier);
    }

    void addFixed(int step) const {
        for (const Catalog::Location& row : Catalog::fixedLocations(step)) {
            const Names owners = Catalog::setOf(row.owners);
            const Names processes = Catalog::setOf(row.processes);
            CleanupRootRegistry::Extensions extensions;
            if (row.allowedExtensions.size() > 0) extensions = Catalog::setOf(row.allowedExtensions);
            for (std::string_view path : row.paths)
                registry.add(path, row.minimumAge, owners, processes, row.label, extensions);
        }
    }

    void addChromium(const Catalog::ChromiumBrowser& browser) const {
        registry.addChromiumProfileCaches(browser.dataFolder, Catalog::setOf(browser.owners),
                                          Catalog::setOf(browser.processes), browser.label);
    }

    // Step 1, first row: the user's Trash where this system keeps it, with its "files" and "info"
    // together. Below the home folder it is judged from there; elsewhere from its own parent.
    void addTrash() const {
        const fs::path trash = support::standardizedPath(locations.trash());
        const fs::path base = support::isStrictlyBelow(trash, home()) ? home() : trash.parent_path();
        registry.addURL(trash, base, Catalog::kNoAge, {}, {}, Catalog::trashLabel);
    }

    // For every entry of a home-relative folder, the candidate entry/leaf below that folder.
    void addBelowEntries(std::string_view folder, std::string_view leaf, double age, const Names& owners,
                         const Names& processes, std::string_view label) const {
        const fs::path listed = home() / folder;
        forEachEntry(listed, [&](const fs::path& entry, const std::string&) {
            registry.addURL(entry / leaf, listed, age, owners, processes, label);
        });
    }

    // Step 13.
    void addZedNodeCaches() const {
        const fs::path listed = home() / "Library/Application Support/Zed/node";
        forEachEntry(listed, [&](const fs::path& entry, const std::string& name) {
            if (!name.starts_with("node-v")) return;
            registry.addURL(entry / "cache", listed, Catalog::kSevenDays, names({"dev.zed.Zed"}),
                            names({"Zed", "node"}), "editor package cache");
        });
    }

    // Step 16.
    void addWeComWebCaches() const {
        const fs::path listed = home() / "Library/Containers/com.tencent.WeWorkMac/Data/Documents/cefcache";
        const Names owners = names({"com.tencent.WeWorkMac"});
        const Names processes = names({"WeCom", "WXWork", "WeComAgent", "企业微信"});
        forEachEntry(listed, [&](const fs::path& entry, const std::string& name) {
            if (name != "Default" && !name.starts_with("wew_")) return;
            for (const char* leaf : {"Cache", "Code Cache", "GPUCache", "Service Worker/CacheStorage"})
                registry.addURL(entry / leaf, listed, Catalog::kNoAge, owners, processes, "WeCom web cache");
        });
    }

    // Step 24: icon services caches, then the caches of installed and removed applications.
    void addApplicationCaches() const {
        const fs::path caches = home() / "Library/Caches";
        forEachEntry(caches, [&](const fs::path& entry, const std::string& name) {
            if (name.starts_with("com.apple.iconservices")) {
                registry.addURL(entry, caches, Catalog::kNoAge, {}, names({"iconservicesagent"}),
                                "icon services cache");
                return;
            }
            if (!isBundleIdentifierLike(name)) return;
            // Plain text, no separator: a folder com.box.desktop2 beside the root com.box.desktop is
            // passed over too.
            const std::string path = entry.string();
            for (const CleanupRoot& root : registry.roots()) {
                const std::string registered = root.url.string();
                if (path.starts_with(registered) || registered.starts_with(path)) return;
            }
            const std::string relative = "Library/Caches/" + name;
            if (name.starts_with("com.adobe.")) {
                registry.add(relative, Catalog::kNoAge, {name}, Catalog::adobeProcessNames(), "Adobe cache");
            } else if (installed(name)) {
                registry.add(relative, Catalog::kNoAge, {name}, {}, "application cache");
            } else {
                registry.add(relative, Catalog::kThirtyDays, {name}, {}, "verified leftover cache");
            }
        });
    }

    // Step 25.
    void addContainerCaches() const {
        const fs::path containers = home() / "Library/Containers";
        forEachEntry(containers, [&](const fs::path& entry, const std::string& name) {
            if (!isBundleIdentifierLike(name)) return;
            const bool isInstalled = installed(name);
            registry.addURL(
                entry / "Data/Library/Caches", containers,
                isInstalled ? Catalog::kNoAge : Catalog::kThirtyDays, {name}, {},
                isInstalled ? "application container cache" : "verified leftover container cache");
        });
    }

    // Step 26.
    void addDaVinciResolveCache() const {
        const std::string resolve = "com.blackmagic-design.DaVinciResolve";
        if (!installed(resolve)) return;
        registry.add("Movies/CacheClip", Catalog::kNoAge, {resolve}, names({"Resolve", "DaVinci Resolve"}),
                     "DaVinci Resolve generated cache");
    }

    // Step 27: render files and proxy media inside the Final Cut libraries in Movies.
    void addFinalCutGeneratedMedia() const {
        const std::string finalCut = "com.apple.FinalCut";
        if (!installed(finalCut)) return;
        forEachEntry(home() / "Movies", [&](const fs::path& library, const std::string&) {
            if (library.extension() != ".fcpbundle") return;
            walk(library, true, [&](const Item& item, std::string_view relative) {
                if (item.depth > CleanupService::kFinalCutDepthLimit) return Next::skipDescendants;
                if (item.name == "Original Media" || item.name == "Motion Templates" ||
                    item.name == "Final Cut Pro Backups" || item.name == "Analysis Files")
                    return Next::skipDescendants;
                if (relative.ends_with("Render Files/High Quality Media") ||
                    relative.ends_with("Transcoded Media/Proxy Media")) {
                    registry.addURL(item.path, library, Catalog::kNoAge, {finalCut}, names({"Final Cut Pro"}),
                                    "Final Cut Pro generated cache");
                    return Next::skipDescendants;
                }
                return Next::descend;
            });
        });
    }

    // Step 30: the caches that applications rebuild by themselves, below each of the first 400
    // folders of Application Support; an application running under the folder's name owns them.
    void addApplicationSupportCaches() const {
        const fs::path support = home() / "Library/Application Support";
        const auto entries = listFolder(support);
        if (!entries) return;
        const auto running = workspace.runningApplications();
        const std::size_t count = std::min(entries->size(), CleanupService::kApplicationSupportEntryLimit);
        for (std::size_t i = 0; i < count; ++i) {
            const fs::path& entry = (*entries)[i];
            std::error_code error;
            const auto status = fs::symlink_status(entry, error);
            if (error || status.type() != fs::file_type::directory) continue;
            const std::string name = entry.filename().string();
            const std::string key = support::asciiLowercased(name);
            Names owners;
            Names processes{name};
            bool anyRunning = false;
            for (const auto& application : running) {
                if (support::asciiLowercased(application.localizedName.value_or("")) != key) continue;
                anyRunning = true;
                if (application.bundleIdentifier) owners.insert(*application.bundleIdentifier);
                processes.insert(application.localizedName.value_or(""));
            }
            const double age = anyRunning ? Catalog::kNoAge : Catalog::kSevenDays;
            for (std::string_view leaf : Catalog::regenerableApplicationSupportLeaves)
                registry.addURL(entry / leaf, support, age, owners, processes, "verified application cache");
        }
    }

    // Step 31: build caches inside the user's project folders, within fixed bounds.
    void addProjectBuildCaches() const {
        int attempts = 0;
        for (const char* folder :
             {"Developer", "Projects", "Code", "GitHub", "Workspace", "Repos", "Development", "www", "src"}) {
            if (attempts >= CleanupService::kProjectAttemptLimit) continue;
            const fs::path project = home() / folder;
            walk(project, false, [&](const Item& item, std::string_view relative) {
                if (item.depth > CleanupService::kProjectDepthLimit) return Next::skipDescendants;
                if (!item.status) return Next::descend;
                if (S_ISLNK(item.status->st_mode)) return Next::skipDescendants;
                if (!S_ISDIR(item.status->st_mode)) return Next::descend;
                if (item.name == ".git") return Next::skipDescendants;
                if (item.name == "node_modules") {
                    registry.addURL(fs::path(item.path) / ".cache", project, Catalog::kSevenDays, {},
                                    names({"node", "npm", "pnpm", "yarn", "bun"}), "project build cache");
                    ++attempts;
                    return Next::skipDescendants;
                }
                if (relative.ends_with("/.next/cache") || relative == ".next/cache") {
                    registry.addURL(item.path, project, Catalog::kSevenDays, {},
                                    names({"node", "next-server"}), "project build cache");
                    ++attempts;
                    return attempts >= CleanupService::kProjectAttemptLimit ? Next::stop
                                                                            : Next::skipDescendants;
                }
                if (item.name == "__pycache__") {
                    registry.addURL(item.path, project, Catalog::kSevenDays, {},
                                    names({"python", "python3", "pytest"}), "Python bytecode cache");
                    ++attempts;
                    return attempts >= CleanupService::kProjectAttemptLimit ? Next::stop
                                                                            : Next::skipDescendants;
                }
                return Next::descend;
            });
        }
    }

    // Step 33.
    void addConfiguratorFirmware() const {
        const fs::path groups = home() / "Library/Group Containers";
        forEachEntry(groups, [&](const fs::path& entry, const std::string& name) {
            if (!name.ends_with(".group.com.apple.configurator")) return;
            registry.addURL(entry, groups, Catalog::kSevenDays, {},
                            names({"Apple Configurator", "AMPDevicesAgent"}), "cached device firmware",
                            names({"ipsw"}));
        });
    }

    // Step 34: folders of applications in the user's own temporary folder. Only a folder that is the
    // user's alone (owned by the user, mode 0700) is listed: in a shared one another user could plant
    // entries named like an application's.
    void addTemporaryFolders() const {
        const auto configured = locations.userTemporary();
        if (!configured) return;
        const fs::path temporary = support::standardizedPath(*configured);
        struct stat st {};
        if (::lstat(temporary.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
            (st.st_mode & 0777) != 0700)
            return;
        forEachEntry(temporary, [&](const fs::path& entry, const std::string& name) {
            if (!isBundleIdentifierLike(name)) return;
            if (installed(name))
                registry.addURL(entry, temporary, Catalog::kSevenDays, {name}, {}, "temporary files");
            else
                registry.addURL(entry, temporary, Catalog::kThirtyDays, {name}, {},
                                "verified leftover temporary files");
        });
    }
};

}  // namespace

// Threads of the scans and runs. Each is joined once it has ended, at the latest when the service
// goes (which stops them first).
class CleanupService::Workers {
public:
    ~Workers() {
        std::lock_guard lock(mutex_);
        for (auto& worker : workers_) worker.thread.join();
    }

    void start(std::function<void()> work) {
        std::lock_guard lock(mutex_);
        for (auto it = workers_.begin(); it != workers_.end();) {
            if (it->done->load()) {
                it->thread.join();
                it = workers_.erase(it);
            } else {
                ++it;
            }
        }
        auto done = std::make_shared<std::atomic<bool>>(false);
        workers_.push_back({std::thread([work = std::move(work), done] {
                                work();
                                done->store(true);
                            }),
                            done});
    }

private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex mutex_;
    std::list<Worker> workers_;
};

CleanupService::CleanupService(platform::Locations locations, Clock now, std::shared_ptr<OptimizerLog> log,
                               std::shared_ptr<platform::Workspace> workspace,
                               std::shared_ptr<platform::MainLoop> mainLoop,
                               std::shared_ptr<platform::ProcessLauncher> launcher,
                               std::shared_ptr<platform::ProcessTable> processTable, Options options)
    : workers_(std::make_unique<Workers>()) {
    support::CancellationFlag stopping;
    auto runner =
        std::make_shared<const CleanupProcessRunner>(std::move(launcher), options.findExecutable, stopping);
    auto packageManagers = std::make_shared<const CleanupPackageManagers>(
        locations.home(), runner, std::move(processTable), std::move(options.tools));
    engine_ = std::make_shared<CleanupEngine>(
        CleanupEngine{std::move(locations), std::move(now), std::move(options.clock), options.scanLimit,
                      options.rootLimit, std::move(log), std::move(workspace), std::move(mainLoop),
                      std::move(runner), std::move(packageManagers), stopping});
}

CleanupService::~CleanupService() {
    // Every scan and run still under way stops at its next step, a tool it waits for is ended, and
    // only then are the workers joined.
    if (engine_) engine_->stopping.cancel();
}
CleanupService::CleanupService(CleanupService&&) noexcept = default;

namespace {

// The catalog (CleanupService::cleanupRoots) of the engine's home and applications.
std::vector<CleanupRoot> catalogRoots(const CleanupEngine& engine) {
    CleanupRootRegistry registry(engine.locations.home());
    const Build build{registry, engine.locations, *engine.workspace};

    build.addTrash();  // 1: the Trash, then logs, diagnostics and identity caches
    build.addFixed(1);
    build.addFixed(2);  // system and Apple caches
    build.addFixed(3);  // browser caches in Library/Caches
    for (const auto& browser : Catalog::chromiumBrowsers()) build.addChromium(browser);  // 4
    build.addChromium(Catalog::arcDataFolder());                                         // 5
    build.addFixed(6);  // Puppeteer, Google updater
    build.addFixed(7);  // Opera
    build.addBelowEntries("Library/Application Support/Firefox/Profiles", "cache2", Catalog::kNoAge,  // 8
                          names({"org.mozilla.firefox"}), names({"firefox", "Firefox"}),
                          "Firefox profile cache");
    for (std::string_view path : Catalog::adobeRelativePaths)  // 9
        registry.add(path, Catalog::kNoAge, Catalog::adobeOwnerPrefixes(), Catalog::adobeProcessNames(),
                     "Adobe cache");
    build.addFixed(10);  // Electron-style applications
    build.addBelowEntries(
        "Library/Application Support/Code/WebStorage", "CacheStorage", Catalog::kNoAge,  // 11
        names({"com.microsoft.VSCode"}), names({"Visual Studio Code", "Code"}), "VS Code webview cache");
    build.addFixed(12);                                            // games, editors, media
    build.addZedNodeCaches();                                      // 13
    build.addFixed(14);                                            // communication and AI applications
    build.addFixed(15);                                            // WeChat and WeCom logs
    build.addWeComWebCaches();                                     // 16
    for (int step = 17; step <= 23; ++step) build.addFixed(step);  // work, developer and tool caches
    build.addApplicationCaches();                                  // 24
    build.addContainerCaches();                                    // 25
    build.addDaVinciResolveCache();                                // 26
    build.addFinalCutGeneratedMedia();                             // 27
    build.addBelowEntries("Library/Application Support/Notion/Partitions",
                          "Service Worker/CacheStorage",  // 28
                          Catalog::kNoAge, names({"notion.id"}), names({"Notion"}), "application web cache");
    for (const char* lark : {"Library/Application Support/LarkShell/aha/users",  // 29
                             "Library/Application Support/LarkInternational/aha/users"})
        build.addBelowEntries(lark, "profile_explorer/Service Worker/CacheStorage", Catalog::kNoAge, {},
                              names({"Lark", "Feishu"}), "workspace web cache");
    build.addApplicationSupportCaches();  // 30
    build.addProjectBuildCaches();        // 31
    build.addFixed(32);                   // device firmware downloads
    build.addConfiguratorFirmware();      // 33
    build.addTemporaryFolders();          // 34
    return registry.takeRoots();
}

}  // namespace

std::vector<CleanupRoot> CleanupService::cleanupRoots() const { return catalogRoots(*engine_); }

CleanupCategory CleanupService::category(const CleanupRoot& root) const { return engine_->category(root); }

void CleanupService::scan(std::shared_ptr<CleanupCancellationToken> cancellation, CleanupProgress progress,
                          ScanCompletion completion) {
    auto scan = std::make_shared<CleanupScan>(engine_, std::move(cancellation), std::move(progress),
                                              std::move(completion));
    workers_->start([engine = engine_, scan] {
        // What the whole scan goes by, read on the worker before it starts: the catalog takes
        // dozens of listings and walks.
        auto activeBundles = engine->activeBundles();
        auto roots = catalogRoots(*engine);
        std::set<std::string> processNames;
        for (const auto& root : roots)
            processNames.insert(root.ownerProcessNames.begin(), root.ownerProcessNames.end());
        auto running = engine->packageManagers->runningProcessNames(processNames);
        scan->run(std::move(roots), std::move(activeBundles), std::move(running));
    });
}

void CleanupService::clean(CleanupPlan plan, std::set<CleanupCategory> selectedCategories,
                           std::shared_ptr<CleanupCancellationToken> cancellation, CleanupProgress progress,
                           CleanCompletion completion) {
    auto run =
        std::make_shared<CleanupRun>(engine_, std::move(plan), std::move(selectedCategories),
                                     std::move(cancellation), std::move(progress), std::move(completion));
    workers_->start([run] { run->run(); });
}

}  // namespace velmo::cleanup
