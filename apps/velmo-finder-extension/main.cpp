// velmo-finder-extension: the file managers' Velmo menu. Builds the extension's menu for what the user
// clicked, at this request, then prints it, runs one of its entries, or pops it up at the pointer.
//
// A file manager waits for the listing on its main thread, and most of a start is spent loading
// libraries. So this program links only what a listing reads (Qt Core, the suite, content types, file
// locks, image headers) and hands every other request, unchanged, to velmo-finder-extension-display
// beside it, which links the display, the clipboard, the bus and the image codecs. A listing whose
// menu depends on the clipboard, or on an image whose format only Qt's readers tell, is handed over
// too, so the menu is always the one the full extension builds.
#include <unistd.h>

#include <QCoreApplication>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <variant>

#include "finder_extension/FinderExtensionHost.h"
#include "platform/linux/ImageHeaderCodec.h"
#include "platform/linux/InvocationFinderSyncController.h"
#include "platform/linux/LinuxAppInfo.h"
#include "platform/linux/PlistFileDefaults.h"
#include "platform/linux/PosixFileLocks.h"
#include "platform/linux/QtContentTypes.h"
#include "platform/linux/QtMainLoop.h"
#include "platform/sim/SimAlertPresenter.h"
#include "platform/sim/SimContainingApplication.h"
#include "platform/sim/SimDistributedNotificationCenter.h"
#include "platform/sim/SimFileViewer.h"
#include "platform/sim/SimPasteboard.h"
#include "shared/FinderSuiteKeys.h"

namespace {

namespace fs = std::filesystem;
namespace linux_impl = velmo::platform::linux_impl;
namespace sim = velmo::platform::sim;
using velmo::FinderExtensionExit;
using velmo::FinderExtensionInvocation;

constexpr const char* kDisplayHost = "velmo-finder-extension-display";

int status(FinderExtensionExit exit) { return static_cast<int>(exit); }

// Whether the listing needs what only the display host links: the clipboard, for a folder's menu
// while Cut & Paste runs, which may offer Paste. Photos are decided here from their headers.
bool listingNeedsDisplayHost(const FinderExtensionInvocation& invocation,
                             velmo::platform::DefaultsStore& store) {
    const auto suite = store.suite(velmo::platform::kAppGroupSuiteName);
    return suite && invocation.kind == velmo::platform::FinderMenuKind::contextualMenuForContainer &&
           suite->boolValue(velmo::FinderSuiteKeys::cutPasteActive);
}

int handToDisplayHost(char** argv) {
    const auto program = linux_impl::LinuxAppInfo({}).programPath();
    const std::string displayHost = program ? (program->parent_path() / kDisplayHost).string() : std::string();
    if (!displayHost.empty()) {
        argv[0] = const_cast<char*>(displayHost.c_str());
        ::execv(displayHost.c_str(), argv);
    }
    std::cerr << "velmo-finder-extension: cannot start " << kDisplayHost << ": " << std::strerror(errno) << '\n';
    return status(FinderExtensionExit::failed);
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
    if (invocation.mode != FinderExtensionInvocation::Mode::list) return handToDisplayHost(argv);

    // Qt sees no argument of ours: an item named like one of its options stays an item.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QCoreApplication qtApp(qtArgc, qtArgv);

    velmo::FinderSyncFacilities facilities;
    facilities.locations = std::make_shared<velmo::platform::Locations>(velmo::platform::Locations::fromProcess());
    facilities.defaults = std::make_shared<linux_impl::PlistFileDefaultsStore>(*facilities.locations);
    facilities.contentTypes = std::make_shared<linux_impl::QtContentTypes>();
    if (!velmo::finderExtensionSwitchedOn(*facilities.defaults)) return status(FinderExtensionExit::done);
    if (listingNeedsDisplayHost(invocation, *facilities.defaults)) return handToDisplayHost(argv);

    const bool items = invocation.kind == velmo::platform::FinderMenuKind::contextualMenuForItems;
    facilities.controller = std::make_shared<linux_impl::InvocationFinderSyncController>(
        items ? std::optional(invocation.selection) : std::nullopt, invocation.target);
    facilities.fileLocks = std::make_shared<linux_impl::PosixFileLocks>();
    // Building a menu for a listing posts nothing, reads no clipboard (handed over above), decodes no
    // image, shows nothing and starts nothing: these stand in for what it never calls.
    facilities.distributedNotifications =
        sim::SimDistributedNotificationCenter::make(std::make_shared<linux_impl::QtMainLoop>());
    facilities.pasteboard = std::make_shared<sim::SimPasteboard>();
    const auto headers = std::make_shared<linux_impl::ImageHeaderCodec>();
    facilities.imageCodec = headers;
    facilities.fileViewer = std::make_shared<sim::SimFileViewer>();
    facilities.alerts = std::make_shared<sim::SimAlertPresenter>();
    facilities.containingApplication = std::make_shared<sim::SimContainingApplication>();
    const auto extension = velmo::FinderSync::make(std::move(facilities));

    const auto menu = extension->menu(invocation.kind);
    // An image in a format only Qt's readers tell: the display host answers with them.
    if (headers->metUndecidedFile()) return handToDisplayHost(argv);
    for (const auto& line : velmo::finderMenuListing(menu)) std::cout << line << '\n';
    std::cout.flush();
    return status(std::cout ? FinderExtensionExit::done : FinderExtensionExit::failed);
}
