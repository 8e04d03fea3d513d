// Which Qt platform the program runs on in a session, and what the headless compositors announce to it.
#include <gtest/gtest.h>

#include "platform/linux/QtPlatformChoice.h"
#include "testkit/HeadlessSway.h"

using velmo::platform::linux_impl::qtPlatformFor;
using velmo::platform::linux_impl::SessionEnvironment;
using velmo::platform::linux_impl::WaylandCompositorOffer;
using velmo::platform::linux_impl::waylandGlobals;

// Walks a table of sessions through qtPlatformFor(). A value means the program picks that Qt
// platform; nullopt means it leaves the choice to Qt or to the user.
TEST(QtPlatformChoice, NativeWithDataControlOrWithoutXWaylandElseXWayland) {
    // The fields are the X display, the Wayland display and the session type. A missing X display
    // stands for a session without XWayland.
    const SessionEnvironment wayland{std::nullopt, "wayland-0", "wayland"};
    const SessionEnvironment withXWayland{":0", "wayland-0", "wayland"};
    const SessionEnvironment x11{":0", std::nullopt, "x11"};
    // The first flag tells whether the compositor answered, the second whether it offers data
    // control.
    const WaylandCompositorOffer dataControl{true, true}, plain{true, false}, unreachable{false, false};
    struct Row {
        const char* what;
        SessionEnvironment session;
        std::optional<std::string> requested;
        WaylandCompositorOffer compositor;
        // Whether Qt's Wayland plugin is available. Without it "wayland" is not chosen, even where
        // data control is offered.
        bool plugin;
        std::optional<std::string> platform;
    };
    const std::vector<Row> rows = {
        {"data control beside XWayland", withXWayland, std::nullopt, dataControl, true, "wayland"},
        {"no data control, XWayland there", withXWayland, std::nullopt, plain, true, "xcb"},
        {"no data control and no XWayland", wayland, std::nullopt, plain, true, "wayland"},
        {"no Wayland plugin", withXWayland, std::nullopt, dataControl, false, "xcb"},
        {"no Wayland plugin, no XWayland: Qt's own failure", wayland, std::nullopt, dataControl, false,
         std::nullopt},
        {"a compositor that does not answer", withXWayland, std::nullopt, unreachable, true, "xcb"},
        {"the user's choice stands", withXWayland, "wayland", plain, true, std::nullopt},
        {"an X11 session is Qt's", x11, std::nullopt, unreachable, true, std::nullopt},
    };
    for (const auto& row : rows)
        EXPECT_EQ(qtPlatformFor(row.session, row.requested, row.compositor, row.plugin), row.platform)
            << row.what;
}

TEST(QtPlatformChoice, SwayAnnouncesDataControlAndWestonDoesNot) {
    // Needs real compositors; where one cannot be started the test is skipped with the reason, not
    // failed.
    velmo::testkit::HeadlessSway sway;
    if (!sway.problem().empty()) GTEST_SKIP() << sway.problem();
    velmo::testkit::HeadlessWeston weston;
    if (!weston.problem().empty()) GTEST_SKIP() << weston.problem();
    const auto swayGlobals = waylandGlobals(sway.display());
    EXPECT_TRUE(swayGlobals.reachable);
    EXPECT_TRUE(swayGlobals.interfaces.contains("zwlr_data_control_manager_v1"));
    const auto westonGlobals = waylandGlobals(weston.display());
    EXPECT_TRUE(westonGlobals.reachable);
    // Shows that the list from Weston was really read, so the missing data control below is not
    // just an empty answer.
    EXPECT_TRUE(westonGlobals.interfaces.contains("wl_compositor"));
    EXPECT_FALSE(westonGlobals.interfaces.contains("zwlr_data_control_manager_v1"));
    // No compositor listens under this name, which has to come back as unreachable.
    EXPECT_FALSE(waylandGlobals(sway.display() + "-gone").reachable);
}
