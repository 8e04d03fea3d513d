/*
 * Runs desktop_services.py under Python as a child process on a D-Bus bus and, for four of the
 * kinds, the installed portal frontend as a second child on the same bus. Both constructors settle
 * the bus address first and then call start(), which turns the kind into script arguments,
 * launches the children and waits for the script's "ready" line. A bus or child that fails to
 * start leaves its reason in problem_ instead of throwing, so a test has to look at problem()
 * before it relies on the service. The script is handed the path of a record file, which record()
 * reads back.
 */
#include "testkit/FakeDesktopService.h"

#include <unistd.h>

#include <fstream>
#include <map>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

namespace velmo::testkit {

namespace {
std::filesystem::path script() { return std::filesystem::path(VELMO_TESTKIT_DIR) / "desktop_services.py"; }
constexpr const char* kFrontend = "/usr/libexec/xdg-desktop-portal";
}  // namespace

// The frontend picks the desktop's implementation from the portal files in XDG_DESKTOP_PORTAL_DIR whose
// UseIn names XDG_CURRENT_DESKTOP. It keeps to a home and runtime folder of its own.
void FakeDesktopService::startFrontend(Kind kind) {
    std::filesystem::create_directories(dir_ / "portals");
    std::filesystem::create_directories(dir_ / "shots");
    // The XDG base directory specification wants a runtime folder that only its owner can enter,
    // hence mode 0700.
    for (const char* folder : {"home", "run"}) {
        std::filesystem::create_directories(dir_ / folder);
        std::filesystem::permissions(dir_ / folder, std::filesystem::perms::owner_all);
    }
    {
        // The inner block closes the stream, so the whole file is on disk before the frontend
        // starts and reads it. For portalWithoutShortcuts the Interfaces line holds just
        // Screenshot and Access; for inhibitUnsupportedPortal it holds GlobalShortcuts, Inhibit,
        // Screenshot and Access.
        std::ofstream out(dir_ / "portals" / "velmo-test.portal");
        out << "[portal]\nDBusName=" << kDesktopName << "\nInterfaces="
            << (kind == Kind::portalWithoutShortcuts ? "" : "org.freedesktop.impl.portal.GlobalShortcuts;")
            << (kind == Kind::inhibitUnsupportedPortal ? "org.freedesktop.impl.portal.Inhibit;" : "")
            << "org.freedesktop.impl.portal.Screenshot;org.freedesktop.impl.portal.Access;\n"
               "UseIn=velmo-test\n";
    }
    ChildProcess::Options options;
    options.arguments = {kFrontend};
    // The memory backend keeps GSettings away from the settings stored for the user who runs the
    // test.
    options.environment = {
        {"DBUS_SESSION_BUS_ADDRESS", busAddress_},    {"XDG_DESKTOP_PORTAL_DIR", (dir_ / "portals").string()},
        {"XDG_CURRENT_DESKTOP", "velmo-test"},        {"HOME", (dir_ / "home").string()},
        {"XDG_RUNTIME_DIR", (dir_ / "run").string()}, {"GSETTINGS_BACKEND", "memory"}};
    options.log = dir_ / "frontend.log";
    options.stopSignal = SIGTERM;
    frontend_.emplace(std::move(options));
    if (!frontend_->startProblem().empty()) problem_ = frontend_->startProblem();
}

FakeDesktopService::FakeDesktopService(Kind kind) {
    ownBus_.emplace(kind == Kind::logind || kind == Kind::logindOutsideSession ? PrivateBus::Kind::system
                                                                               : PrivateBus::Kind::session);
    busAddress_ = ownBus_->address();
    if (!ownBus_->problem().empty()) {
        problem_ = ownBus_->problem();
        return;
    }
    start(kind);
}

// ownBus_ stays empty here, so the caller's bus has to keep running for as long as this service is
// used.
FakeDesktopService::FakeDesktopService(Kind kind, const PrivateBus& sessionBus)
    : busAddress_(sessionBus.address()) {
    if (!sessionBus.problem().empty()) {
        problem_ = sessionBus.problem();
        return;
    }
    start(kind);
}

void FakeDesktopService::start(Kind kind) {
    ChildProcess::Options options;
    // The first word is the script's mode and goes before the record path, the others after it:
    // bindingShortcutsPortal runs "impl <dir>/record <dir>/shots bind". Three kinds share the same
    // impl arguments and differ in the portal file that startFrontend() writes. A new kind needs a
    // row, or at() below throws.
    const std::map<Kind, std::vector<std::string>> modes = {
        {Kind::portal, {"portal"}},
        {Kind::refusingPortal, {"portal", "refuse"}},
        {Kind::holdingPortal, {"portal", "hold"}},
        {Kind::logind, {"logind"}},
        {Kind::logindOutsideSession, {"logind", "outside"}},
        {Kind::screenSavers, {"screensaver", "both"}},
        {Kind::gnomeScreenSaver, {"screensaver", "gnome"}},
        {Kind::colorPortal, {"screenshot", "pick"}},
        {Kind::cancellingColorPortal, {"screenshot", "cancel"}},
        {Kind::fileManager, {"filemanager"}},
        {Kind::notifications, {"notifications"}},
        {Kind::markupNotifications, {"notifications", "markup"}},
        {Kind::darkSettingsPortal, {"settings", "1"}},
        {Kind::shortcutsPortal, {"impl", (dir_ / "shots").string()}},
        {Kind::bindingShortcutsPortal, {"impl", (dir_ / "shots").string(), "bind"}},
        {Kind::portalWithoutShortcuts, {"impl", (dir_ / "shots").string()}},
        {Kind::inhibitUnsupportedPortal, {"impl", (dir_ / "shots").string()}},
    };
    const bool frontend = kind == Kind::shortcutsPortal || kind == Kind::bindingShortcutsPortal ||
                          kind == Kind::portalWithoutShortcuts || kind == Kind::inhibitUnsupportedPortal;
    if (frontend && ::access(kFrontend, X_OK) != 0) {
        problem_ = std::string(kFrontend) + " is not installed (scripts/setup installs xdg-desktop-portal)";
        return;
    }
    const auto& mode = modes.at(kind);
    options.arguments = {"/usr/bin/python3", script().string(), mode[0], (dir_ / "record").string()};
    options.arguments.insert(options.arguments.end(), mode.begin() + 1, mode.end());
    options.environment = {{kind == Kind::logind || kind == Kind::logindOutsideSession
                                ? "DBUS_SYSTEM_BUS_ADDRESS"
                                : "DBUS_SESSION_BUS_ADDRESS",
                            busAddress_}};
    options.log = dir_ / "service.log";
    options.lineDescriptor = STDOUT_FILENO;
    options.stopSignal = SIGTERM;
    service_.emplace(std::move(options));
    if (!service_->startProblem().empty()) {
        problem_ = service_->startProblem();
        return;
    }
    if (frontend) startFrontend(kind);
    // Leaves before the wait, whose own message could otherwise replace the frontend's reason.
    if (!problem_.empty()) return;
    // Any other line, or none within 15 seconds, counts as a failed start, and the log text tells
    // why Python gave up.
    if (service_->readLineWithin(15s) != "ready")
        problem_ = "the fake service did not come up (scripts/setup installs python3-dbus and python3-gi): " +
                   service_->logText();
}

std::string FakeDesktopService::record() const { return readText(dir_ / "record"); }

}  // namespace velmo::testkit
