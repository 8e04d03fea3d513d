#include "cleanup/CleanupService.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <list>
#include <mutex>
#include <thread>

#include "cleanup/CleanupCatalog.h"
#include "cleanup/CleanupDirectoryWalk.h"
#include "cleanup/CleanupRootRegistry.h"
#include "cleanup/CleanupRun.h"
#include "cleanup/CleanupScan.h"
#include "support/AsciiText.h"
#include "support/PathChecks.h"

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
// itself walks nothing) that hands the visitor each item with its path below the folder, hidden ones
// included; unreadable folders are passed over.
template <typename Visitor>
void walk(const fs::path& folder, Visitor visit) {
    std::string_view top = folder.native();  // as the walk writes it: no trailing separator
    while (top.size() > 1 && top.back() == '/') top.remove_suffix(1);
    const std::size_t prefix = top == "/" ? 1 : top.size() + 1;
    CleanupDirectoryWalk::walk(
        folder, [&](const Item& item) { return visit(item, std::string_view(item.path).substr(prefix)); },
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

    // Each place of the step's rows, then its forms inside the rows' Flatpaks.
    void addFixed(int step) const {
        for (const Catalog::Location& row : Catalog::fixedLocations(step)) {
            const Names owners = Catalog::setOf(row.owners);
            const Names processes = Catalog::setOf(row.processes);
            CleanupRootRegistry::Extensions extensions;
            if (row.allowedExtensions.size() > 0) extensions = Catalog::setOf(row.allowedExtensions);
            for (std::string_view path : row.paths) {
                registry.add(path, row.minimumAge, owners, processes, row.label, extensions);
                for (std::string_view application : row.flatpaks) {
                    const CleanupPlace place = registry.places().resolveInFlatpak(path, application);
                    registry.addURL(place.url, place.base, row.minimumAge, owners, processes, row.label,
                                    extensions);
                }
            }
        }
    }

    void addChromium(const Catalog::ChromiumBrowser& browser) const {
        const Names owners = Catalog::setOf(browser.owners);
        const Names processes = Catalog::setOf(browser.processes);
        registry.addChromiumProfileCaches(registry.places().resolve(browser.dataFolder).url, owners,
                                          processes, browser.label);
        for (std::string_view application : browser.flatpaks)
            registry.addChromiumProfileCaches(
                registry.places().resolveInFlatpak(browser.dataFolder, application).url, owners, processes,
                browser.label);
    }

    // The Trash where this system keeps it, with its "files" and "info" together. Below the home
    // folder it is judged from there; elsewhere from its own parent.
    void addTrash() const {
        const fs::path trash = support::standardizedPath(locations.trash());
        const fs::path base = support::isStrictlyBelow(trash, home()) ? home() : trash.parent_path();
        registry.addURL(trash, base, Catalog::kNoAge, {}, {}, Catalog::trashLabel);
    }

    // For every entry of the listed folder (and of its form in each Flatpak), the candidate
    // entry/leaf below that folder.
    void addBelowEntries(const Catalog::ListedFolder& listed) const {
        const Names owners = Catalog::setOf(listed.owners);
        const Names processes = Catalog::setOf(listed.processes);
        std::vector<fs::path> folders{registry.places().resolve(listed.folder).url};
        for (std::string_view application : listed.flatpaks)
            folders.push_back(registry.places().resolveInFlatpak(listed.folder, application).url);
        for (const fs::path& folder : folders) {
            forEachEntry(folder, [&](const fs::path& entry, const std::string&) {
                registry.addURL(entry / listed.leaf, folder, listed.minimumAge, owners, processes,
                                listed.label);
            });
        }
    }

    // The cache folders of each product folder, but the entries kept for the user; in the program's
    // own place and inside each of its Flatpaks.
    void addProductCaches(const Catalog::ProductCaches& products) const {
        const Names owners = Catalog::setOf(products.owners);
        const Names processes = Catalog::setOf(products.processes);
        std::vector<fs::path> folders{registry.places().resolve(products.folder).url};
        forEachEntry(home() / ".var/app", [&](const fs::path&, const std::string& name) {
            if (name.starts_with(products.flatpakPrefix))
                folders.push_back(registry.places().resolveInFlatpak(products.folder, name).url);
        });
        for (const fs::path& folder : folders) {
            forEachEntry(folder, [&](const fs::path& product, const std::string&) {
                forEachEntry(product, [&](const fs::path& entry, const std::string& name) {
                    for (std::string_view kept : products.keptEntries)
                        if (name == kept) return;
                    registry.addURL(entry, folder, products.minimumAge, owners, processes, products.label);
                });
            });
        }
    }

    // Step 24: the caches of installed and removed applications in the user's cache folder, named by
    // their identifiers.
    void addApplicationCaches() const {
        const fs::path caches = registry.places().cacheHome;
        forEachEntry(caches, [&](const fs::path& entry, const std::string& name) {
            if (!isBundleIdentifierLike(name)) return;
            // Plain text, no separator: a folder com.box.desktop2 beside the root com.box.desktop is
            // passed over too.
            const std::string path = entry.string();
            for (const CleanupRoot& root : registry.roots()) {
                const std::string registered = root.url.string();
                if (path.starts_with(registered) || registered.starts_with(path)) return;
            }
            const std::string place = std::string(CleanupPlaces::kCacheHome) + "/" + name;
            if (installed(name))
                registry.add(place, Catalog::kNoAge, {name}, {}, "application cache");
            else
                registry.add(place, Catalog::kThirtyDays, {name}, {}, "verified leftover cache");
        });
    }

    // Step 25: the caches of installed and removed Flatpak applications, each in its own sandbox.
    void addContainerCaches() const {
        const fs::path containers = home() / ".var/app";
        forEachEntry(containers, [&](const fs::path& entry, const std::string& name) {
            if (!isBundleIdentifierLike(name)) return;
            const bool isInstalled = installed(name);
            registry.addURL(
                entry / "cache", containers, isInstalled ? Catalog::kNoAge : Catalog::kThirtyDays, {name}, {},
                isInstalled ? "application container cache" : "verified leftover container cache");
        });
    }

    // Step 30: the caches that applications rebuild by themselves, below each of the first 400
    // folders of the user's configuration folder; an application running under the folder's name
    // owns them.
    void addApplicationSupportCaches() const {
        const fs::path support = registry.places().configHome;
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
            walk(project, [&](const Item& item, std::string_view relative) {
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
        CleanupPlaces::of(locations), runner, std::move(processTable), std::move(options.tools));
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
    CleanupRootRegistry registry(engine.places());
    const Build build{registry, engine.locations, *engine.workspace};

    // The steps of programs that only exist on the other system register nothing here.
    build.addTrash();   // 1: the Trash
    build.addFixed(2);  // the thumbnail cache
    build.addFixed(3);  // browser caches in the cache folder
    for (const auto& browser : Catalog::chromiumBrowsers()) build.addChromium(browser);  // 4
    build.addFixed(6);                                                                   // Puppeteer
    build.addFixed(7);                                                                   // Opera
    build.addBelowEntries(Catalog::firefoxProfiles());                                   // 8
    build.addFixed(10);                                            // Electron applications
    build.addBelowEntries(Catalog::codeWebStorage());              // 11
    build.addFixed(12);                                            // games
    build.addFixed(14);                                            // communication applications
    build.addFixed(19);                                            // virtualization
    build.addFixed(20);                                            // developer tools
    build.addProductCaches(Catalog::jetBrainsCaches());            // the IDEs
    build.addFixed(21);                                            // automation browsers, AI tools
    build.addFixed(22);                                            // command-line tools
    build.addApplicationCaches();                                  // 24
    build.addContainerCaches();                                    // 25
    build.addApplicationSupportCaches();                           // 30
    build.addProjectBuildCaches();                                 // 31
    build.addTemporaryFolders();                                   // 34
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
        // One reading of the process table serves every root and every package manager.
        std::set<std::string> processNames = CleanupPackageManagers::busyProcessNames();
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
