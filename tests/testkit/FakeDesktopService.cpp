#include "testkit/FakeDesktopService.h"

#include <map>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

namespace velmo::testkit {

namespace {
std::filesystem::path script() { return std::filesystem::path(VELMO_TESTKIT_DIR) / "desktop_services.py"; }
}  // namespace

FakeDesktopService::FakeDesktopService(Kind kind)
    : bus_(kind == Kind::logind || kind == Kind::logindOutsideSession ? PrivateBus::Kind::system
                                                                       : PrivateBus::Kind::session) {
    if (!bus_.problem().empty()) {
        problem_ = bus_.problem();
        return;
    }
    ChildProcess::Options options;
    const std::map<Kind, std::vector<std::string>> modes = {
        {Kind::portal, {"portal"}},
        {Kind::refusingPortal, {"portal", "refuse"}},
        {Kind::logind, {"logind"}},
        {Kind::logindOutsideSession, {"logind", "outside"}},
        {Kind::screenSavers, {"screensaver", "both"}},
        {Kind::gnomeScreenSaver, {"screensaver", "gnome"}},
        {Kind::colorPortal, {"screenshot", "pick"}},
        {Kind::cancellingColorPortal, {"screenshot", "cancel"}},
        {Kind::fileManager, {"filemanager"}},
        {Kind::darkSettingsPortal, {"settings", "1"}},
    };
    const auto& mode = modes.at(kind);
    options.arguments = {"/usr/bin/python3", script().string(), mode[0], (dir_ / "record").string()};
    options.arguments.insert(options.arguments.end(), mode.begin() + 1, mode.end());
    options.environment = {
        {kind == Kind::logind || kind == Kind::logindOutsideSession ? "DBUS_SYSTEM_BUS_ADDRESS"
                                                                    : "DBUS_SESSION_BUS_ADDRESS",
         bus_.address()}};
    options.log = dir_ / "service.log";
    options.lineDescriptor = STDOUT_FILENO;
    options.stopSignal = SIGTERM;
    service_.emplace(std::move(options));
    if (!service_->startProblem().empty()) {
        problem_ = service_->startProblem();
        return;
    }
    if (service_->readLineWithin(15s) != "ready")
        problem_ = "the fake service did not come up (scripts/setup installs python3-dbus and python3-gi): " +
                   service_->logText();
}

std::string FakeDesktopService::record() const { return readText(dir_ / "record"); }

}  // namespace velmo::testkit
