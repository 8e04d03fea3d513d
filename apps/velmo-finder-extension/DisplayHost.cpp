// velmo-finder-extension-display: the part of velmo-finder-extension that needs the display, the
// clipboard, the bus or the image codecs. velmo-finder-extension hands it the request unchanged: it
// pops the menu up at the pointer, runs one entry of it, or lists a menu that depends on the clipboard
// or on an image whose format only Qt's readers tell.
#include <xcb/xcb.h>

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <variant>

#include "finder_extension/FinderExtensionHost.h"
#include "platform/linux/ApplicationIcon.h"
#include "platform/linux/DBusDistributedNotificationCenter.h"
#include "platform/linux/DBusFileViewer.h"
#include "platform/linux/InvocationFinderSyncController.h"
#include "platform/linux/LinuxAppInfo.h"
#include "platform/linux/LinuxContainingApplication.h"
#include "platform/linux/PlistFileDefaults.h"
#include "platform/linux/PosixFileLocks.h"
#include "platform/linux/PosixProcessLauncher.h"
#include "platform/linux/QtAlertPresenter.h"
#include "platform/linux/QtApplication.h"
#include "platform/linux/QtContentTypes.h"
#include "platform/linux/QtImageCodec.h"
#include "platform/linux/QtMainLoop.h"
#include "platform/linux/QtPasteboard.h"
#include "platform/linux/QtPlatformChoice.h"
#include "platform/linux/X11ClipboardOwnerWatch.h"
#include "shared/FinderSuiteKeys.h"
#include "ui/FinderExtensionPopup.h"

