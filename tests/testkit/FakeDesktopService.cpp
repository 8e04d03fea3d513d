#include "testkit/FakeDesktopService.h"

#include <unistd.h>

using namespace std::chrono_literals;

namespace velmo::testkit {

namespace {
std::filesystem::path script() { return std::filesystem::path(VELMO_TESTKIT_DIR) / "desktop_services.py"; }
}  // namespace

FakeDesktopService::FakeDesktopService(Kind kind)
    : bus_(kind == Kind::logind ? PrivateBus::Kind::system : PrivateBus::Kind::session) {
    if (!bus_.problem().empty()) {
        problem_ = bus_.problem();
        return;
    }
    ChildProcess::Options options;
    options.arguments = {"/usr/bin/python3", script().string(), kind == Kind::logind ? "logind" : "portal",
                         (dir_ / "record").string()};
    if (kind == Kind::refusingPortal) options.arguments.push_back("refuse");
    options.environment = {
        {kind == Kind::logind ? "DBUS_SYSTEM_BUS_ADDRESS" : "DBUS_SESSION_BUS_ADDRESS", bus_.address()}};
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
