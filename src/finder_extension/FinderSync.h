#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "finder_extension/ContextAction.h"
#include "finder_extension/ContextMenu.h"
#include "finder_extension/FinderSyncFacilities.h"
#include "platform/ObserverList.h"
#include "shared/FinderActionRequest.h"
#include "shared/FinderFileOperations.h"

namespace velmo {

// The file-manager extension's principal object. It tells the file manager which folders to watch,
// builds the context menus there, does the actions its sandbox allows on what was selected when the
// menu was opened, and hands the others to the application through the shared suite. Every failure
// reaches the user as one alert. Main thread only.
class FinderSync : public std::enable_shared_from_this<FinderSync> {
public:
    using Path = std::filesystem::path;

    // The extension's own domain, used when the shared suite cannot be opened; the application never
    // reads it.
    static constexpr std::string_view extensionDefaultsDomain = "com.quintel.Velmo.FinderExtension";
    static constexpr std::string_view failureAlertMessage = "Tindakan Velmo gagal";
    static constexpr std::string_view unlockTitle = "Unlock Files";

    // Opens the suite, hands the watched folders to the controller and starts following the
    // application's menu switches.
    static std::shared_ptr<FinderSync> make(FinderSyncFacilities facilities);
    ~FinderSync();
    FinderSync(const FinderSync&) = delete;
    FinderSync& operator=(const FinderSync&) = delete;

    // The user's home folder: the user database's entry for the real user id, else the places' home.
    static Path macOSUserHomeDirectory(const FinderSyncFacilities& facilities);
    // The folders the file manager is asked to watch: the root, home, the cloud storage folder and
    // "/Volumes", Desktop, Documents and Downloads as named and as resolved (with the cloud provider's
    // folder when they live in one), and the cloud providers' folders. Whatever cannot be read is left
    // out.
    static std::set<Path> monitoredDirectoryURLs(const FinderSyncFacilities& facilities);

    // Menus. Each request records the selection and target the chosen action will work on.
    std::optional<ContextMenu> menu(platform::FinderMenuKind kind);
    std::optional<ContextMenu> itemMenu(const std::vector<Path>& items) const;
    std::optional<ContextMenu> containerMenu(bool allowsPaste) const;
    void addFolderActions(ContextMenu& menu) const;
    void addLockAction(const std::vector<Path>& items, ContextMenu& menu) const;
    // Whether the action's switch in the suite is on; a missing key is off. The entry that opens the
    // switches has none.
    bool isEnabled(ContextAction action) const;
    // Whether every menu is just the entry that opens the application's switches: none is on, so
    // that the file manager's entry never shows nothing. Never away from the shared suite, where the
    // application could not be asked.
    bool offersOnlyMenuSettings() const;
    // Cut & Paste runs and the pasteboard holds files.
    bool hasFileClipboardContents() const;
    // A regular file of an image type holding exactly one image of a type that can be written back.
    bool isSupportedSingleFrameImage(const Path& item) const;
    // The item itself (a symbolic link is neither); false when it cannot be read.
    static bool isRegularFile(const Path& item);
    static bool isDirectory(const Path& item);

    // Actions. Runs the action on the recorded selection and target; a failure becomes the alert.
    void perform(ContextAction action);
    void prepareCut(const std::vector<Path>& items);
    void toggleLock(const std::vector<Path>& items);
    std::string checksums(const Path& file) const;
    std::string folderTree(const Path& folder) const;
    Path removeImageMetadata(const Path& image) const;

    // Hand-off to the application.
    // One selected folder, else the targeted folder; throws missingFolder.
    static Path destinationFolder(const std::vector<Path>& selected, const std::optional<Path>& target);
    void requestPaste(const Path& folder);
    void requestContainingApplication(ContextAction action, const std::vector<Path>& files);
    void requestContainingApplication(ContextAction action, const Path& folder);
    void requestHiddenFilesToggle();
    // Asks the application to show its file-manager switches: queued like the other requests.
    void requestMenuSettings();
    void openContainingApplicationInBackground();

    const std::shared_ptr<platform::FinderSyncController>& controller() const { return controller_; }
    const std::shared_ptr<platform::Defaults>& defaults() const { return defaults_; }
    const std::vector<Path>& contextualSelection() const { return contextualSelection_; }
    const std::optional<Path>& contextualTarget() const { return contextualTarget_; }

private:
    explicit FinderSync(FinderSyncFacilities facilities);

    void run(ContextAction action);
    // Clears the pasteboard and puts the text on it; whether that worked is not asked.
    void writeText(const std::string& text);
    // Queues the request, wakes the application and starts it when it does not run.
    void handOff(const FinderActionRequest& request);

    std::shared_ptr<platform::FinderSyncController> controller_;
    std::shared_ptr<platform::Defaults> defaults_;
    platform::ObserverToken settingsObserver_;
    std::vector<Path> contextualSelection_;
    std::optional<Path> contextualTarget_;

    FinderSyncFacilities facilities_;
    FinderFileOperations fileOperations_;
};

}  // namespace velmo
