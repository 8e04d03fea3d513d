#include "cleanup/CleanupRun.h"

#include "cleanup/CleanupActivityPolicy.h"
#include "cleanup/SafeDeletionWalker.h"
#include "support/PathChecks.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

namespace velmo::cleanup {

namespace {

constexpr const char* kFileStatus = "Lagi bersihin file aman\u2026";
constexpr const char* kToolStatus = "Lagi bersihin cache package manager\u2026";
constexpr std::size_t kFileProgressStep = 25;

SafeDeletionWalker::FileIdentity identityOf(const CleanupFiles::Ref& file) {
    return SafeDeletionWalker::FileIdentity::of(file.device(), file.inode(), file.modificationDate());
}

// Why a file the walker did not remove stays.
const char* skipKind(SafeDeletionWalker::Outcome outcome) {
    return outcome == SafeDeletionWalker::Outcome::failed ? "failed" : "changed";
}

}  // namespace

CleanupRun::CleanupRun(std::shared_ptr<const CleanupEngine> engine, CleanupPlan plan,
                       std::set<CleanupCategory> selectedCategories,
                       std::shared_ptr<CleanupCancellationToken> cancellation, CleanupProgress progress,
                       Completion completion)
    : engine_(std::move(engine)),
      plan_(std::move(plan)),
      selected_(std::move(selectedCategories)),
      reporter_(*engine_, std::move(cancellation), std::move(progress), std::move(completion)) {}

void CleanupRun::run() {
    const CleanupEngine& engine = *engine_;
    std::vector<CleanupFiles::Ref> files;
    for (const auto file : plan_.files)
        if (selected_.contains(file.category())) files.push_back(file);
    std::vector<const CleanupExternalAction*> actions;
    for (const auto& action : plan_.externalActions)
        if (selected_.contains(action.category)) actions.push_back(&action);
    const double total = static_cast<double>(std::max<std::size_t>(1, files.size() + actions.size()));

    std::int64_t cleaned = 0;
    int skipped = plan_.skippedCount;
    int removed = 0;
    CleanupSkips skips(plan_.skips);
    // A root is named by its label; a plan without labels names it by its path.
    auto labelOf = [&](const CleanupFiles::Ref& file) -> const std::string& {
        const auto found = plan_.rootLabels.find(file.allowedRoot());
        return found != plan_.rootLabels.end() ? found->second : file.allowedRoot();
    };
    std::set<std::string> activeOwnerRoots;
    // The allowed roots of the selected files, in the order they first occur: the directory phase
    // removes folders only below one of them.
    std::vector<std::string> roots;
    const std::string* previous = nullptr;
    for (const auto& file : files) {
        if (previous && *previous == file.allowedRoot()) continue;
        previous = &file.allowedRoot();
        std::string root = support::standardizedPath(*previous).string();
        if (std::find(roots.begin(), roots.end(), root) == roots.end()) roots.push_back(std::move(root));
    }
    SafeDeletionWalker walker(engine.registrationBases());
    // A Trash entry is an item in "files" and its description in "info". The description goes only
    // once its item is gone, so it waits for the files and folders.
    const std::string trash = support::standardizedPath(engine.locations.trash()).string();
    const std::string trashInfo = trash + "/info/";
    constexpr std::string_view kInfoExtension = ".trashinfo";
    auto trashItemOf = [&](const std::string& url,
                           const CleanupFiles::Ref& file) -> std::optional<std::string> {
        if (!url.starts_with(trashInfo) || !url.ends_with(kInfoExtension) ||
            url.size() <= trashInfo.size() + kInfoExtension.size() ||
            url.find('/', trashInfo.size()) != std::string::npos ||
            support::standardizedPath(file.allowedRoot()).native() != trash)
            return std::nullopt;
        return trash + "/files/" +
               url.substr(trashInfo.size(), url.size() - trashInfo.size() - kInfoExtension.size());
    };
    std::vector<std::pair<CleanupFiles::Ref, std::string>> trashInfos;

    // Files.
    std::optional<std::string> currentRoot;
    const std::string* currentRootText = nullptr;
    std::set<std::string> ownerProcesses;  // those of the current root that run
    std::string url;                       // the file's path, its storage reused from file to file
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (reporter_.cancelled()) break;
        const CleanupFiles::Ref& file = files[i];
        const std::string& rawRoot = file.allowedRoot();
        // The files of one root share its text: the same text is the same root.
        if (&rawRoot != currentRootText &&
            (!currentRoot ||
             (rawRoot != *currentRoot && support::standardizedPath(rawRoot).native() !=
                                             support::standardizedPath(*currentRoot).native()))) {
            currentRoot = rawRoot;
            ownerProcesses = engine.packageManagers->runningProcessNames(file.ownerProcessNames());
        }
        currentRootText = &rawRoot;
        // Read afresh for every file, so that an owner started meanwhile is noticed at once; a file
        // without owners cannot have a running one.
        std::set<std::string> owners = ownerProcesses;
        if (!file.ownerBundleIdentifiers().empty())
            owners.merge(
                CleanupActivityPolicy::activeOwners(engine.activeBundles(), file.ownerBundleIdentifiers()));
        file.urlInto(url);
        if (!owners.empty()) {
            activeOwnerRoots.insert(support::standardizedPath(rawRoot).string());
            skips.add("active", labelOf(file), owners);
        } else if (auto item = trashItemOf(url, file)) {
            trashInfos.emplace_back(file, std::move(*item));
        } else {
            const auto outcome = walker.removeFile(rawRoot, url, identityOf(file));
            if (outcome == SafeDeletionWalker::Outcome::removed) {
                cleaned = addBytes(cleaned, file.allocatedSize());
                ++removed;
            } else {
                ++skipped;
                skips.add(skipKind(outcome), labelOf(file));
            }
        }
        if (i % kFileProgressStep == 0 || i + 1 == files.size())
            reporter_.progress(static_cast<double>(i + 1) / total, kFileStatus);
    }
    skipped += static_cast<int>(activeOwnerRoots.size());

