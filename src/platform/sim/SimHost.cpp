/*
 * Ties the simulated facilities together and hands them to the program as one Host. The
 * constructor links stored defaults to the file watcher, host() copies the members across, and
 * playWaylandSession() restricts facilities in place. It also replaces screenCapturer, so it has
 * to run before host() for the program to get the new one.
 */
#include "platform/sim/SimHost.h"

namespace velmo::platform::sim {

// The body runs after the member initialisers, so defaults and fileWatcher both exist when the
// hook is set.
SimHost::SimHost(std::filesystem::path home)
    : locations(std::make_shared<Locations>(Locations::fromMap({{"HOME", home.string()}}))) {
    // What another process writes to a domain reaches the watchers of its file, as on disk.
    defaults->setStoredHook(
        [weak = std::weak_ptr<SimFileWatcher>(fileWatcher)](const std::filesystem::path& file) {
            // The hook does not keep the watcher alive; once that is gone, a write is reported to
            // nobody.
            if (const auto watcher = weak.lock()) watcher->simulateChange(file);
        });
}

// A facility added to SimHost needs its own line here, or the program gets a Host without it.
Host SimHost::host() const {
    Host h;
    h.mainLoop = mainLoop;
    h.defaults = defaults;
    h.fileWatcher = fileWatcher;
    h.locations = locations;
    h.log = log;
    h.notifications = notifications;
    h.desktopNotifications = desktopNotifications;
    h.distributedNotifications = distributedNotifications;
    h.appInfo = appInfo;
    h.application = application;
    h.http = http;
    h.processes = processes;
    h.permissions = permissions;
    h.hotKeys = hotKeys;
    h.workspace = workspace;
    h.installedApplications = installedApplications;
    h.eventTaps = eventTaps;
    h.pasteboard = pasteboard;
    h.accessibility = accessibility;
    h.menuExtrasHost = menuExtrasHost;
    h.overlayWindows = overlayWindows;
    h.runningInstances = runningInstances;
    h.displays = displays;
    h.screens = screens;
    h.runningApplicationLookup = runningApplicationLookup;
    h.processTable = processTable;
    h.desktopSearch = desktopSearch;
    h.contentTypes = contentTypes;
    h.fileLocks = fileLocks;
    h.imageCodec = imageCodec;
    h.powerAssertions = powerAssertions;
    h.systemEvents = systemEvents;
    h.pointerControl = pointerControl;
    h.audioDevices = audioDevices;
    h.screenSaver = screenSaver;
    h.showDesktop = showDesktop;
    h.colorSampler = colorSampler;
    // Null unless the test or playWaylandSession() has set one.
    h.screenCapturer = screenCapturer;
    h.keychain = keychain;
    h.filePanels = filePanels;
    h.fileViewer = fileViewer;
    h.fileManagerSettings = fileManagerSettings;
    h.finderExtension = finderExtension;
    h.servicesMenu = servicesMenu;
    h.byteCountFormatter = byteCountFormatter;
    h.packageOpener = packageOpener;
    h.loginItems = loginItems;
    h.trash = trash;
    h.statusItems = statusItems;
    return h;
}

void SimHost::playWaylandSession(bool desktopTakesScreenshots) {
    // Only these two uses are withdrawn; SimEventTaps keeps reporting others as available.
    for (const auto use : {EventTapUse::blockInput, EventTapUse::rewriteInput})
        eventTaps->setAvailableInSession(use, false);
    for (const auto permission : {Permission::accessibility, Permission::inputMonitoring})
        permissions->setUnavailableInSession(permission);
    pointerControl->setAvailableInSession(false);
    workspace->setCanArrangeWindows(false);
    showDesktop->setAvailableInSession(false);
    displays->setSleepAvailableInSession(false);
    // Made even when the desktop takes no screenshots: a capturer that answers false is a
    // different case from having no capturer at all.
    screenCapturer = std::make_shared<SimScreenCapturer>();
    screenCapturer->answerAvailability(desktopTakesScreenshots);
}

}  // namespace velmo::platform::sim
