/*
 * Puts LinuxPermissions through a table of environments and expects one answer for both
 * permissions, whether it is read or requested. A virtual X server supplies the display that
 * answers; if it cannot start, the test is skipped.
 */
#include <gtest/gtest.h>

#include "platform/linux/LinuxPermissions.h"
#include "testkit/ScopedEnvironment.h"
#include "testkit/XvfbServer.h"

using velmo::platform::Permission;
using velmo::platform::linux_impl::LinuxPermissions;
using velmo::testkit::ScopedEnvironment;

// Granted exactly in an X11 session: a display answers and nothing names a Wayland session.
TEST(LinuxPermissions, GrantedOnlyInAnX11Session) {
    velmo::testkit::XvfbServer server;
    if (!server.problem().empty()) GTEST_SKIP() << "no X server for this test: " << server.problem();
    struct Case {
        const char* what;
        // An empty optional stands for a variable that is absent.
        std::optional<std::string> display, waylandDisplay, sessionType;
        bool granted;
    };
    for (const Case& c : {
             Case{"X11 session", server.display(), std::nullopt, "x11", true},
             Case{"no session type", server.display(), std::nullopt, std::nullopt, true},
             Case{"no display", std::nullopt, std::nullopt, "x11", false},
             Case{"display that does not answer", ":65000", std::nullopt, "x11", false},
             Case{"Wayland session type", server.display(), std::nullopt, "wayland", false},
             Case{"Wayland display", server.display(), "wayland-0", std::nullopt, false},
         }) {
        // Each row sets all three variables, so the desktop that runs the test has no say in the
        // result. They are set before the permissions object is built and outlive it, as locals
        // are destroyed in reverse order.
        ScopedEnvironment display("DISPLAY", c.display);
        ScopedEnvironment wayland("WAYLAND_DISPLAY", c.waylandDisplay);
        ScopedEnvironment type("XDG_SESSION_TYPE", c.sessionType);
        LinuxPermissions permissions;
        for (auto p : {Permission::accessibility, Permission::inputMonitoring}) {
            EXPECT_EQ(permissions.isGranted(p), c.granted) << c.what;
            EXPECT_EQ(permissions.request(p), c.granted) << c.what;  // asking changes nothing
            EXPECT_EQ(permissions.isGranted(p), c.granted) << c.what;
        }
    }
}
