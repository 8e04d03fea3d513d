// The actions the sandbox cannot do: queued in the shared suite for the application, which is woken
// by a notification and started in the background when it does not run.
#include "finder_extension/ContextError.h"
#include "finder_extension/FinderSync.h"
#include "shared/FinderActionRequestQueue.h"
#include "shared/FinderNotificationNames.h"
#include "shared/FinderSuiteKeys.h"
#include "shared/TextFilePolicy.h"
#include "support/PathChecks.h"

namespace velmo {

namespace {

// The standardized path the application accepts: absolute only, since a relative one would depend on
// the application's working folder.
std::optional<std::string> handOffPath(const FinderSync::Path& item) {
    if (!item.is_absolute()) return std::nullopt;
    return support::standardizedPath(item).string();
}

bool isQueuedFolderAction(ContextAction action) {
    switch (action) {
        case ContextAction::newTextFile:
        case ContextAction::newMarkdownFile:
        case ContextAction::newWordDocument:
        case ContextAction::newExcelSpreadsheet:
        case ContextAction::newPowerPointPresentation:
        case ContextAction::openInTerminal:
            return true;
        default:
            return false;
    }
}

}  // namespace

FinderSync::Path FinderSync::destinationFolder(const std::vector<Path>& selected,
                                               const std::optional<Path>& target) {
    if (selected.size() == 1 && isDirectory(selected.front())) return selected.front();
    if (target && isDirectory(*target)) return *target;
    throw ContextError(ContextError::Case::missingFolder);
}

void FinderSync::requestPaste(const Path& folder) {
    // Read again at the click: Cut & Paste may have stopped since the menu was built.
    if (!hasFileClipboardContents()) throw ContextError(ContextError::Case::missingFileClipboard);
    const auto path = handOffPath(folder);
    if (!path) throw ContextError(ContextError::Case::missingFolder);
    handOff({FinderActionRequest::newIdentity(),
             std::string(FinderActionRequest::finderContextPasteAction),
             *path,
             {}});
}

void FinderSync::requestContainingApplication(ContextAction action, const std::vector<Path>& files) {
    const auto unsupported = ContextError(ContextError::Case::unsupportedTextFile);
    if (action != ContextAction::copyContents || files.empty()) throw unsupported;
    std::vector<std::string> paths;
    for (const auto& file : files) {
        const auto path = handOffPath(file);
        if (!path || !TextFilePolicy::isSupported(file, *facilities_.contentTypes)) throw unsupported;
        paths.push_back(*path);
    }
    handOff(
        {FinderActionRequest::newIdentity(), std::string(rawValue(action)), std::nullopt, std::move(paths)});
}

void FinderSync::requestContainingApplication(ContextAction action, const Path& folder) {
    if (!isQueuedFolderAction(action)) throw ContextError(ContextError::Case::unsupportedRequest);
    const auto path = handOffPath(folder);
    if (!path || !isDirectory(*path)) throw ContextError(ContextError::Case::missingFolder);
    handOff({FinderActionRequest::newIdentity(), std::string(rawValue(action)), *path, {}});
}

void FinderSync::handOff(const FinderActionRequest& request) {
    // Never reported done unless the application can find the request (synchronizes).
    if (!FinderActionRequestQueue::enqueue(request, *defaults_))
        throw ContextError(ContextError::Case::requestNotQueued);
    facilities_.distributedNotifications->post(
        std::string(FinderNotificationNames::velmoPerformFinderAction));
    openContainingApplicationInBackground();
}

void FinderSync::requestMenuSettings() {
    handOff({FinderActionRequest::newIdentity(),
             std::string(FinderActionRequest::showMenuSettingsAction),
             std::nullopt,
             {}});
}

void FinderSync::requestHiddenFilesToggle() {
    defaults_->set(FinderSuiteKeys::hiddenFilesTogglePending, true);
    defaults_->synchronize();
    facilities_.distributedNotifications->post(std::string(FinderNotificationNames::velmoToggleHiddenFiles));
    openContainingApplicationInBackground();
}

void FinderSync::openContainingApplicationInBackground() {
    // A running application reacts to the notification; one started now finds the request queued.
    auto& application = *facilities_.containingApplication;
    if (application.isRunning()) return;
    application.openInBackground({std::string(FinderNotificationNames::finderActionLaunchArgument)});
}

}  // namespace velmo
