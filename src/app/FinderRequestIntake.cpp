#include "app/FinderRequestIntake.h"

#include <system_error>

#include "app/VelmoAppDelegate.h"
#include "shared/FinderActionRequestQueue.h"
#include "shared/TextFilePolicy.h"
#include "support/ExceptionText.h"
#include "tweaks/finder_cut_paste/FinderClipboardState.h"
#include "utilities/finder_actions/FinderMenuConfiguration.h"

namespace velmo {

namespace fs = std::filesystem;

namespace {

// The text shown for whatever an action throws.
std::string descriptionOf(const std::exception_ptr& error) {
    return support::exceptionText(error, "Unknown error");
}

}  // namespace

std::shared_ptr<FinderRequestIntake> FinderRequestIntake::make(platform::Host host,
                                                               std::weak_ptr<VelmoAppDelegate> delegate) {
    return std::shared_ptr<FinderRequestIntake>(
        new FinderRequestIntake(std::move(host), std::move(delegate)));
}

FinderRequestIntake::FinderRequestIntake(platform::Host host, std::weak_ptr<VelmoAppDelegate> delegate)
    : host_(std::move(host)), delegate_(std::move(delegate)), logger_(host_.log, "FinderRequestIntake") {}

bool FinderRequestIntake::isAccepted(FinderAction action) {
    switch (action) {
        case FinderAction::copyContents:
        case FinderAction::newTextFile:
        case FinderAction::newMarkdownFile:
        case FinderAction::newWordDocument:
        case FinderAction::newExcelSpreadsheet:
        case FinderAction::newPowerPointPresentation:
        case FinderAction::openInTerminal:
            return true;
        default:
            return false;
    }
}

bool FinderRequestIntake::isTestHost() const {
    return FinderMenuConfiguration::isRunningAutomatedTests(*host_.appInfo);
}

void FinderRequestIntake::handlePendingHiddenFilesToggle() {
    if (isTestHost()) return;
    const auto delegate = delegate_.lock();
    if (!delegate) return;
    const auto suite = host_.defaults->suite(platform::kAppGroupSuiteName);
    if (!suite || !suite->boolValue(hiddenFilesTogglePendingKey)) return;
    // Cleared first, so that a toggle that fails is reported once and not tried at every poll.
    suite->set(hiddenFilesTogglePendingKey, false);
    try {
        delegate->runtime()->finderActions()->hiddenFilesToggler().toggle();
    } catch (...) {
        reportFinderActionFailure(descriptionOf(std::current_exception()));
    }
}

void FinderRequestIntake::handlePendingRequests() {
    if (isTestHost()) return;
    const auto suite = host_.defaults->suite(platform::kAppGroupSuiteName);
    if (!suite) return;
    // Everything these serve is written to the suite, and every failure that leaves work behind
    // writes there too: an unchanged suite holds nothing new. Our own writes below count as a change,
    // so the next turn reads once more and finds nothing.
    auto version = suite->storeVersion();
    if (version && version == polledSuiteVersion_) return;
    polledSuiteVersion_ = std::move(version);
    handlePendingHiddenFilesToggle();
    handlePendingFinderAction();
}

void FinderRequestIntake::handlePendingFinderAction() {
    if (isTestHost()) return;
    const auto suite = host_.defaults->suite(platform::kAppGroupSuiteName);
    if (!suite) return;
    // Each request is marked before the next one is looked at, so nothing is done twice.
    for (const auto& request : FinderActionRequestQueue::pending(*suite, &logger_)) {
        if (handleQueuedFinderAction(request))
            FinderActionRequestQueue::markProcessed(request.id, *suite);
        else
            FinderActionRequestQueue::recordFailure(request.id, *suite);
    }
    handleLegacyFinderAction(*suite);
}

std::optional<fs::path> FinderRequestIntake::existingFolder(const std::optional<std::string>& path) {
    // Only absolute paths: a relative one would depend on the application's working folder.
    if (!path || path->empty() || (*path)[0] != '/') return std::nullopt;
    const fs::path folder = fs::path(*path).lexically_normal();
    std::error_code error;
    if (!fs::is_directory(folder, error)) return std::nullopt;
    return folder;
}

bool FinderRequestIntake::handleQueuedFinderAction(const FinderActionRequest& request) {
    if (request.action == FinderActionRequest::showMenuSettingsAction) {
        // The file manager's entry while every action is off: the user wants the switches.
        if (const auto delegate = delegate_.lock()) delegate->runtime()->showFinderMenuSettings();
        return true;
    }
    if (request.action == FinderActionRequest::finderContextPasteAction) {
        if (!existingFolder(request.folderPath)) {
            reportFinderActionFailure(std::string(missingFolderMessage));
            return false;
        }
        auto suite = host_.defaults->suite(platform::kAppGroupSuiteName);
        if (!suite) suite = host_.defaults->standard();
        const bool move = FinderClipboardState::isPendingCut(host_.pasteboard->changeCount(), *suite);
        schedulePaste(move, std::move(suite));
        // Marked handled before the paste runs: a failed paste is reported once, never retried.
        return true;
    }

    const auto action = finderActionFromRawValue(request.action);
    if (!action || !isAccepted(*action)) return true;  // nothing to do, silently

    if (*action == FinderAction::copyContents) {
        if (request.paths.empty()) {
            reportFinderActionFailure(std::string(missingFilesMessage));
            return false;
        }
        std::vector<fs::path> urls;
        for (const auto& path : request.paths) {
            if (path.empty() || path[0] != '/') {
                reportFinderActionFailure(TextFilePolicyError::unsupported().localizedDescription());
                return false;
            }
            urls.push_back(fs::path(path).lexically_normal());
        }
        return performQueuedFinderAction(*action, urls);
    }

    const auto folder = existingFolder(request.folderPath);
    if (!folder) {
        reportFinderActionFailure(std::string(missingFolderMessage));
        return false;
    }
    return performQueuedFinderAction(*action, {*folder});
}

void FinderRequestIntake::schedulePaste(bool move, std::shared_ptr<platform::Defaults> suite) {
    host_.mainLoop->after(pasteDelay, [weakSelf = weak_from_this(), weakDelegate = delegate_, move, suite] {
        const auto self = weakSelf.lock();
        const auto delegate = weakDelegate.lock();
        if (!self || !delegate) return;
        try {
            delegate->runtime()->finderActions()->pasteFinderClipboard(move);
        } catch (...) {
            self->reportFinderActionFailure(descriptionOf(std::current_exception()));
            return;
        }
        if (!move) return;
        // A cut is consumed by one paste; the next paste of the same files copies.
        suite->remove(FinderClipboardState::pendingChangeCountKey);
        suite->synchronize();
    });
}

bool FinderRequestIntake::performQueuedFinderAction(FinderAction action, const std::vector<fs::path>& urls) {
    const auto delegate = delegate_.lock();
    if (!delegate) return false;
    try {
        // The result line is dropped: a queued request that succeeds shows nothing.
        (void)delegate->runtime()->finderActions()->perform(action, urls);
    } catch (...) {
        reportFinderActionFailure(descriptionOf(std::current_exception()));
        return false;
    }
    return true;
}

void FinderRequestIntake::handleLegacyFinderAction(platform::Defaults& suite) {
    const auto id = suite.string(legacyIDKey);
    if (!id) return;
    const auto name = suite.string(legacyNameKey);
    if (!name) return;
    const auto action = finderActionFromRawValue(*name);
    // An action that is not accepted stays, and is looked at again on every trigger without effect.
    if (!action || !isAccepted(*action)) return;

    const auto delegate = delegate_.lock();
    if (!delegate) return;
    const auto perform = [&](const std::vector<fs::path>& urls) {
        try {
            (void)delegate->runtime()->finderActions()->perform(*action, urls);
        } catch (...) {
            reportFinderActionFailure(descriptionOf(std::current_exception()));
        }
    };

    if (*action == FinderAction::copyContents) {
        std::vector<std::string> paths;
        if (const auto values = suite.array(legacyPathsKey))
            for (const auto& value : *values)
                if (const auto* path = value.as<std::string>()) paths.push_back(*path);
        clearFinderActionRequest(*id, suite);
        if (paths.empty()) {
            reportFinderActionFailure(std::string(missingFilesMessage));
            return;
        }
        std::vector<fs::path> urls;
        for (const auto& path : paths) {
            if (path.empty() || path[0] != '/') {
                reportFinderActionFailure(TextFilePolicyError::unsupported().localizedDescription());
                return;
            }
            urls.push_back(fs::path(path).lexically_normal());
        }
        perform(urls);
        return;
    }

    const auto folderPath = suite.string(legacyFolderKey);
    if (!folderPath) return;  // the keys stay
    const auto folder = existingFolder(folderPath);
    clearFinderActionRequest(*id, suite);
    if (folder)
        perform({*folder});
    else
        reportFinderActionFailure(std::string(missingFolderMessage));
}

void FinderRequestIntake::clearFinderActionRequest(std::string_view id, platform::Defaults& defaults) {
    // A newer legacy request may have replaced this one meanwhile; it stays.
    if (defaults.string(legacyIDKey) != id) return;
    for (const auto key : {legacyIDKey, legacyNameKey, legacyFolderKey, legacyPathsKey}) defaults.remove(key);
    defaults.synchronize();
}

void FinderRequestIntake::reportFinderActionFailure(const std::string& message) {
    const auto delegate = delegate_.lock();
    if (!delegate) return;
    // A launch that was meant to stay in the background shows its window for the failure.
    delegate->suppressesMainWindow = false;
    const auto& runtime = delegate->runtime();
    runtime->settings()->operationMessage = message;
    runtime->settings()->operationFailed = true;
    if (const auto& ui = runtime->uiController()) ui->showMainWindow();
}

}  // namespace velmo
