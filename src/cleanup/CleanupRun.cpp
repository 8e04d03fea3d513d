#include "cleanup/CleanupRun.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "cleanup/CleanupActivityPolicy.h"
#include "cleanup/SafeDeletionWalker.h"
#include "support/PathChecks.h"

namespace velmo::cleanup {

namespace {

constexpr const char* kFileStatus = "Lagi bersihin file aman\u2026";
constexpr const char* kToolStatus = "Lagi bersihin cache package manager\u2026";
constexpr std::size_t kFileProgressStep = 25;
// A stretch of files of one root is shared among at most this many threads, each taking at least
// the engine's filesPerDeletionThread: deleting is mostly the kernel's work, and in folders apart it
// goes on side by side.
constexpr std::size_t kDeletionThreads = 2;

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

    // What the run came to so far; each helper thread of the file phase counts its own share.
    struct Part {
        std::int64_t cleaned = 0;
        int removed = 0;
        int skipped = 0;
        CleanupSkips skips;
    };
    Part main{0, 0, plan_.skippedCount, CleanupSkips(plan_.skips)};
    std::int64_t& cleaned = main.cleaned;
    int& skipped = main.skipped;
    int& removed = main.removed;
    CleanupSkips& skips = main.skips;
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
    const std::vector<std::string> bases = engine.registrationBases();
    SafeDeletionWalker walker(bases);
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

    // Files: stretch by stretch of files with the same root, its owner processes probed when it begins.
    // A long stretch that nothing holds back is shared among a few threads, each with a walker of its
    // own that checks every file right before it goes, as this one does.
    // Every 25th file passed (the 1st, the 26th, ...) and the last are reported, in the order passed.
    std::mutex reportMutex;
    std::size_t done = 0;  // files passed, under reportMutex
    auto passed = [&] {
        std::lock_guard lock(reportMutex);
        const std::size_t count = ++done;
        if ((count - 1) % kFileProgressStep == 0 || count == files.size())
            reporter_.progress(static_cast<double>(count) / total, kFileStatus);
    };
    auto removeOne = [&](SafeDeletionWalker& remover, const CleanupFiles::Ref& file, const std::string& path,
                         Part& part) {
        const auto outcome = remover.removeFile(file.allowedRoot(), path, identityOf(file));
        if (outcome == SafeDeletionWalker::Outcome::removed) {
            part.cleaned = addBytes(part.cleaned, file.allocatedSize());
            ++part.removed;
        } else {
            ++part.skipped;
            part.skips.add(skipKind(outcome), labelOf(file));
        }
        passed();
    };
    // Removes the files [begin, end), none of which has an owner that runs.
    auto removeFiles = [&](SafeDeletionWalker& remover, std::size_t begin, std::size_t end, Part& part) {
        std::string path;  // the file's path, its storage reused from file to file
        for (std::size_t i = begin; i < end && !reporter_.cancelled(); ++i) {
            files[i].urlInto(path);
            removeOne(remover, files[i], path, part);
        }
    };
    const std::size_t threads =
        std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kDeletionThreads);
    std::string url;  // the file's path, its storage reused from file to file
    for (std::size_t i = 0; i < files.size() && !reporter_.cancelled();) {
        const std::string& rawRoot = files[i].allowedRoot();
        const std::string root = support::standardizedPath(rawRoot).string();
        std::size_t end = i + 1;
        while (end < files.size() && (files[end].allowedRoot() == rawRoot ||
                                      support::standardizedPath(files[end].allowedRoot()).native() == root))
            ++end;
        const std::set<std::string> ownerProcesses =
            engine.packageManagers->runningProcessNames(files[i].ownerProcessNames());
        const bool hasBundleOwners = !files[i].ownerBundleIdentifiers().empty();
        const std::size_t parts =
            ownerProcesses.empty() && !hasBundleOwners && root != trash
                ? std::min(threads, std::max<std::size_t>(1, (end - i) / engine.filesPerDeletionThread))
                : 1;
        if (parts > 1) {
            std::vector<Part> helperParts(parts - 1);
            std::vector<std::thread> helpers;
            std::vector<std::size_t> unstarted;  // shares whose thread could not be started
            const std::size_t share = (end - i + parts - 1) / parts;
            const auto shareEnd = [&](std::size_t p) { return std::min(end, i + (p + 1) * share); };
            for (std::size_t p = 1; p < parts; ++p) {
                try {
                    helpers.emplace_back([&, p] {
                        SafeDeletionWalker helper(bases);
                        removeFiles(helper, i + p * share, shareEnd(p), helperParts[p - 1]);
                    });
                } catch (const std::system_error&) {
                    unstarted.push_back(p);
                }
            }
            removeFiles(walker, i, shareEnd(0), main);
            for (const std::size_t p : unstarted)
                removeFiles(walker, i + p * share, shareEnd(p), helperParts[p - 1]);
            for (auto& helper : helpers) helper.join();
            // Joined in file order, so that the skips keep the order in which the files come.
            for (const auto& part : helperParts) {
                main.cleaned = addBytes(main.cleaned, part.cleaned);
                main.removed += part.removed;
                main.skipped += part.skipped;
                for (const auto& skip : part.skips.list()) main.skips.add(skip);
            }
            i = end;
            continue;
        }
        for (; i < end; ++i) {
            if (reporter_.cancelled()) break;
            const CleanupFiles::Ref& file = files[i];
            // Read afresh for every file, so that an owner started meanwhile is noticed at once; a
            // file without owners cannot have a running one.
            std::set<std::string> owners = ownerProcesses;
            if (hasBundleOwners)
                owners.merge(CleanupActivityPolicy::activeOwners(engine.activeBundles(),
                                                                 file.ownerBundleIdentifiers()));
            file.urlInto(url);
            if (!owners.empty()) {
                activeOwnerRoots.insert(root);
                main.skips.add("active", labelOf(file), owners);
            } else if (auto item = trashItemOf(url, file)) {
                trashInfos.emplace_back(file, std::move(*item));
            } else {
                removeOne(walker, file, url, main);
                continue;  // counted as passed there
            }
            passed();
        }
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
