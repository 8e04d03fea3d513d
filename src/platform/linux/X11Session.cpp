#include "platform/linux/X11Session.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QThread>
#include <cstdlib>
#include <memory>

// Xlib last: its macros clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>

namespace velmo::platform::linux_impl {

namespace {

std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

// Host and display number of an X display name; nothing for a name Xlib would not take.
std::optional<std::pair<std::string, int>> parsedDisplay(const char* name) {
    char* host = nullptr;
    int number = 0;
    if (!xcb_parse_display(name, &host, &number, nullptr)) return std::nullopt;
    const std::unique_ptr<char, decltype(&std::free)> owned(host, &std::free);
    return std::pair{std::string(host ? host : ""), number};
}

// Qt's own connection when the program shows its windows on that display: asked on the main thread,
// it answers what a connection of its own would, without the connection's round trips.
Display* programDisplay(const std::string& name) {
    // A process of QCoreApplication alone has no display of its own.
    auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!gui || QThread::currentThread() != gui->thread()) return nullptr;
    const auto* x11 = gui->nativeInterface<QNativeInterface::QX11Application>();
    Display* display = x11 ? x11->display() : nullptr;
    if (!display) return nullptr;
    const auto wanted = parsedDisplay(name.c_str());
    return wanted && wanted == parsedDisplay(DisplayString(display)) ? display : nullptr;
}

}  // namespace

SessionEnvironment SessionEnvironment::current() {
    return {variable("DISPLAY"), variable("WAYLAND_DISPLAY"), variable("XDG_SESSION_TYPE")};
}

bool isWaylandSession(const SessionEnvironment& environment) {
    return (environment.waylandDisplay && !environment.waylandDisplay->empty()) ||
           environment.sessionType == "wayland";
}

bool isX11Session(const SessionEnvironment& environment, const std::optional<std::string>& displayName) {
    if (isWaylandSession(environment)) return false;
    const auto& name = displayName ? displayName : environment.display;
    if (!name || name->empty()) return false;
    if (programDisplay(*name)) return true;
    Display* display = XOpenDisplay(name->c_str());
    if (!display) return false;
    XCloseDisplay(display);
    return true;
}

bool x11DisplaysCanSleep(const std::optional<std::string>& displayName) {
    // XWayland's DPMS does not reach the outputs.
    if (!displayName && isWaylandSession(SessionEnvironment::current())) return false;
    const auto capable = [](Display* display) {
        int event = 0;
        int error = 0;
        return DPMSQueryExtension(display, &event, &error) && DPMSCapable(display);
    };
    const char* environmentName = std::getenv("DISPLAY");
    if (Display* shared = programDisplay(displayName ? *displayName : environmentName ? environmentName : ""))
        return capable(shared);
    Display* display = XOpenDisplay(displayName ? displayName->c_str() : nullptr);
    if (!display) return false;
    const bool answer = capable(display);
    XCloseDisplay(display);
    return answer;
}

}  // namespace velmo::platform::linux_impl
