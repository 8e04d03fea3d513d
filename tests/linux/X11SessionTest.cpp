// The session check that every X11 facility makes before it acts.
#include "platform/linux/X11Session.h"
#include "testkit/ScopedEnvironment.h"
#include "testkit/XvfbServer.h"

#include <gtest/gtest.h>

using velmo::platform::linux_impl::isWaylandSession;
using velmo::platform::linux_impl::isX11Session;
using velmo::platform::linux_impl::SessionEnvironment;

TEST(X11Session, WaylandIsToldByEitherVariable) {
    struct Case {
        SessionEnvironment environment;
        bool wayland;
    };
    const Case cases[] = {
        {{}, false},
        {{.display = ":0", .sessionType = "x11"}, false},
        {{.display = ":0", .waylandDisplay = "wayland-0"}, true},
        {{.display = ":0", .waylandDisplay = "", .sessionType = "tty"}, false},
        {{.display = ":0", .sessionType = "wayland"}, true},
        {{.sessionType = "Wayland"}, false},  // the value is lowercase by definition
    };
    for (const auto& c : cases)
        EXPECT_EQ(isWaylandSession(c.environment), c.wayland)
            << c.environment.waylandDisplay.value_or("-") << " " << c.environment.sessionType.value_or("-");

    velmo::testkit::ScopedEnvironment wayland("WAYLAND_DISPLAY", "wayland-1");
    velmo::testkit::ScopedEnvironment type("XDG_SESSION_TYPE", std::nullopt);
    EXPECT_TRUE(isWaylandSession(SessionEnvironment::current()));
    velmo::testkit::ScopedEnvironment empty("WAYLAND_DISPLAY", "");
    EXPECT_FALSE(isWaylandSession(SessionEnvironment::current()));
}

TEST(X11Session, IsAReachableDisplayOutsideWayland) {
    velmo::testkit::XvfbServer server;
    if (!server.problem().empty()) GTEST_SKIP() << "no X server for this test: " << server.problem();
    EXPECT_TRUE(isX11Session({.display = server.display()}));
    EXPECT_TRUE(isX11Session({}, server.display()));
    EXPECT_FALSE(isX11Session({.display = server.display(), .waylandDisplay = "wayland-0"}));
    EXPECT_FALSE(isX11Session({.display = server.display(), .sessionType = "wayland"}));
    EXPECT_FALSE(isX11Session({}));
    // A stopped server's number is free for the next test's server at once; a number no test server
    // reaches stands for a display whose server is gone.
    server.kill();
    EXPECT_FALSE(isX11Session({.display = ":64999"}));
}
