#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/FinderRequestHandling.h"
#include "platform/Host.h"
#include "shared/FinderActionRequest.h"
#include "shared/FinderSuiteKeys.h"
#include "utilities/finder_actions/FinderAction.h"

namespace velmo {

class VelmoAppDelegate;

// The application's side of the hand-off from the file-manager extension: the hidden-files flag,
// the queued requests and the one legacy request in the shared suite, each turned into a file manager
// action. A request that succeeds stays silent; a failure is written to the result line and brings up
// the main window. Keeps nothing between runs: its memory is the bookkeeping in the suite. Main
// thread only.
class FinderRequestIntake : public FinderRequestHandling,
                            public std::enable_shared_from_this<FinderRequestIntake> {
public:
    static constexpr std::string_view hiddenFilesTogglePendingKey = FinderSuiteKeys::hiddenFilesTogglePending;
    static constexpr std::string_view legacyIDKey = "finder.actionRequest.id";
    static constexpr std::string_view legacyNameKey = "finder.actionRequest.name";
    static constexpr std::string_view legacyFolderKey = "finder.actionRequest.folder";
    static constexpr std::string_view legacyPathsKey = "finder.actionRequest.paths";

    static constexpr std::string_view missingFolderMessage = "Folder tujuannya udah nggak ada.";
    static constexpr std::string_view missingFilesMessage = "File teks pilihanmu udah nggak ada.";
    // The paste waits this long, so that the file manager is back in front.
    static constexpr std::chrono::milliseconds pasteDelay{180};

    // The delegate is held weakly: it owns the intake.
    static std::shared_ptr<FinderRequestIntake> make(platform::Host host,
                                                     std::weak_ptr<VelmoAppDelegate> delegate);

    void handlePendingHiddenFilesToggle() override;
    void handlePendingFinderAction() override;
    // Looks at the suite once, and serves both only when it changed since the last turn.
    void handlePendingRequests() override;

    // Removes the legacy request's keys, only while they still hold the request of this identity.
    static void clearFinderActionRequest(std::string_view id, platform::Defaults& defaults);

    // The actions the extension may hand over, queued or legacy; a queued paste comes besides.
    static bool isAccepted(FinderAction action);

private:
    FinderRequestIntake(platform::Host host, std::weak_ptr<VelmoAppDelegate> delegate);

    // True when the request counts as handled, false when it failed.
    bool handleQueuedFinderAction(const FinderActionRequest& request);
    bool performQueuedFinderAction(FinderAction action, const std::vector<std::filesystem::path>& urls);
    void handleLegacyFinderAction(platform::Defaults& suite);
    void reportFinderActionFailure(const std::string& message);

    // The suite as the last poll found it; nothing before the first, or when the store cannot tell.
    std::optional<std::string> polledSuiteVersion_;
    // Pastes after the delay; a move consumes the pending cut kept in the given defaults.
    void schedulePaste(bool move, std::shared_ptr<platform::Defaults> suite);

    // The folder, standardized, when the path is absolute and names an existing directory.
    static std::optional<std::filesystem::path> existingFolder(const std::optional<std::string>& path);
    bool isTestHost() const;

    platform::Host host_;
    std::weak_ptr<VelmoAppDelegate> delegate_;
    platform::Logger logger_;
};

}  // namespace velmo
