// Velmo: starts the one instance of the application for this user.
#include <fontconfig/fontconfig.h>

#include <QApplication>
#include <thread>

#include "app/VelmoAppDelegate.h"
#include "platform/linux/ApplicationIcon.h"
#include "platform/linux/LinuxHost.h"
#include "platform/linux/QtApplication.h"
#include "platform/linux/QtPlatformChoice.h"
#include "platform/linux/SyslogLog.h"
#include "platform/linux/X11ClipboardOwnerWatch.h"
#include "platform/linux/X11Session.h"
#include "support/StartupTrace.h"
#include "ui/QtFilePanels.h"
#include "ui/QtFinderExtensionControl.h"
#include "ui/QtOverlayWindows.h"
#include "ui/VelmoApp.h"

int main(int argc, char** argv) {
    using velmo::support::startupMark;
    startupMark("main");
    // Fontconfig reads its configuration (dozens of XML files) when the first text is measured, some
    // ten milliseconds on the way to the first page: begun here, it runs while Qt connects to the
    // display. Fontconfig takes whichever of two such loads ends first; Qt's font database frees it
    // at the end.
    std::jthread fontconfig([] { FcInit(); });
    // Native Wayland or XWayland, as the session's compositor allows: Qt reads it once, when it starts.
    auto platform = velmo::platform::linux_impl::chooseQtPlatform();
    startupMark("platform chosen");
    velmo::platform::linux_impl::QtPlatformArguments qtArguments(argc, argv, std::move(platform));
    QApplication qtApp(qtArguments.argc(), qtArguments.argv());
    startupMark("Qt started");
    QApplication::setApplicationName("Velmo");
    QApplication::setDesktopFileName("com.quintel.Velmo");

    const std::vector<std::string> arguments = qtArguments.remaining();
    const bool servesFinderRequests = velmo::isFinderActionLaunch(arguments);

    auto application = std::make_shared<velmo::platform::linux_impl::QtApplication>();
    // Two PNG reads that no window needs for its first frame; the desktop entry names the icon too.
    application->afterFirstFrame([] { velmo::platform::linux_impl::installApplicationIcon(); });
    // Signals first: a TERM that arrives as soon as the instance is reachable still ends it cleanly.
    application->installTerminationSignals();
    namespace linux_impl = velmo::platform::linux_impl;
    const velmo::platform::Logger startLog(std::make_shared<linux_impl::SyslogLog>(), "Application");
    if (!application->becomePrimaryInstance(linux_impl::QtApplication::defaultInstanceSocket(startLog),
                                            !servesFinderRequests)) {
        // A launch that only hands over measures no text: what Fontconfig read is freed here, as Qt's
        // font database frees it at the end of a launch that does.
        fontconfig.join();
        FcConfigDestroy(FcConfigGetCurrent());
        return 0;
    }
    startupMark("primary instance");
    // In an X11 session Qt's own clipboard misses copies; the watch's connection of its own is set up
    // on a thread while the rest of the host is made.
    if (QApplication::platformName() == QLatin1String("xcb") &&
        !linux_impl::isWaylandSession(linux_impl::SessionEnvironment::current()))
        linux_impl::X11ClipboardOwnerWatch::connectAhead();

    auto host = velmo::platform::linux_impl::makeLinuxHost(
        arguments, application, [](std::shared_ptr<velmo::platform::linux_impl::QtScreens> screens) {
            return std::make_shared<velmo::QtOverlayWindows>(std::move(screens));
        });
    host.filePanels = std::make_shared<velmo::QtFilePanels>(host.locations->home());
    startupMark("host");
    // The file managers start the extension's host, installed beside this program.
    const auto program = host.appInfo->programPath();
    auto finderExtension = std::make_shared<velmo::QtFinderExtensionControl>(
        host.defaults->suite(velmo::platform::kAppGroupSuiteName),
        linux_impl::FileManagerEntries(linux_impl::FileManagerEntries::Places::fromProcess(*host.locations),
                                       program ? program->parent_path() / "velmo-finder-extension" : std::filesystem::path(),
                                       velmo::platform::Logger(host.log, "FinderExtension")));
    finderExtension->refreshEntries();
    host.finderExtension = finderExtension;
    startupMark("file-manager entries");
    velmo::VelmoApp app(std::move(host));
    startupMark("settings and runtime");
    return app.run();
}
