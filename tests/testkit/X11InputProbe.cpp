/*
 * Two connections to one X server play the two sides of an input test: one owns a focused window
 * and counts what arrives there, the other injects fake events through XTest. Each injecting call
 * ends with a round trip on its own connection, and each count is read after draining the window's
 * queue, so a test can send input and read the result at once without sleeping.
 */
#include "testkit/X11InputProbe.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <stdexcept>

namespace velmo::testkit {

X11InputProbe::X11InputProbe(const std::string& display) {
    app_ = XOpenDisplay(display.c_str());
    hands_ = XOpenDisplay(display.c_str());
    int event = 0, error = 0, major = 0, minor = 0;
    // The destructor does not run when a constructor throws, so whichever connection did open is
    // closed here by hand.
    if (!app_ || !hands_ || !XTestQueryExtension(hands_, &event, &error, &major, &minor)) {
        if (app_) XCloseDisplay(app_);
        if (hands_) XCloseDisplay(hands_);
        throw std::runtime_error("no X display with XTest at " + display);
    }
    const Window root = DefaultRootWindow(app_);
    window_ = XCreateSimpleWindow(app_, root, 0, 0, windowSize, windowSize, 0, 0, 0);
    XSelectInput(app_, window_,
                 StructureNotifyMask | KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask);
    XMapRaised(app_, window_);
    XEvent mapped;
    // Focus can only be given to a viewable window, else the server answers BadMatch, so this
    // blocks until the map is confirmed.
    do XWindowEvent(app_, window_, StructureNotifyMask, &mapped);
    while (mapped.type != MapNotify);
    XSetInputFocus(app_, window_, RevertToParent, CurrentTime);
    XSync(app_, False);
}

X11InputProbe::~X11InputProbe() {
    XCloseDisplay(hands_);
    XCloseDisplay(app_);
}

void X11InputProbe::collect() {
    // The input was sent and synchronised first, so everything it caused is queued once this round
    // trip is back.
    XSync(hands_, False);
    XSync(app_, False);
    while (XPending(app_) > 0) {
        XEvent event;
        XNextEvent(app_, &event);
        // A press and its release count separately: one type() adds 2. The totals run from
        // construction and are not reset by reading.
        if (event.type == KeyPress || event.type == KeyRelease) ++keys_;
        if (event.type == ButtonPress || event.type == ButtonRelease) ++buttons_;
    }
}

int X11InputProbe::keyEvents() {
    collect();
    return keys_;
}

int X11InputProbe::buttonEvents() {
    collect();
    return buttons_;
}

void X11InputProbe::key(unsigned long keysym, bool down) {
    XTestFakeKeyEvent(hands_, XKeysymToKeycode(hands_, keysym), down ? True : False, 0);
    XSync(hands_, False);
}

void X11InputProbe::type(unsigned long keysym) {
    key(keysym, true);
    key(keysym, false);
}

void X11InputProbe::moveTo(int x, int y) {
    // Screen -1 means the one the pointer is on already.
    XTestFakeMotionEvent(hands_, -1, x, y, 0);
    XSync(hands_, False);
}

void X11InputProbe::button(unsigned button, bool down) {
    XTestFakeButtonEvent(hands_, button, down ? True : False, 0);
    XSync(hands_, False);
}

void X11InputProbe::click(unsigned number) {
    // The window sits at the origin, so its centre is the screen point (50, 50).
    moveTo(windowSize / 2, windowSize / 2);
    button(number, true);
    button(number, false);
}

bool X11InputProbe::otherClientCanGrab() {
    Display* other = XOpenDisplay(DisplayString(app_));
    if (!other) return false;
    const Window root = DefaultRootWindow(other);
    // Both grabs are tried even if the first fails; one held by another client makes its request
    // return AlreadyGrabbed.
    const bool keyboard =
        XGrabKeyboard(other, root, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
    const bool pointer = XGrabPointer(other, root, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None,
                                      None, CurrentTime) == GrabSuccess;
    XCloseDisplay(other);  // lets whatever it had go
    return keyboard && pointer;
}

}  // namespace velmo::testkit
