// The pointer on a real X server: a private Xvfb, the user's mouse synthesised through XTest, the
// pointer's place read back with xdotool. Whether the cursor is hidden cannot be seen on Xvfb (it draws
// no cursor and offers no query for it).
// clang-format off
#include "platform/linux/QtMainLoop.h"
#include "platform/linux/X11PointerControl.h"
#include "QtTestApp.h"
#include "testkit/ProgramOutput.h"
#include "testkit/XvfbServer.h"

#include <gtest/gtest.h>
#include <unistd.h>

// Xlib last: its macros (None, Bool, Status…) clash with Qt and GoogleTest.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
// clang-format on

using velmo::linux_tests::app;
using velmo::linux_tests::spinUntil;
using velmo::platform::linux_impl::QtMainLoop;
using velmo::platform::linux_impl::X11PointerControl;
using velmo::testkit::runProgram;
using velmo::testkit::XvfbServer;

namespace {

// The tests of this fixture share one X server, while each gets its own loop and its own mouse
// connection. The two plain tests further down stay outside it: one stops its server, which would
// take it from the others, and one needs none.
struct X11PointerControlTest : ::testing::Test {
    static inline XvfbServer* server = nullptr;
    static void SetUpTestSuite() { server = new XvfbServer(); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }

    std::shared_ptr<QtMainLoop> loop;
    // The user's mouse.
    Display* mouse = nullptr;

    void SetUp() override {
        // The skip leaves before the loop and the connection exist; GoogleTest then passes over
        // the test body but still runs TearDown.
        if (!server->problem().empty()) GTEST_SKIP() << "no X server for this test: " << server->problem();
        app();
        loop = std::make_shared<QtMainLoop>();
        mouse = XOpenDisplay(server->display().c_str());
        ASSERT_NE(mouse, nullptr);
    }
    void TearDown() override {
        // Null after a skip or a failed open, and XCloseDisplay must not be given null.
        if (mouse) XCloseDisplay(mouse);
    }

    void move(int x, int y) {
        // Screen -1 means the screen the pointer is on, and the last 0 asks for no delay. Xlib
        // buffers requests, so without the flush the motion could stay on the client's side.
        XTestFakeMotionEvent(mouse, -1, x, y, 0);
        XFlush(mouse);
    }
    void drag(int x, int y) {
        // The button is held while the pointer moves: move() flushes the press together with the
        // motion, and the release needs the flush at the end.
        XTestFakeButtonEvent(mouse, 1, True, 0);
        move(x, y);
        XTestFakeButtonEvent(mouse, 1, False, 0);
        XFlush(mouse);
    }
};

TEST_F(X11PointerControlTest, ReportsMovesAndDragsUntilTheMonitorIsRemoved) {
    X11PointerControl pointer(loop, server->display());
    ASSERT_TRUE(pointer.isAvailable());
    int moves = 0;
    const auto token = pointer.addMotionMonitor([&] { ++moves; });
    move(10, 10);
    ASSERT_TRUE(spinUntil([&] { return moves >= 1; }));
    // The drag has to raise the count beyond this value, so the earlier move cannot pass for it.
    const int afterMove = moves;
    drag(200, 100);
    ASSERT_TRUE(spinUntil([&] { return moves > afterMove; }));

    pointer.removeMotionMonitor(token);
    const int removed = moves;
    move(300, 300);
    // Waits until the server has processed the motion, so that the wait below starts after the
    // pointer has moved.
    XSync(mouse, False);
    // The condition is never true, so this runs the event loop for the full time and a late
    // callback would still be counted.
    spinUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(moves, removed);
}

TEST_F(X11PointerControlTest, WarpsToAPointOfTheScreensPlane) {
    if (::access("/usr/bin/xdotool", X_OK) != 0)
        GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
    X11PointerControl pointer(loop, server->display());
    // The plane's y grows upwards from the bottom of the 640 × 480 screen.
    pointer.warpPointer({100, 380});
    // xdotool counts y from the top: 480 - 380 = 100, so both coordinates read 100.
    const auto location =
        runProgram({"/usr/bin/xdotool", "getmouselocation", "--shell"}, {{"DISPLAY", server->display()}});
    ASSERT_EQ(location.status, 0) << location.output;
    // The newline ends the number, so X=1000 would not match.
    EXPECT_NE(location.output.find("X=100\n"), std::string::npos) << location.output;
    EXPECT_NE(location.output.find("Y=100\n"), std::string::npos) << location.output;
}

TEST(X11PointerControl, ALostServerEndsTheControlNotTheProcess) {
    app();
    auto server = std::make_unique<XvfbServer>();
    if (!server->problem().empty()) GTEST_SKIP() << "no X server for this test: " << server->problem();
    X11PointerControl pointer(std::make_shared<QtMainLoop>(), server->display());
    int moves = 0;
    pointer.addMotionMonitor([&] { ++moves; });
    ASSERT_TRUE(pointer.isAvailable());
    server.reset();
    // The loss has to be noticed while the event loop runs, with no call made on the pointer but
    // the query.
    ASSERT_TRUE(spinUntil([&] { return !pointer.isAvailable(); }));
    // Xlib's default handler for a broken connection exits the process, so getting past these
    // calls is itself part of the check.
    pointer.hidePointer();
    pointer.warpPointer({1, 1});
    pointer.showPointer();
    EXPECT_EQ(moves, 0);
}

TEST(X11PointerControl, WithoutADisplayNothingHappens) {
    app();
    X11PointerControl pointer(std::make_shared<QtMainLoop>(), "/nonexistent/display:0");
    EXPECT_FALSE(pointer.isAvailable());
    int moves = 0;
    // The token handed out without a display must still be accepted by the removal below.
    const auto token = pointer.addMotionMonitor([&] { ++moves; });
    pointer.hidePointer();
    pointer.showPointer();
    pointer.warpPointer({1, 1});
    pointer.removeMotionMonitor(token);
    EXPECT_EQ(moves, 0);
}

}  // namespace
