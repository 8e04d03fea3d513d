#include "cleanup/CleanupScan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <map>

#include "cleanup/CleanupActivityPolicy.h"
#include "cleanup/CleanupPathPolicy.h"
#include "support/AsciiText.h"
#include "support/PathChecks.h"

namespace velmo::cleanup {

namespace {

using std::chrono::steady_clock;
using std::chrono::system_clock;

constexpr double kContainerListingMinimum = 0.25;  // seconds
constexpr double kContainerListingMaximum = 3.0;

system_clock::time_point modificationDate(const struct stat& st) {
    return system_clock::time_point(std::chrono::duration_cast<system_clock::duration>(
        std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

std::string lowercasedExtension(std::string_view name) {
    std::string extension = std::filesystem::path(name).extension().string();
    if (!extension.empty()) extension.erase(0, 1);  // the dot
    return support::asciiLowercased(std::move(extension));
}

std::size_t depthOf(const std::string& path) {
    return static_cast<std::size_t>(std::count(path.begin(), path.end(), '/'));
}

}  // namespace

struct CleanupScan::RootScan {
    const CleanupRoot& root;
    std::string path;    // standardized
    std::string prefix;  // path and "/"
    system_clock::time_point cutoff;
    steady_clock::time_point deadline;
    std::optional<std::string> ownLogs;  // the program's own log folder, when it lies below the root
    CleanupCategory category;
    SharedNames owners;  // shared by every file of the root
    SharedNames processes;
    std::uint32_t plannedRoot = 0;  // the root's index among the plan's files
    bool trash = false;   // the root is the Trash: its "files" and "info" stay
    bool recent = false;  // a file too new to go was met (and recorded)
};

CleanupScan::CleanupScan(std::shared_ptr<const CleanupEngine> engine,
                         std::shared_ptr<CleanupCancellationToken> cancellation, CleanupProgress progress,
                         Completion completion)
    : engine_(std::move(engine)),
      reporter_(*engine_, std::move(cancellation), std::move(progress), std::move(completion)) {}

void CleanupScan::reason(std::string_view kind, const std::string& label) { skips_.add(kind, label); }

void CleanupScan::run(std::vector<CleanupRoot> roots, std::set<std::string> activeBundles,
                      std::set<std::string> runningProcesses) {
    roots_ = std::move(roots);
    activeBundles_ = std::move(activeBundles);
    runningProcesses_ = std::move(runningProcesses);
    const CleanupEngine& engine = *engine_;
    user_ = ::getuid();
    const auto scanDeadline = engine.clock() + engine.scanLimit;
    // The package managers are asked beside the walk: a tool's own start-up (Python's, for pip)
    // can take as long as walking a large home, and neither waits for the other. Not once the
    // service is going: nobody waits for them then, and their runs could hold up the quit.
    std::future<CleanupToolEstimate> toolActions;
    if (!engine.stopping.isCancelled())
        toolActions = std::async(std::launch::async, [&engine, running = runningProcesses_] {
            return engine.packageManagers->estimate(running);
        });
    const std::size_t n = roots_.size();
    for (std::size_t i = 0; i < n; ++i) {
        const CleanupRoot& root = roots_[i];
        if (reporter_.cancelled()) break;
        if (engine.clock() >= scanDeadline) {
            reason("timeout", "scan");
            break;
        }
        reporter_.progress(static_cast<double>(i) / static_cast<double>(n),
                           "Lagi cek " + root.label + "\u2026");
        auto owners = CleanupActivityPolicy::activeOwners(activeBundles_, root.ownerBundleIdentifiers);
        for (const auto& name : root.ownerProcessNames)
            if (runningProcesses_.contains(name)) owners.insert(name);
        if (!owners.empty()) {
            skips_.add("active", root.label, owners);
            continue;
        }
        scanRoot(root, scanDeadline);
    }

    // Also after a cancel or a time-out: the package managers' estimates; none once the service
    // is going (its stop ends their runs too).
    std::vector<CleanupExternalAction> actions;
    if (toolActions.valid()) {
        auto estimate = toolActions.get();
        actions = std::move(estimate.actions);
        for (const auto& skip : estimate.skips) skips_.add(skip);
    }
    if (engine.stopping.isCancelled()) actions.clear();
    std::int64_t reclaimable = bytes_;
    for (const auto& action : actions) reclaimable = addBytes(reclaimable, action.estimatedBytes);

    // Deepest first; equal depths keep the order in which they were met.
    std::vector<std::pair<std::size_t, std::string*>> byDepth;
    byDepth.reserve(directories_.size());
    for (auto& directory : directories_) byDepth.emplace_back(depthOf(directory), &directory);
    std::stable_sort(byDepth.begin(), byDepth.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });

    CleanupPlan plan;
    plan.directories.reserve(byDepth.size());
    for (const auto& [depth, directory] : byDepth) plan.directories.emplace_back(std::move(*directory));
    plan.files = std::move(files_);
    plan.reclaimableBytes = reclaimable;
    plan.skippedCount = skips_.count();
    plan.externalActions = std::move(actions);
    plan.skips = skips_.list();
    for (const auto& root : roots_)
        plan.rootLabels.emplace(support::standardizedPath(root.url).string(), root.label);

    nlohmann::json::object_t counts;
    for (const auto& [kind, count] : skips_.countsByKind()) counts[kind] = count;
    engine.log->write("scan", {{"files", plan.files.size()},
                               {"bytes", plan.reclaimableBytes},
                               {"skipped", plan.skippedCount},
                               {"skipReasons", std::move(counts)}});

    reporter_.finish("Scan beres", std::move(plan));
}

void CleanupScan::scanRoot(const CleanupRoot& root, steady_clock::time_point scanDeadline) {
    const CleanupEngine& engine = *engine_;
    RootScan scan{root,
                  support::standardizedPath(root.url).string(),
                  {},
                  {},
                  {},
                  std::nullopt,
                  engine.category(root),
                  root.ownerBundleIdentifiers,
                  root.ownerProcessNames};
    scan.prefix = scan.path + "/";
    scan.plannedRoot = files_.addRoot(scan.path, scan.owners, scan.processes, scan.category);
    scan.cutoff = engine.now() - std::chrono::duration_cast<system_clock::duration>(
                                     std::chrono::duration<double>(root.minimumAge));
    scan.deadline = engine.clock() + engine.rootLimit;
    // The optimizer log and its neighbours are never the scan's to list.
    const auto ownLogs = support::standardizedPath(engine.locations.programLogs());
    if (support::isStrictlyBelow(ownLogs, scan.path)) scan.ownLogs = ownLogs.string();
    scan.trash = scan.path == support::standardizedPath(engine.locations.trash()).native();

    if (scan.path.find("/Library/Containers/") != std::string::npos) {
        const double left = std::chrono::duration<double>(scanDeadline - engine.clock()).count();
        const auto entries = engine.runner->boundedContainerDescendants(
            scan.path, std::clamp(left, kContainerListingMinimum, kContainerListingMaximum));
        if (!entries) {
            reason("timeout", root.label);
            return;
        }
        for (const auto& entry : *entries) {
            if (engine.clock() >= scan.deadline) {
                reason("timeout", root.label);
                return;
            }
            struct stat st {};
            const bool known = ::lstat(entry.c_str(), &st) == 0;
            const std::string path = entry.string();
            // The listing stays on the root's device by itself, and lists no deeper than it can.
            inspect(scan, path, entry.filename().native(), known ? &st : nullptr, true, 0, false);
        }
        return;
    }

    CleanupDirectoryWalk::walk(
        scan.path,
        [&](const CleanupDirectoryWalk::Item& item) {
            if (reporter_.cancelled()) return Next::stop;
            if (engine.clock() >= scan.deadline) {
                reason("timeout", root.label);
                return Next::stop;
            }
            return inspect(scan, item.path, item.name, item.status, false, item.depth, item.mountPoint);
        },
        [&](const std::string&) {
            reason("unreadable", root.label);
            return true;
        });
}

CleanupScan::Next CleanupScan::inspect(RootScan& scan, const std::string& path, std::string_view name,
                                       const struct stat* status, bool checkEveryComponent, int depth,
                                       bool mountPoint) {
    const CleanupRoot& root = scan.root;
    if (scan.ownLogs && path.starts_with(*scan.ownLogs)) return Next::skipDescendants;
    if (!path.starts_with(scan.prefix)) {
        reason("boundary", root.label);
        return Next::skipDescendants;
    }
    // A walk meets every folder before what it holds and never enters a protected one, so its own
    // name is the only one left to test; a listing's entry is tested whole.
    const bool isProtected = checkEveryComponent ? CleanupPathPolicy::isProtected(path, scan.path)
                                                 : CleanupPathPolicy::isProtectedName(name);
    if (isProtected) {
        reason("protected", root.label);
        return Next::skipDescendants;
    }
    if (!status) {
        reason("metadata", root.label);
        return Next::descend;
    }
    if (S_ISLNK(status->st_mode)) {
        reason("symlink", root.label);
        return Next::skipDescendants;
    }
    if (S_ISDIR(status->st_mode)) {
        // Another file system mounted inside a root is not the root's to clean; and a walk as deep
        // as the folder limit holds as many open folders as it goes.
        if (mountPoint) {
            reason("mount", root.label);
            return Next::skipDescendants;
        }
        if (depth >= CleanupDirectoryWalk::kDepthLimit) {
            reason("depth", root.label);
            return Next::skipDescendants;
        }
        // The Trash's own two folders stay, emptied or not.
        const bool trashFolder = scan.trash && depth == 1 && (name == "files" || name == "info");
        if (!trashFolder) directories_.push_back(path);
        return Next::descend;
    }
    if (!S_ISREG(status->st_mode)) return Next::descend;

    if (root.allowedExtensions && !root.allowedExtensions->contains(lowercasedExtension(name)))
        return Next::descend;
    const auto modified = modificationDate(*status);
    if (modified > scan.cutoff) {  // too new
        if (!scan.recent) reason("recent", root.label);
        scan.recent = true;
        return Next::descend;
    }
    if (status->st_uid != user_ || status->st_nlink != 1) {
        reason("identity", root.label);
        return Next::descend;
    }
    const std::int64_t size = std::max<std::int64_t>(0, static_cast<std::int64_t>(status->st_blocks) * 512);
    files_.add(scan.plannedRoot, path, static_cast<std::uint64_t>(status->st_dev),
               static_cast<std::uint64_t>(status->st_ino), size, modified);
    bytes_ = addBytes(bytes_, size);
    return Next::descend;
}

}  // namespace velmo::cleanup
