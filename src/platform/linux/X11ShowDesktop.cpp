/*
 * Reads the root window's current mode, sends one client message asking for the opposite, then
 * blocks until that property is written or the limit passes. The mode is read from the server on
 * every call, so nothing but the display name is kept between calls. The order inside toggle()
 * matters: property events are selected before the message goes out, and the connection is synced
 * before the previous error handler returns.
 */
#include "platform/linux/X11ShowDesktop.h"

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <vector>

#include "platform/linux/X11Session.h"

// Xlib last: its macros (None, Bool, Status…) clash with other headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace velmo::platform::linux_impl {

namespace {

// How long the window manager gets to take the new mode up.
constexpr auto kAnswerLimit = std::chrono::milliseconds(500);

int ignoreError(Display*, XErrorEvent*) { return 0; }

// unique_ptr skips its deleter for null, so a failed open is never closed.
struct CloseDisplay {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

// The 32-bit items of a root-window property of the type, or nothing when it is not set.
std::vector<unsigned long> rootProperty(Display* display, Window root, Atom property, Atom type) {
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> items;
    if (XGetWindowProperty(display, root, property, 0, 4096, False, type, &actualType, &format, &count,
                           &after, &data) == Success &&
        data && actualType == type && format == 32) {
        const auto* values = reinterpret_cast<const unsigned long*>(data);  // Xlib's format-32 layout
        items.assign(values, values + count);
    }
    // Outside the condition above, so that a reply of the wrong type or format is freed too.
    if (data) XFree(data);
    return items;
}

// Waits for the property of the root window to change, up to the limit.
void awaitChange(Display* display, Window root, Atom property) {
    const auto deadline = std::chrono::steady_clock::now() + kAnswerLimit;
    while (true) {
        // Xlib's queue is emptied before poll, which sees only the socket and would sleep through
        // an event already read from it.
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == PropertyNotify && event.xproperty.window == root &&
                event.xproperty.atom == property)
                return;
        }
        // Rounded up: with 0.4 ms left poll waits 1 ms, where rounding down would give 0 and end
        // the wait early.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return;
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return;
    }
}

}  // namespace

X11ShowDesktop::X11ShowDesktop(std::optional<std::string> displayName)
    : displayName_(std::move(displayName)) {}

bool X11ShowDesktop::isAvailableInSession() const {
    if (displayName_) return true;
    // XWayland's windows are not the desktop's.
    const auto session = SessionEnvironment::current();
    // Only the variable is checked here; toggle() still returns false if the connection fails.
    return !isWaylandSession(session) && session.display.has_value();
}

bool X11ShowDesktop::toggle() {
    if (!isAvailableInSession()) return false;
    std::unique_ptr<Display, CloseDisplay> display(
        XOpenDisplay(displayName_ ? displayName_->c_str() : nullptr));
    if (!display) return false;
    Display* d = display.get();
    auto* previous = XSetErrorHandler(ignoreError);
    const Window root = DefaultRootWindow(d);
    const Atom supported = XInternAtom(d, "_NET_SUPPORTED", False);
    const Atom showing = XInternAtom(d, "_NET_SHOWING_DESKTOP", False);

    bool listed = false;
    for (unsigned long atom : rootProperty(d, root, supported, XA_ATOM)) listed = listed || atom == showing;
    if (listed) {
        const auto current = rootProperty(d, root, showing, XA_CARDINAL);
        // An unset property counts as not showing, so the request is then for 1.
        const bool isShowing = !current.empty() && current.front() != 0;
        XSelectInput(d, root, PropertyChangeMask);
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = root;
        event.xclient.message_type = showing;
        event.xclient.format = 32;
        event.xclient.data.l[0] = isShowing ? 0 : 1;
        XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        XFlush(d);
        awaitChange(d, root, showing);
    }
    // Errors from the requests above arrive here, while ignoreError is still installed; the
    // handler is process-wide.
    XSync(d, False);
    XSetErrorHandler(previous);
    // True means the request was sent, even if the wait timed out.
    return listed;
}

}  // namespace velmo::platform::linux_impl
