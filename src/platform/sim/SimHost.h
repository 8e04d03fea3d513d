/*
 * Gathers the simulated facilities of one test in a single struct, so the test can drive and
 * inspect them by their concrete types while the program works with the Host made by host(). The
 * members are built in declaration order and several take an earlier one as an argument, so that
 * order is part of the design. A test usually constructs the struct, adjusts facilities, calls
 * host(), and then feeds events and runs the main loop.
 */
#pragma once

#include <filesystem>

#include "platform/Host.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimAppInfo.h"
#include "platform/sim/SimApplication.h"
#include "platform/sim/SimAudioDevices.h"
#include "platform/sim/SimByteCountFormatter.h"
#include "platform/sim/SimColorSampler.h"
#include "platform/sim/SimContentTypes.h"
#include "platform/sim/SimDefaults.h"
#include "platform/sim/SimDesktopNotifications.h"
#include "platform/sim/SimDesktopSearch.h"
#include "platform/sim/SimDisplays.h"
#include "platform/sim/SimDistributedNotificationCenter.h"
#include "platform/sim/SimEventTaps.h"
#include "platform/sim/SimFileLocks.h"
#include "platform/sim/SimFileManagerSettings.h"
#include "platform/sim/SimFilePanels.h"
#include "platform/sim/SimFileViewer.h"
#include "platform/sim/SimFileWatcher.h"
#include "platform/sim/SimFinderExtensionControl.h"
#include "platform/sim/SimHotKeys.h"
#include "platform/sim/SimHttpClient.h"
#include "platform/sim/SimImageCodec.h"
#include "platform/sim/SimInstalledApplications.h"
#include "platform/sim/SimKeychain.h"
#include "platform/sim/SimLog.h"
#include "platform/sim/SimLoginItems.h"
#include "platform/sim/SimMainLoop.h"
#include "platform/sim/SimMenuExtrasHost.h"
#include "platform/sim/SimOverlayWindows.h"
#include "platform/sim/SimPackageOpener.h"
#include "platform/sim/SimPasteboard.h"
#include "platform/sim/SimPermissions.h"
#include "platform/sim/SimPointerControl.h"
#include "platform/sim/SimPowerAssertions.h"
#include "platform/sim/SimProcessLauncher.h"
#include "platform/sim/SimProcessTable.h"
#include "platform/sim/SimRunningApplicationLookup.h"
#include "platform/sim/SimRunningInstances.h"
#include "platform/sim/SimScreenCapturer.h"
#include "platform/sim/SimScreenSaver.h"
#include "platform/sim/SimScreens.h"
#include "platform/sim/SimServicesMenu.h"
#include "platform/sim/SimShowDesktop.h"
#include "platform/sim/SimStatusItems.h"
#include "platform/sim/SimSystemEvents.h"
#include "platform/sim/SimTrash.h"
#include "platform/sim/SimWorkspace.h"

namespace velmo::platform::sim {

// The simulated host with typed access to every simulated facility. Its places lie below the given
// home folder (a temporary folder of the test).
struct SimHost {
    // The path is only passed on as HOME; a test that reads or writes below it should give a
    // folder that exists.
    explicit SimHost(std::filesystem::path home = "/nonexistent-home");

