#include "testkit/XvfbServer.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

using namespace std::chrono_literals;

namespace velmo::testkit {
namespace {

// A short real-time wait for another process; tests themselves never sleep on their own logic.
void pause10ms() {
    pollfd none{};
    ::poll(&none, 0, 10);
}

// Only a hang reaches it: on a machine loaded by a parallel build and test run, the server and the
// window manager may take tens of seconds to come up, and a test that gave up then would hide itself.
constexpr auto kHangLimit = 90s;

bool waitFor(const auto& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        pause10ms();
    }
    return true;
}

// The EWMH check: the root window names a child window that names itself again.
bool hasWindowManager(const std::string& display) {
    Display* connection = XOpenDisplay(display.c_str());
    if (!connection) return false;
    const Atom check = XInternAtom(connection, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(connection, DefaultRootWindow(connection), check, 0, 1, False, XA_WINDOW, &type,
                           &format, &count, &after, &data) == Success &&
        data && count == 1 && format == 32)
        found = true;
    if (data) XFree(data);
    XCloseDisplay(connection);
    return found;
}

// openbox names itself on the root window before its event loop runs, and a window mapped in between
// may never be managed. A probe window that it maps shows that it handles map requests now; the
// request is repeated while none came back, as a lost one is never answered.
bool windowManagerMapsWindows(const std::string& display, std::chrono::milliseconds limit) {
    Display* connection = XOpenDisplay(display.c_str());
    if (!connection) return false;
    const Window probe =
        XCreateSimpleWindow(connection, DefaultRootWindow(connection), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(connection, probe, StructureNotifyMask);
    bool mapped = false;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!mapped && std::chrono::steady_clock::now() < deadline) {
        XMapWindow(connection, probe);
        XFlush(connection);
        pollfd ready{ConnectionNumber(connection), POLLIN, 0};
        if (XPending(connection) == 0) ::poll(&ready, 1, 250);
        while (!mapped && XPending(connection) > 0) {
            XEvent event;
            XNextEvent(connection, &event);
            mapped = event.type == MapNotify;
        }
    }
    XDestroyWindow(connection, probe);
    XCloseDisplay(connection);
    return mapped;
}

}  // namespace

XvfbServer::XvfbServer() : XvfbServer(Options{}) {}

XvfbServer::XvfbServer(Options options) {
    const char* server = "/usr/bin/Xvfb";
    if (::access(server, X_OK) != 0) {
        problem_ = "/usr/bin/Xvfb is not installed (scripts/setup installs it)";
        return;
    }
    constexpr int kDisplayDescriptor = 3;  // where Xvfb writes its display number
    ChildProcess::Options serverOptions;
    // -noreset: a test that connects just as the previous one's last client left would otherwise meet a
    // server that is resetting and refuses it.
    serverOptions.arguments = {server,      "-displayfd", std::to_string(kDisplayDescriptor),
                               "-nolisten", "tcp",        "-noreset"};
    if (options.auditConnections)
        serverOptions.arguments.insert(serverOptions.arguments.end(), {"-audit", "2"});
    for (std::size_t i = 0; i < options.screens.size(); ++i) {
        serverOptions.arguments.push_back("-screen");
        serverOptions.arguments.push_back(std::to_string(i));
        serverOptions.arguments.push_back(options.screens[i]);
    }
    serverOptions.log = dir_ / "xvfb.log";
    serverOptions.lineDescriptor = kDisplayDescriptor;
    serverOptions.stopSignal = SIGTERM;
    server_.emplace(std::move(serverOptions));
    if (!server_->startProblem().empty()) {
        problem_ = "Xvfb could not be started";
        return;
    }
    const std::string number = server_->readLineWithin(kHangLimit);
    const std::filesystem::path socket = "/tmp/.X11-unix/X" + number;
    if (number.empty() || !waitFor([&] { return std::filesystem::exists(socket); }, kHangLimit)) {
        problem_ = "Xvfb did not come up: " + server_->logText();
        return;
    }
    display_ = ":" + number;
    if (!options.windowManager) return;

    const char* openbox = "/usr/bin/openbox";
    if (::access(openbox, X_OK) != 0) {
        problem_ = "/usr/bin/openbox is not installed (scripts/setup installs it)";
        return;
    }
    ChildProcess::Options managerOptions;
    managerOptions.arguments = {openbox, "--sm-disable"};
    // Its own configuration home, so no user's openbox settings take part.
    managerOptions.environment = {{"DISPLAY", display_},
                                  {"HOME", dir_.path().string()},
                                  {"XDG_CONFIG_HOME", (dir_ / "config").string()}};
    managerOptions.log = dir_ / "openbox.log";
    managerOptions.stopSignal = SIGTERM;
    windowManager_.emplace(std::move(managerOptions));
    if (!windowManager_->startProblem().empty() ||
        !waitFor([&] { return hasWindowManager(display_); }, kHangLimit) ||
        !windowManagerMapsWindows(display_, kHangLimit))
        problem_ = "openbox did not come up: " + windowManager_->logText();
}

void XvfbServer::kill() {
    if (windowManager_) windowManager_->stop(SIGTERM);
    if (server_) server_->stop(SIGTERM);
}

XvfbServer::~XvfbServer() {
    // The window manager first: it would complain about the lost display otherwise.
    windowManager_.reset();
    server_.reset();
}

std::string XvfbServer::log() const { return server_ ? server_->logText() : std::string(); }

}  // namespace velmo::testkit
