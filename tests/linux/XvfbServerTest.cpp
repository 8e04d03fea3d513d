// The shared X server fixture: with a window manager asked for, an EWMH manager is up when it returns.
#include <gtest/gtest.h>

#include "testkit/XvfbServer.h"

// Xlib last: its macros clash with GoogleTest.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

TEST(XvfbServer, StartsTwoScreensWithAWindowManager) {
    velmo::testkit::XvfbServer server({.screens = {"320x240x24", "200x100x24"}, .windowManager = true});
    if (!server.problem().empty()) GTEST_SKIP() << server.problem();
    Display* display = XOpenDisplay(server.display().c_str());
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(ScreenCount(display), 2);
    EXPECT_EQ(DisplayWidth(display, 1), 200);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom name = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    ASSERT_EQ(XGetWindowProperty(display, DefaultRootWindow(display), name, 0, 1, False, XA_WINDOW, &type,
                                 &format, &count, &after, &data),
              Success);
    EXPECT_EQ(count, 1u);
    if (data) XFree(data);
    XCloseDisplay(display);
}

}  // namespace
