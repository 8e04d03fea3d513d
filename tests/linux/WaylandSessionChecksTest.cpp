// What the X11 facilities answer about the session, on a private X server that logs every client: in a
// Wayland session that server is XWayland's, which no facility opens (a desktop starting XWayland on
// demand would start it) and whose pointer and windows are not the desktop's.
// clang-format off
#include "platform/linux/LinuxPermissions.h"
#include "platform/linux/LinuxWorkspace.h"
#include "platform/linux/QtMainLoop.h"
#include "platform/linux/QtScreens.h"
#include "platform/linux/X11PointerControl.h"
#include "platform/linux/X11Session.h"
#include "platform/linux/X11ShowDesktop.h"
#include "platform/linux/X11WindowBackend.h"
#include "QtTestApp.h"
#include "testkit/ScopedEnvironment.h"
#include "testkit/XvfbServer.h"

#include <gtest/gtest.h>
// clang-format on

using namespace velmo::platform;
using namespace velmo::platform::linux_impl;
using velmo::testkit::ScopedEnvironment;

TEST(WaylandSessionChecks, UnderWaylandTheX11FacilitiesSayTheyCannotAndOpenNoDisplay) {
    velmo::linux_tests::app();
    velmo::testkit::XvfbServer x({{"640x480x24"}, false, true});
    if (!x.problem().empty()) GTEST_SKIP() << x.problem();
    ScopedEnvironment display("DISPLAY", x.display());
    for (const bool wayland : {true, false}) {
        SCOPED_TRACE(wayland ? "Wayland session" : "X11 session");
        ScopedEnvironment waylandDisplay("WAYLAND_DISPLAY",
                                         wayland ? std::optional<std::string>("wayland-velmo-test") : std::nullopt);
        ScopedEnvironment sessionType("XDG_SESSION_TYPE", wayland ? "wayland" : "x11");
        const bool expected = !wayland;
        X11PointerControl pointer(std::make_shared<QtMainLoop>());
        EXPECT_EQ(pointer.isAvailableInSession(), expected);
        LinuxWorkspace workspace("/proc", std::make_shared<X11WindowBackend>());
        EXPECT_EQ(workspace.canArrangeWindows(), expected);
        EXPECT_EQ(X11ShowDesktop().isAvailableInSession(), expected);
        const auto loop = std::make_shared<QtMainLoop>();
        EXPECT_EQ(QtScreens(std::make_shared<NotificationCenter>(loop), loop).isSleepAvailableInSession(),
                  expected);
        LinuxPermissions permissions;
        EXPECT_EQ(permissions.isAvailableInSession(Permission::accessibility), expected);
        EXPECT_EQ(permissions.isAvailableInSession(Permission::inputMonitoring), expected);
        if (wayland) {
            EXPECT_FALSE(X11ShowDesktop().toggle());
            EXPECT_FALSE(x11DisplaysCanSleep());
            EXPECT_EQ(x.log().find("connected"), std::string::npos) << x.log();
        }
    }
    // The log does show clients: the X11 session's facilities opened the display.
    EXPECT_NE(x.log().find("connected"), std::string::npos) << x.log();
}