    // One line per facility; each is made from the ones above it.
    std::shared_ptr<SimMainLoop> mainLoop = std::make_shared<SimMainLoop>();
    // Has no hook until the constructor's body sets the one that reports writes to fileWatcher.
    std::shared_ptr<SimDefaultsStore> defaults = std::make_shared<SimDefaultsStore>();
    // Told of every write to a domain of `defaults`.
    std::shared_ptr<SimFileWatcher> fileWatcher = std::make_shared<SimFileWatcher>(mainLoop);
    // Filled by the constructor's initialiser list because it depends on the argument, yet still
    // initialised at this place in the order.
    std::shared_ptr<Locations> locations;  // below the home folder given to the constructor
    std::shared_ptr<SimLog> log = std::make_shared<SimLog>();
    // The screens member below is built on this same object, so it must stay above it.
    std::shared_ptr<NotificationCenter> notifications = std::make_shared<NotificationCenter>(mainLoop);
    std::shared_ptr<SimDesktopNotifications> desktopNotifications =
        std::make_shared<SimDesktopNotifications>(mainLoop);
    std::shared_ptr<SimDistributedNotificationCenter> distributedNotifications =
        SimDistributedNotificationCenter::make(mainLoop);
    std::shared_ptr<SimAppInfo> appInfo = std::make_shared<SimAppInfo>();
    std::shared_ptr<SimApplication> application = std::make_shared<SimApplication>();
    std::shared_ptr<SimHttpClient> http = std::make_shared<SimHttpClient>();
    std::shared_ptr<SimProcessLauncher> processes = std::make_shared<SimProcessLauncher>();
    std::shared_ptr<SimPermissions> permissions = std::make_shared<SimPermissions>(mainLoop);
    // A press is only queued on mainLoop, so the handler is not called until the test runs the
    // loop.
    std::shared_ptr<SimHotKeys> hotKeys = std::make_shared<SimHotKeys>(mainLoop);
    // Passed to runningApplicationLookup further down, so the two work from one workspace.
    std::shared_ptr<SimWorkspace> workspace = std::make_shared<SimWorkspace>();
    std::shared_ptr<SimInstalledApplications> installedApplications =
        std::make_shared<SimInstalledApplications>();
    // Posting is not permitted at first: canPostEvents() answers false until the test calls
    // allowPostingEvents(). Each tap use, by contrast, counts as available until it is withdrawn.
    std::shared_ptr<SimEventTaps> eventTaps = std::make_shared<SimEventTaps>();
    std::shared_ptr<SimPasteboard> pasteboard = std::make_shared<SimPasteboard>();
    std::shared_ptr<SimAccessibility> accessibility = std::make_shared<SimAccessibility>();
    std::shared_ptr<SimMenuExtrasHost> menuExtrasHost = std::make_shared<SimMenuExtrasHost>();
    std::shared_ptr<SimRunningInstances> runningInstances = std::make_shared<SimRunningInstances>();
    std::shared_ptr<SimDisplays> displays = std::make_shared<SimDisplays>();
    // Sits between the two it connects: it takes notifications from above and is itself given to
    // overlayWindows on the next line. Moving it past either would pass on a pointer that is not
    // yet initialised.
    std::shared_ptr<SimScreens> screens = std::make_shared<SimScreens>(notifications);
    std::shared_ptr<SimOverlayWindows> overlayWindows = std::make_shared<SimOverlayWindows>(screens);
    std::shared_ptr<SimRunningApplicationLookup> runningApplicationLookup =
        std::make_shared<SimRunningApplicationLookup>(workspace);
    std::shared_ptr<SimProcessTable> processTable = std::make_shared<SimProcessTable>();
    std::shared_ptr<SimDesktopSearch> desktopSearch = std::make_shared<SimDesktopSearch>();
    std::shared_ptr<SimContentTypes> contentTypes = std::make_shared<SimContentTypes>();
    // Starts without flags, so isLocked() answers nothing, which is not the same as false, until a
    // flag is set.
    std::shared_ptr<SimFileLocks> fileLocks = std::make_shared<SimFileLocks>();
    std::shared_ptr<SimImageCodec> imageCodec = std::make_shared<SimImageCodec>();
    std::shared_ptr<SimPowerAssertions> powerAssertions = std::make_shared<SimPowerAssertions>();
    std::shared_ptr<SimSystemEvents> systemEvents = std::make_shared<SimSystemEvents>();
    std::shared_ptr<SimPointerControl> pointerControl = std::make_shared<SimPointerControl>();
    std::shared_ptr<SimAudioDevices> audioDevices = std::make_shared<SimAudioDevices>();
    std::shared_ptr<SimScreenSaver> screenSaver = std::make_shared<SimScreenSaver>();
    std::shared_ptr<SimShowDesktop> showDesktop = std::make_shared<SimShowDesktop>();
    std::shared_ptr<SimColorSampler> colorSampler = std::make_shared<SimColorSampler>();
    // None unless the test plays a desktop that takes screenshots itself.
    std::shared_ptr<SimScreenCapturer> screenCapturer;
    // The keychain gets a check for the main thread instead of the loop itself. The loop is
    // captured weakly, so the keychain does not prolong its life.
    std::shared_ptr<SimKeychain> keychain =
        std::make_shared<SimKeychain>([loop = std::weak_ptr<SimMainLoop>(mainLoop)] {
            // Locking keeps the loop alive during the check. With the loop gone the answer is
            // false, as if called from another thread.
            const auto alive = loop.lock();
            return alive && alive->isMainThread();
        });
    // A run with no queued answer counts as cancelled, so the test must queue its choice before
    // the program opens the panel. Open and save panels have separate queues, and an answer for
    // one is not used by the other.
    std::shared_ptr<SimFilePanels> filePanels = std::make_shared<SimFilePanels>();
    std::shared_ptr<SimFileViewer> fileViewer = std::make_shared<SimFileViewer>();
    // Hidden files start off and the answer starts as changed, so a first toggle turns them on and
    // a second turns them off. With an answer other than changed or changedForNewWindows, the
    // toggle leaves the setting alone.
    std::shared_ptr<SimFileManagerSettings> fileManagerSettings = std::make_shared<SimFileManagerSettings>();
    // Off at first. Assigning its enabled field is silent; setExtensionEnabled() also emits the
    // change.
    std::shared_ptr<SimFinderExtensionControl> finderExtension = std::make_shared<SimFinderExtensionControl>();
    std::shared_ptr<SimServicesMenu> servicesMenu = std::make_shared<SimServicesMenu>();
    std::shared_ptr<SimByteCountFormatter> byteCountFormatter = std::make_shared<SimByteCountFormatter>();
    std::shared_ptr<SimPackageOpener> packageOpener = std::make_shared<SimPackageOpener>();
    std::shared_ptr<SimLoginItems> loginItems = std::make_shared<SimLoginItems>();
    std::shared_ptr<SimTrash> trash = std::make_shared<SimTrash>();
    std::shared_ptr<SimStatusItems> statusItems = std::make_shared<SimStatusItems>();

    // Copies the members as they are at the call. Later changes to a facility's state show through
    // the Host, but putting another object into a member here does not.
    Host host() const;

    // The test plays a Wayland session, before the program is built: no program may block or rewrite
    // input, move the pointer, arrange other programs' windows, show the desktop or put the displays to
    // sleep, and the desktop takes the screenshots itself, or (as GNOME's desktop under another
    // compositor) says it takes none.
    void playWaylandSession(bool desktopTakesScreenshots = true);
};

}  // namespace velmo::platform::sim
