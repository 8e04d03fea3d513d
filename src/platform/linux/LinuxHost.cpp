/*
 * Builds the Host for Linux by choosing an implementation for each service and wiring them
 * together, once, in a single function. The order of the assignments matters: later services
 * receive the main loop, locations, log, process launcher and other objects made earlier, mostly
 * as shared pointers. The session type decides how hot keys are bound and whether a screen
 * capturer is made. A few objects are deliberately shared, so that services see the same windows,
 * screens and notifications.
 */
#include "platform/linux/LinuxHost.h"

#include "platform/ProcessEnvironment.h"
#include "platform/linux/DBusDesktopNotifications.h"
#include "platform/linux/DBusDistributedNotificationCenter.h"
#include "platform/linux/DBusFileViewer.h"
#include "platform/linux/DBusScreenSaver.h"
#include "platform/linux/DBusServicesMenu.h"
#include "platform/linux/FileManagerHiddenFiles.h"
#include "platform/linux/FreedesktopPowerAssertions.h"
#include "platform/linux/FreedesktopTrash.h"
#include "platform/linux/InotifyFileWatcher.h"
#include "platform/linux/InstallerPackageOpener.h"
#include "platform/linux/LibsecretKeychain.h"
#include "platform/linux/LinuxAccessibility.h"
#include "platform/linux/LinuxAppInfo.h"
#include "platform/linux/LinuxDesktopSearch.h"
#include "platform/linux/LinuxEventTaps.h"
#include "platform/linux/LinuxHttpClient.h"
#include "platform/linux/LinuxMenuExtrasHost.h"
#include "platform/linux/LinuxPermissions.h"
#include "platform/linux/LinuxWorkspace.h"
#include "platform/linux/LogindSystemEvents.h"
#include "platform/linux/PlistFileDefaults.h"
#include "platform/linux/PortalColorSampler.h"
#include "platform/linux/PortalHotKeys.h"
#include "platform/linux/PortalScreenCapturer.h"
#include "platform/linux/PosixFileLocks.h"
#include "platform/linux/PosixProcessLauncher.h"
#include "platform/linux/ProcProcessTable.h"
#include "platform/linux/ProcRunningApplicationLookup.h"
#include "platform/linux/ProcRunningInstances.h"
#include "platform/linux/PulseAudioDevices.h"
#include "platform/linux/QtApplication.h"
#include "platform/linux/QtByteCountFormatter.h"
#include "platform/linux/QtContentTypes.h"
#include "platform/linux/QtImageCodec.h"
#include "platform/linux/QtMainLoop.h"
#include "platform/linux/QtScreens.h"
#include "platform/linux/QtStatusItems.h"
#include "platform/linux/SessionPasteboard.h"
#include "platform/linux/SyslogLog.h"
#include "platform/linux/UnavailableFinderExtensionControl.h"
#include "platform/linux/UnavailableOverlayWindows.h"
#include "platform/linux/X11HotKeys.h"
#include "platform/linux/X11PointerControl.h"
#include "platform/linux/X11Session.h"
#include "platform/linux/X11ShowDesktop.h"
#include "platform/linux/X11WindowBackend.h"
#include "platform/linux/X11WindowElements.h"
#include "platform/linux/XdgAutostartLoginItems.h"
#include "platform/linux/XdgInstalledApplications.h"

