#include "platform/linux/X11PointerControl.h"

#include <QSocketNotifier>
#include <cmath>
#include <utility>

#include "platform/linux/X11ConnectionWatch.h"
#include "platform/linux/X11Session.h"

// Xlib last: its macros (None, Bool, Status…) clash with other headers.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>

namespace velmo::platform::linux_impl {

namespace {

// Xlib reports protocol errors through one process-wide handler. It is installed only around this
// connection's own requests, which are followed by XSync so that their errors arrive inside and are
// dropped: a pointer request that fails has nothing to undo.
int ignoreError(Display*, XErrorEvent*) { return 0; }

template <class F>
void withErrorTrap(Display* display, F&& requests) {
    XSync(display, False);
    auto* previous = XSetErrorHandler(ignoreError);
    requests();
    XSync(display, False);
    XSetErrorHandler(previous);
}

}  // namespace

struct X11PointerControl::Impl {
    // Set once the connection to the server is lost: nothing is sent or read afterwards.
    bool lost = false;
    std::unique_ptr<X11ConnectionWatch> watch;

    std::shared_ptr<MainLoop> mainLoop;
    Display* display = nullptr;
    Window root = 0;
    bool hasFixes = false;
    int inputOpcode = -1;  // XInput 2, or -1 without it
    std::unique_ptr<QSocketNotifier> notifier;
    ObserverList<MotionHandler> monitors;
    bool selected = false;

    void selectRawMotion(bool on) {
        if (inputOpcode < 0 || selected == on) return;
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        if (on) XISetMask(bits, XI_RawMotion);
        XIEventMask mask{XIAllMasterDevices, sizeof(bits), bits};
        withErrorTrap(display, [&] { XISelectEvents(display, root, &mask, 1); });
        selected = on;
        drainQueuedLater();
    }

    // The connection is opened at the first use: most launches never move or hide the pointer.
    std::optional<std::string> displayName;
    bool opened = false;
    void open();

    bool usable() {
        open();
        return display && !lost;
    }

    void drain() {
        if (lost) return;
        bool moved = false;
        while (!lost && XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == GenericEvent && event.xcookie.extension == inputOpcode &&
                event.xcookie.evtype == XI_RawMotion)
                moved = true;
        }
        // One report per batch: a moving mouse sends many events at once.
        if (moved) monitors.deliver([](const std::string&) { return true; });
    }

    // Events that Xlib read while waiting for a reply do not wake the socket notifier.
    void drainQueuedLater() {
        if (lost || XEventsQueued(display, QueuedAlready) == 0) return;
        // Tied to the notifier, so it is dropped once the facility is gone.
        QMetaObject::invokeMethod(
            notifier.get(), [this] { drain(); }, Qt::QueuedConnection);
    }

    // The y of the screens' plane grows upwards from the bottom of the primary monitor.
    double planeBase() const {
        int count = 0;
        double base = DisplayHeight(display, DefaultScreen(display));
        int eventBase = 0, errorBase = 0;
        if (!XRRQueryExtension(display, &eventBase, &errorBase)) return base;
        XRRMonitorInfo* monitors = XRRGetMonitors(display, root, True, &count);
        if (!monitors) return base;
        // The primary monitor, or the first when none is marked.
        for (int i = count - 1; i >= 0; --i)
            if (monitors[i].primary || i == 0) {
                base = monitors[i].y + monitors[i].height;
                if (monitors[i].primary) break;
            }
        XRRFreeMonitors(monitors);
        return base;
    }
};

X11PointerControl::X11PointerControl(std::shared_ptr<MainLoop> mainLoop,
                                     std::optional<std::string> displayName)
    : impl_(std::make_unique<Impl>()) {
    impl_->mainLoop = std::move(mainLoop);
    impl_->displayName = std::move(displayName);
}

void X11PointerControl::Impl::open() {
    if (std::exchange(opened, true)) return;
    // Under Wayland the X server is XWayland: its pointer is not the user's, and opening it would start
    // one that is started on demand.
    if (!displayName && isWaylandSession(SessionEnvironment::current())) return;
    display = XOpenDisplay(displayName ? displayName->c_str() : nullptr);
    if (!display) return;
    // A lost server would otherwise end the whole process. The pointer simply stops being controlled.
    watch = std::make_unique<X11ConnectionWatch>(display, [this] {
        lost = true;
        if (notifier) notifier->setEnabled(false);
    });
    root = DefaultRootWindow(display);
    int eventBase = 0, errorBase = 0;
    hasFixes = XFixesQueryExtension(display, &eventBase, &errorBase);
    int opcode = 0;
    int major = 2, minor = 0;
    if (XQueryExtension(display, "XInputExtension", &opcode, &eventBase, &errorBase) &&
        XIQueryVersion(display, &major, &minor) == Success)
        inputOpcode = opcode;
    notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(display), QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, [this] { drain(); });
}

X11PointerControl::~X11PointerControl() {
    if (!impl_->display) return;
    impl_->notifier.reset();
    // The server shows the cursor again once the connection that hid it is gone.
    impl_->watch.reset();
    XCloseDisplay(impl_->display);
}

bool X11PointerControl::isAvailable() const { return impl_->usable(); }

void X11PointerControl::hidePointer() {
    if (!impl_->usable() || !impl_->hasFixes) return;
    XFixesHideCursor(impl_->display, impl_->root);
    XFlush(impl_->display);
}

void X11PointerControl::showPointer() {
    if (!impl_->usable() || !impl_->hasFixes) return;
    XFixesShowCursor(impl_->display, impl_->root);
    XFlush(impl_->display);
}

ObserverToken X11PointerControl::addMotionMonitor(MotionHandler handler) {
    const ObserverToken token = impl_->monitors.add("motion", std::move(handler));
    if (impl_->usable()) impl_->selectRawMotion(true);
    return token;
}

void X11PointerControl::removeMotionMonitor(ObserverToken token) {
    impl_->monitors.remove(token);
    if (impl_->usable() && impl_->monitors.size() == 0) impl_->selectRawMotion(false);
}

void X11PointerControl::warpPointer(Point point) {
    if (!impl_->usable()) return;
    const int x = static_cast<int>(std::lround(point.x));
    const int y = static_cast<int>(std::lround(impl_->planeBase() - point.y));
    withErrorTrap(impl_->display, [&] { XWarpPointer(impl_->display, 0, impl_->root, 0, 0, 0, 0, x, y); });
    impl_->drainQueuedLater();
}

bool X11PointerControl::isAvailableInSession() const {
    // Asked before any use (a row of the first page asks it): the session answers without a connection.
    if (!impl_->opened)
        return isX11Session(impl_->displayName ? SessionEnvironment{} : SessionEnvironment::current(),
                            impl_->displayName);
    return impl_->display != nullptr;
}

}  // namespace velmo::platform::linux_impl