namespace {

namespace fs = std::filesystem;
namespace linux_impl = velmo::platform::linux_impl;
using velmo::FinderExtensionExit;
using velmo::FinderExtensionInvocation;

int status(FinderExtensionExit exit) { return static_cast<int>(exit); }

struct ExtensionHost {
    std::shared_ptr<linux_impl::QtMainLoop> mainLoop = std::make_shared<linux_impl::QtMainLoop>();
    std::shared_ptr<velmo::RecordingAlertPresenter> alerts;
    std::shared_ptr<velmo::FinderSync> extension;
};

// The extension over the Linux facilities it needs. Without the session, the notifications have no
// bus: listing a menu talks to nobody.
ExtensionHost makeHost(const FinderExtensionInvocation& invocation, const std::vector<std::string>& arguments,
                       bool joinsSession) {
    ExtensionHost host;
    const bool items = invocation.kind == velmo::platform::FinderMenuKind::contextualMenuForItems;
    host.alerts = std::make_shared<velmo::RecordingAlertPresenter>(std::make_shared<linux_impl::QtAlertPresenter>());

    // The application is installed beside this program.
    const auto program = linux_impl::LinuxAppInfo(arguments).programPath();
    const fs::path application = program ? program->parent_path() / "velmo" : fs::path();

    velmo::FinderSyncFacilities facilities;
    facilities.controller = std::make_shared<linux_impl::InvocationFinderSyncController>(
        items ? std::optional(invocation.selection) : std::nullopt, invocation.target);
    facilities.locations = std::make_shared<velmo::platform::Locations>(velmo::platform::Locations::fromProcess());
    facilities.defaults = std::make_shared<linux_impl::PlistFileDefaultsStore>(*facilities.locations);
    facilities.distributedNotifications =
        joinsSession ? linux_impl::DBusDistributedNotificationCenter::make(host.mainLoop)
                     : linux_impl::DBusDistributedNotificationCenter::make(host.mainLoop, std::string());
    facilities.pasteboard = std::make_shared<linux_impl::QtPasteboard>();
    facilities.contentTypes = std::make_shared<linux_impl::QtContentTypes>();
    facilities.imageCodec = std::make_shared<linux_impl::QtImageCodec>();
    facilities.fileLocks = std::make_shared<linux_impl::PosixFileLocks>();
    facilities.fileViewer = std::make_shared<linux_impl::DBusFileViewer>();
    facilities.alerts = host.alerts;
    facilities.containingApplication = std::make_shared<linux_impl::LinuxContainingApplication>(
        std::make_shared<linux_impl::PosixProcessLauncher>(), application,
        linux_impl::QtApplication::defaultInstanceSocket());
    host.extension = velmo::FinderSync::make(std::move(facilities));
    return host;
}

// The menu pops up at the pointer, which only X11 tells a client: in a Wayland session the program
// runs on XWayland, unless the user chose a platform other than Wayland. The choice reaches Qt as an
// argument, so that the application this program may start gets the session's own environment.
std::optional<std::string> popupPlatform() {
    const char* chosen = std::getenv("QT_QPA_PLATFORM");
    if (!chosen || !*chosen || std::string_view(chosen).starts_with("wayland")) return "xcb";
    return std::nullopt;
}

// Qt ends the program with its own message when the X server cannot be reached; say it in one line.
bool needsUnreachableX11(const std::optional<std::string>& platform) {
    const char* chosen = std::getenv("QT_QPA_PLATFORM");
    if (!platform && (!chosen || std::string_view(chosen) != "xcb")) return false;
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool unreachable = xcb_connection_has_error(connection) != 0;
    xcb_disconnect(connection);
    return unreachable;
}

// How long a host keeps a copy that nobody takes: a working day, so that none outlives its session.
constexpr std::chrono::hours kCopyKeptAtMost{8};

// X11 clipboard contents live in their owner: after a copy the program runs on until the clipboard
// has another owner, whoever took it. The X server says so on a connection of its own: Qt misses a
// new owner that is another host of this program.
void keepClipboardUntilTaken() {
    if (QGuiApplication::platformName() != "xcb") return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection() || !clipboard->ownsClipboard()) return;
    // Every window of Qt's connection carries the connection's resource base.
    const xcb_setup_t* setup = xcb_get_setup(x11->connection());
    const auto ours = [base = setup->resource_id_base, mask = setup->resource_id_mask](unsigned long owner) {
        return owner != 0 && (owner & ~static_cast<unsigned long>(mask)) == base;
    };
    QEventLoop loop;
    linux_impl::X11ClipboardOwnerWatch watch([&](unsigned long owner) {
        if (!ours(owner)) loop.quit();
    });
    if (watch.isAvailable()) {
        if (!ours(watch.currentOwner())) return;
    } else {
        QObject::connect(clipboard, &QClipboard::changed, &loop, [&](QClipboard::Mode mode) {
            if (mode == QClipboard::Clipboard && !clipboard->ownsClipboard()) loop.quit();
        });
    }
    QTimer::singleShot(kCopyKeptAtMost, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    std::error_code error;
    const fs::path workingFolder = fs::current_path(error);
    const auto parsed = velmo::parseFinderExtensionInvocation(arguments, error ? fs::path() : workingFolder);
    if (const auto* problem = std::get_if<std::string>(&parsed)) {
        std::cerr << "velmo-finder-extension: " << *problem << '\n';
        return status(FinderExtensionExit::badInvocation);
    }
    const auto& invocation = std::get<FinderExtensionInvocation>(parsed);
    const bool listing = invocation.mode == FinderExtensionInvocation::Mode::list;
    bool readsClipboard = false;
    {
        // Switched off: no menu, as with every entry's switch off.
        linux_impl::PlistFileDefaultsStore store(velmo::platform::Locations::fromProcess());
        if (!velmo::finderExtensionSwitchedOn(store))
            return status(listing ? FinderExtensionExit::done : FinderExtensionExit::notOffered);
        // Paste is offered by what the clipboard holds while Cut & Paste runs.
        const auto suite = store.suite(velmo::platform::kAppGroupSuiteName);
        readsClipboard = suite && suite->boolValue(velmo::FinderSuiteKeys::cutPasteActive);
    }
    // Qt sees no argument of ours: an item named like one of its options stays an item.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    const std::vector<std::string> programArguments(argv, argv + argc);
    const auto list = [&](const ExtensionHost& host) {
        for (const auto& line : velmo::finderMenuListing(host.extension->menu(invocation.kind)))
            std::cout << line << '\n';
        std::cout.flush();
        return status(std::cout ? FinderExtensionExit::done : FinderExtensionExit::failed);
    };

    const auto platform = popupPlatform();
    // A listing needs the display only for the clipboard; without one no entry could paste either.
    if (listing && (!readsClipboard || needsUnreachableX11(platform))) {
        QCoreApplication qtApp(qtArgc, qtArgv);
        return list(makeHost(invocation, programArguments, false));
    }
    if (needsUnreachableX11(platform)) {
        std::cerr << "velmo-finder-extension: no X display to show the menu or the action's result"
                     " (DISPLAY is unset or cannot be opened)\n";
        return status(FinderExtensionExit::failed);
    }
    linux_impl::QtPlatformArguments qtArguments(qtArgc, qtArgv, platform);
    QApplication qtApp(qtArguments.argc(), qtArguments.argv());
    QApplication::setApplicationName("Velmo");
    QApplication::setDesktopFileName("com.quintel.Velmo");
    QApplication::setQuitOnLastWindowClosed(false);
    velmo::platform::linux_impl::installApplicationIcon();
    // The clipboard as the action path reads it, so that a listing offers what an action would run.
    if (listing) return list(makeHost(invocation, programArguments, false));
    auto host = makeHost(invocation, programArguments, true);
    const auto menu = host.extension->menu(invocation.kind);

    std::optional<velmo::ContextAction> action = invocation.action;
    if (invocation.mode == FinderExtensionInvocation::Mode::popup) {
        if (!menu) return status(FinderExtensionExit::notOffered);
        action = velmo::chooseFromFinderExtensionPopup(*menu, QCursor::pos());
        if (!action) return status(FinderExtensionExit::done);  // dismissed
    }
    const auto exit = velmo::performIfOffered(*host.extension, menu, *action, *host.alerts);
    if (exit == FinderExtensionExit::done) keepClipboardUntilTaken();
    return status(exit);
}