namespace velmo::platform::linux_impl {

// Keeps the application in the returned host. The arguments go only to the app info, and the
// factory is called during this function and not kept by it.
Host makeLinuxHost(const std::vector<std::string>& arguments, std::shared_ptr<QtApplication> application,
                   const OverlayWindowsFactory& makeOverlayWindows) {
    Host host;
    // Made first because many services below take it, among them the notification center, the hot
    // keys, the event taps and the screens.
    host.mainLoop = std::make_shared<QtMainLoop>();
    // The defaults store, the desktop search, the login items and the trash take their places from
    // this one object, so it has to come before them.
    host.locations = std::make_shared<Locations>(Locations::fromProcess());
    host.defaults = std::make_shared<PlistFileDefaultsStore>(*host.locations);
    host.fileWatcher = std::make_shared<InotifyFileWatcher>();
    host.log = std::make_shared<SyslogLog>();
    host.notifications = std::make_shared<NotificationCenter>(host.mainLoop);
    host.distributedNotifications = DBusDistributedNotificationCenter::make(host.mainLoop);
    host.appInfo = std::make_shared<LinuxAppInfo>(arguments);
    // Needs the notification center from above and has to come before the move on the next line,
    // which leaves the application parameter empty. Code further down therefore uses
    // host.application.
    application->postActivationTo(host.notifications);
    host.application = std::move(application);
    host.http = std::make_shared<LinuxHttpClient>();
    host.processes = std::make_shared<PosixProcessLauncher>();
    // One window manager connection serves the running applications and their windows.
    auto windows = std::make_shared<X11WindowBackend>();
    host.installedApplications = std::make_shared<XdgInstalledApplications>(
        XdgInstalledApplications::Places::fromEnvironment(currentProcessEnvironment()));
    // Takes the installed applications made just above, so the two lines cannot be swapped. The
    // first argument is the root of the process file system.
    host.workspace = std::make_shared<LinuxWorkspace>("/proc", windows, host.installedApplications);
    host.processTable = std::make_shared<ProcProcessTable>();
    // Starts from host.processes, so the process launcher has to exist by now.
    host.desktopSearch = std::make_shared<LinuxDesktopSearch>(host.processes, currentProcessEnvironment(),
                                                              host.locations->configHome());
    host.contentTypes = std::make_shared<QtContentTypes>();
    host.fileLocks = std::make_shared<PosixFileLocks>();
    host.imageCodec = std::make_shared<QtImageCodec>();
    host.permissions = std::make_shared<LinuxPermissions>();
    // Under Wayland no client may grab keys: the desktop binds shortcuts through its portal.
    if (isWaylandSession(SessionEnvironment::current()))
        host.hotKeys = std::make_shared<PortalHotKeys>(host.mainLoop);
    else
        host.hotKeys = std::make_shared<X11HotKeys>(host.mainLoop);
    // Made in every session, Wayland included. There createTap returns nothing, so callers have to
    // cope with a refused tap and not with a missing service.
    host.eventTaps = std::make_shared<LinuxEventTaps>(host.mainLoop);
    // In a Wayland session whose compositor offers it, through its data control; else through Qt.
    host.pasteboard = makeSessionPasteboard(SessionEnvironment::current());
    host.accessibility =
        std::make_shared<LinuxAccessibility>(std::vector<std::shared_ptr<const ApplicationAttributeSource>>{
            std::make_shared<X11WindowElements>(windows)});
    // Receives the half-built host: only the members assigned above this line are set when it
    // runs.
    addStatusItems(host);
    host.runningInstances = std::make_shared<ProcRunningInstances>();
    // A single object answers for both displays and screens, so the two cannot disagree. It takes
    // the notification center and the main loop, which are both set by now.
    auto screens = std::make_shared<QtScreens>(host.notifications, host.mainLoop);
    host.displays = screens;
    host.screens = screens;
    // The local pointer may be moved from here because the host already holds its own two copies.
    // An empty factory, which is the default argument, converts to false and selects the
    // unavailable version, so overlayWindows does not depend on the program passing one.
    host.overlayWindows = makeOverlayWindows ? makeOverlayWindows(std::move(screens))
                                             : std::make_shared<UnavailableOverlayWindows>();
    host.runningApplicationLookup = std::make_shared<ProcRunningApplicationLookup>();
    host.powerAssertions = std::make_shared<FreedesktopPowerAssertions>();
    host.systemEvents = std::make_shared<LogindSystemEvents>();
    host.pointerControl = std::make_shared<X11PointerControl>(host.mainLoop);
    host.audioDevices = std::make_shared<PulseAudioDevices>();
    host.screenSaver = std::make_shared<DBusScreenSaver>();
    // The icon is worked out from the program's path, so appInfo has to be set first.
    host.desktopNotifications = std::make_shared<DBusDesktopNotifications>(
        DBusDesktopNotifications::iconFor(host.appInfo->programPath()));
    host.showDesktop = std::make_shared<X11ShowDesktop>();
    host.colorSampler = std::make_shared<PortalColorSampler>();
    // Under Wayland no client may read the screen: the desktop takes the screenshot itself.
    if (isWaylandSession(SessionEnvironment::current()))
        host.screenCapturer = std::make_shared<PortalScreenCapturer>();
    // Logs through the host's log under its own category, which is why the log is made near the
    // top.
    host.keychain = std::make_shared<LibsecretKeychain>(Logger(host.log, "Keychain"));
    host.fileViewer = std::make_shared<DBusFileViewer>();
    // Chosen by a function and not by a fixed type; it gets the session bus connection as well as
    // the locations.
    host.fileManagerSettings = makeFileManagerSettings(*host.locations, QDBusConnection::sessionBus());
    host.finderExtension = std::make_shared<UnavailableFinderExtensionControl>();
    host.servicesMenu = std::make_shared<DBusServicesMenu>();
    host.byteCountFormatter = std::make_shared<QtByteCountFormatter>();
    // The installer lies beside the program.
    const auto program = host.appInfo->programPath();
    // The path may be unknown, in which case the opener gets an empty path. Otherwise the file
    // name is replaced: a program at /opt/app/bin/x gives /opt/app/bin/velmo-installer. Nothing
    // here checks that this file exists.
    host.packageOpener = std::make_shared<InstallerPackageOpener>(
        host.processes, program ? program->parent_path() / "velmo-installer" : std::filesystem::path());
    // The path is asked for through the callback when it is needed, not stored now. The callback
    // owns a reference to the app info, so it stays usable even if the host is gone.
    host.loginItems = std::make_shared<XdgAutostartLoginItems>(
        host.locations->configHome() / "autostart", [appInfo = host.appInfo] { return appInfo->programPath(); });
    host.trash = std::make_shared<FreedesktopTrash>(host.locations->applicationSupport());
    // The status items get a way to put work off until after the first frame, without knowing the
    // application's type. The capture takes host.application because the parameter was emptied by
    // the move above, and it keeps the application alive as long as the status items hold the
    // callback.
    host.statusItems =
        std::make_shared<QtStatusItems>([application = host.application](std::function<void()> task) {
            application->afterFirstFrame(std::move(task));
        });
    return host;
}

}  // namespace velmo::platform::linux_impl
