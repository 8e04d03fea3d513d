/*
 * Gathers pointers to the platform facilities in one plain aggregate, so that code given a Host
 * reaches each of them through its interface alone. It has no logic of its own: a
 * default-constructed Host holds only null pointers, and whoever builds one fills in the members.
 * Copying it copies the pointers, so both copies work on the same facility objects and their
 * state. Members are released in reverse order of declaration, the status items first and the main
 * loop last, though a facility lives on while another owner holds it. Moving a member therefore
 * changes the teardown order, and also the order positional initialisers must follow.
 */
#pragma once

#include <memory>

#include "platform/Accessibility.h"
#include "platform/AppInfo.h"
#include "platform/Application.h"
#include "platform/AudioDevices.h"
#include "platform/ByteCountFormatter.h"
#include "platform/ColorSampler.h"
#include "platform/ContentTypes.h"
#include "platform/Defaults.h"
#include "platform/DesktopNotifications.h"
#include "platform/DesktopSearch.h"
#include "platform/Displays.h"
#include "platform/EventTaps.h"
#include "platform/FileLocks.h"
#include "platform/FileManagerSettings.h"
#include "platform/FilePanels.h"
#include "platform/FileViewer.h"
#include "platform/FileWatcher.h"
#include "platform/FinderExtensionControl.h"
#include "platform/HotKeys.h"
#include "platform/HttpClient.h"
#include "platform/ImageCodec.h"
#include "platform/InstalledApplications.h"
#include "platform/Keychain.h"
#include "platform/Locations.h"
#include "platform/Log.h"
#include "platform/LoginItems.h"
#include "platform/MainLoop.h"
#include "platform/MenuExtrasHost.h"
#include "platform/NotificationCenter.h"
#include "platform/OverlayWindows.h"
#include "platform/PackageOpener.h"
#include "platform/Pasteboard.h"
#include "platform/Permissions.h"
#include "platform/PointerControl.h"
#include "platform/PowerAssertions.h"
#include "platform/ProcessLauncher.h"
#include "platform/ProcessTable.h"
#include "platform/RunningApplicationLookup.h"
#include "platform/RunningInstances.h"
#include "platform/ScreenCapturer.h"
#include "platform/ScreenSaver.h"
#include "platform/Screens.h"
#include "platform/ServicesMenu.h"
#include "platform/ShowDesktop.h"
#include "platform/StatusItems.h"
#include "platform/SystemEvents.h"
#include "platform/Trash.h"
#include "platform/Workspace.h"

namespace velmo::platform {

// The bundle of facility implementations that the runtime is built from: the Linux host for the
// program, a simulated one for tests.
struct Host {
    // First in the struct and so released last: the hot keys, for one, deliver their presses on
    // the main loop.
    std::shared_ptr<MainLoop> mainLoop;
    std::shared_ptr<DefaultsStore> defaults;
    std::shared_ptr<FileWatcher> fileWatcher;
    std::shared_ptr<Locations> locations;
    std::shared_ptr<Log> log;
    std::shared_ptr<NotificationCenter> notifications;
    // The desktop's notification service, for results the user would not see in the window.
    std::shared_ptr<DesktopNotifications> desktopNotifications;
    std::shared_ptr<DistributedNotificationCenter> distributedNotifications;
    std::shared_ptr<AppInfo> appInfo;
    std::shared_ptr<Application> application;
    // Transfers block their thread, so a worker that holds its own copy of this pointer keeps the
    // client alive until its call returns, even if the Host goes first.
    std::shared_ptr<HttpClient> http;
    std::shared_ptr<ProcessLauncher> processes;
    std::shared_ptr<Permissions> permissions;
    // Whoever awaits a registration must keep this facility alive: a completion still pending when
    // the last reference goes never runs.
    std::shared_ptr<HotKeys> hotKeys;
    std::shared_ptr<Workspace> workspace;
    // What is installed for the user, whoever installed it; the workspace answers from it too.
    std::shared_ptr<InstalledApplications> installedApplications;
    std::shared_ptr<EventTaps> eventTaps;
    std::shared_ptr<Pasteboard> pasteboard;
    std::shared_ptr<Accessibility> accessibility;
    std::shared_ptr<MenuExtrasHost> menuExtrasHost;
    std::shared_ptr<OverlayWindows> overlayWindows;
    std::shared_ptr<RunningInstances> runningInstances;
    std::shared_ptr<Displays> displays;
    std::shared_ptr<Screens> screens;
    std::shared_ptr<RunningApplicationLookup> runningApplicationLookup;
    std::shared_ptr<ProcessTable> processTable;
    std::shared_ptr<DesktopSearch> desktopSearch;
    std::shared_ptr<ContentTypes> contentTypes;
    // Unless overridden, save() leaves the mode empty and restore() ignores it, so an
    // implementation whose setLocked() also changes write bits must override both. An item without
    // a flag is saved as unlocked, and the default restore() then still calls setLocked(item,
    // false) on it.
    std::shared_ptr<FileLocks> fileLocks;
    // An image is understood by the codec that made it, so pass encode() only images that this
    // same codec read.
    std::shared_ptr<ImageCodec> imageCodec;
    std::shared_ptr<PowerAssertions> powerAssertions;
    std::shared_ptr<SystemEvents> systemEvents;
    std::shared_ptr<PointerControl> pointerControl;
    std::shared_ptr<AudioDevices> audioDevices;
    std::shared_ptr<ScreenSaver> screenSaver;
    std::shared_ptr<ShowDesktop> showDesktop;
    std::shared_ptr<ColorSampler> colorSampler;
    // Where the desktop takes screenshots itself (a Wayland session); none where the capture tool can.
    std::shared_ptr<ScreenCapturer> screenCapturer;
    std::shared_ptr<Keychain> keychain;
    std::shared_ptr<FilePanels> filePanels;
    std::shared_ptr<FileViewer> fileViewer;
    // Two results of a toggle mean success, changed and changedForNewWindows; testing for the
    // first alone would take the second for a failure.
    std::shared_ptr<FileManagerSettings> fileManagerSettings;
    // Its change signal carries no value and may come without a change, so listeners ask
    // isExtensionEnabled() again.
    std::shared_ptr<FinderExtensionControl> finderExtension;
    std::shared_ptr<ServicesMenu> servicesMenu;
    std::shared_ptr<ByteCountFormatter> byteCountFormatter;
    std::shared_ptr<PackageOpener> packageOpener;
    std::shared_ptr<LoginItems> loginItems;
    std::shared_ptr<Trash> trash;
    std::shared_ptr<StatusItems> statusItems;
};

}  // namespace velmo::platform