    // Package managers.
    const std::size_t n = files.size();
    for (std::size_t j = 0; j < actions.size(); ++j) {
        if (reporter_.cancelled()) break;
        reporter_.progress(static_cast<double>(n + j) / total, kToolStatus);
        const CleanupExternalAction& action = *actions[j];
        CleanupSkip why;
        const auto freed = action.kind.isHomebrewCleanup()
                               ? engine.packageManagers->runHomebrewCleanup(&why)
                               : engine.packageManagers->runToolCacheCleanup(*action.kind.tool(), &why);
        if (freed) {
            cleaned = addBytes(cleaned, std::max<std::int64_t>(0, *freed));
        } else {
            ++skipped;
            skips.add(why);
        }
        reporter_.progress(static_cast<double>(n + j + 1) / total, kToolStatus);
    }

    // Folders that became empty, deepest first, so that a parent left empty follows its children.
    // Folders below a root whose owner runs stay, like its files.
    for (const auto& directory : plan_.directories) {
        if (reporter_.cancelled()) break;
        const std::string& path = directory.native();
        const auto root = std::find_if(roots.begin(), roots.end(), [&](const std::string& r) {
            return path.size() > r.size() + 1 && path.compare(0, r.size(), r) == 0 && path[r.size()] == '/';
        });
        if (root == roots.end() || activeOwnerRoots.contains(*root)) continue;
        walker.removeEmptyDirectory(*root, directory.native());
    }

    // The Trash's descriptions of the items that are gone now.
    for (const auto& [file, item] : trashInfos) {
        if (reporter_.cancelled()) break;
        const auto outcome = walker.isGone(trash, item)
                                 ? walker.removeFile(trash, file.url(), identityOf(file))
                                 : SafeDeletionWalker::Outcome::refused;
        if (outcome == SafeDeletionWalker::Outcome::removed) {
            cleaned = addBytes(cleaned, file.allocatedSize());
            ++removed;
        } else {
            ++skipped;
            skips.add(skipKind(outcome), labelOf(file));
        }
    }
    walker.release();

    CleanupResult result;
    result.cleanedBytes = cleaned;
    result.skippedCount = skipped;
    result.cancelled = reporter_.cancelled();
    result.removedFiles = removed;
    result.skips = skips.list();

    nlohmann::json::array_t categories;
    for (CleanupCategory category : selected_) categories.emplace_back(std::string(rawValue(category)));
    std::sort(categories.begin(), categories.end());
    engine.log->write("cleanup", {{"files", files.size()},
                                  {"bytes", result.cleanedBytes},
                                  {"skipped", result.skippedCount},
                                  {"categories", std::move(categories)}});

    reporter_.finish(result.cancelled ? "Dibatalkan" : "Beres", result);
}

}  // namespace velmo::cleanup
