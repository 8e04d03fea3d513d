// The display list, screens and display links through Qt, on the offscreen platform's one screen.
#include <gtest/gtest.h>

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include "QtTestApp.h"
#include "platform/linux/QtMainLoop.h"
#include "platform/linux/QtScreens.h"

using velmo::linux_tests::guiApp;
using velmo::linux_tests::spinUntil;
using namespace velmo::platform;
using velmo::platform::linux_impl::QtMainLoop;
using velmo::platform::linux_impl::QtScreens;

namespace {

// The notification centre and the screens share one main loop. A skip in SetUp leaves the pointers
// null, which is harmless because the test body then does not run.
struct QtScreenList : ::testing::Test {
    void SetUp() override {
        if (!guiApp()) GTEST_SKIP() << "a non-graphical Qt application exists already in this process";
        mainLoop = std::make_shared<QtMainLoop>();
        notifications = std::make_shared<NotificationCenter>(mainLoop);
        screens = std::make_unique<QtScreens>(notifications, mainLoop);
    }
    std::shared_ptr<QtMainLoop> mainLoop;
    std::shared_ptr<NotificationCenter> notifications;
    std::unique_ptr<QtScreens> screens;
};

}  // namespace

TEST(QtScreensConnector, LaptopPanelsAreBuiltInAndPluggedMonitorsAreNot) {
    // The number may follow with or without a dash, or be missing altogether, as in "DSI".
    for (const auto* name : {"eDP-1", "eDP1", "eDP-2", "LVDS-1", "LVDS1", "DSI-1", "DPI-1", "DSI"})
        EXPECT_TRUE(QtScreens::isBuiltinConnector(name)) << name;
    // "eDPx" shows that a known prefix is not enough by itself, and "DP-1" that the leading e
    // matters.
    for (const auto* name :
         {"HDMI-A-1", "DP-1", "DP1", "VGA-1", "DVI-D-1", "eDPx", "Virtual-1", "", "offscreen"})
        EXPECT_FALSE(QtScreens::isBuiltinConnector(name)) << name;
}

TEST_F(QtScreenList, ListsEveryScreenInTheProgramsCoordinatesWithThePrimaryAtTheOrigin) {
    const auto list = screens->screens();
    ASSERT_EQ(list.size(), static_cast<std::size_t>(QGuiApplication::screens().size()));
    ASSERT_FALSE(list.empty());
    const QScreen* primary = QGuiApplication::primaryScreen();
    const Screen& first = list.front();
    // Only the size comes from Qt; the origin must be 0, 0 wherever the desktop places the primary
    // screen.
    EXPECT_EQ(first.frame,
              (Rect{0, 0, double(primary->geometry().width()), double(primary->geometry().height())}));
    EXPECT_GE(first.visibleFrame.x, first.frame.x);
    EXPECT_GE(first.visibleFrame.y, first.frame.y);
    EXPECT_LE(first.visibleFrame.width, first.frame.width);
    EXPECT_LE(first.visibleFrame.height, first.frame.height);
    EXPECT_GE(first.refreshRate, 1);
    EXPECT_EQ(screens->mainScreen(), first);

    EXPECT_EQ(screens->activeDisplayCount(), list.size());
    const auto all = screens->activeDisplays(100);
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), list.size());
    EXPECT_EQ(all->front(), first.display);
    // A limit of zero gives an empty list, not nullopt, which is kept for a display list that
    // cannot be read.
    EXPECT_EQ(screens->activeDisplays(0), std::vector<DisplayId>{});
    EXPECT_EQ(screens->isBuiltin(first.display),
              QtScreens::isBuiltinConnector(primary->name().toStdString()));
    // Adding 1000 makes an id that belongs to none of the listed screens.
    EXPECT_FALSE(screens->isBuiltin(first.display + 1000));

    // Back to Qt's screens and desktop coordinates, for the program's own windows.
    for (const Screen& screen : list) {
        const QScreen* qt = screens->screenOf(screen.display);
        ASSERT_NE(qt, nullptr);
        EXPECT_EQ(screens->toDesktop(screen.frame), qt->geometry());
        EXPECT_EQ(screens->toDesktop(screen.visibleFrame), qt->availableGeometry());
    }
    EXPECT_EQ(screens->screenOf(first.display), primary);
    EXPECT_EQ(screens->screenOf(first.display + 1000), nullptr);
    const int height = primary->geometry().height();
    // Desktop y runs down from the top, so the top edge is height - 20 - 40.4. On a screen 600
    // high that is 539.6, rounded to 540, and the height 40.4 becomes 40.
    EXPECT_EQ(screens->toDesktop(Rect{10, 20, 30, 40.4}), QRect(10, height - 60, 30, 40));
}

TEST_F(QtScreenList, ThePointerIsMeasuredUpwardsFromTheLowerEdgeOfThePrimaryScreen) {
    const int height = QGuiApplication::primaryScreen()->geometry().height();
    QCursor::setPos(30, 40);
    if (QCursor::pos() != QPoint(30, 40)) GTEST_SKIP() << "this platform does not move the pointer";
    // Qt's y of 40 counts from the top: on a screen 600 high the pointer is at 560.
    EXPECT_EQ(screens->pointerLocation(), (Point{30, double(height - 40)}));
    // The top row of pixels is inside the screen, the row below the lower edge is not.
    const Rect frame = screens->screens().front().frame;
    // Row 0 maps to y == height, exactly the frame's upper edge, so that edge has to count as
    // inside; the last row maps to 1.
    QCursor::setPos(30, 0);
    EXPECT_TRUE(frame.containsPointer(screens->pointerLocation()));
    QCursor::setPos(30, height - 1);
    EXPECT_TRUE(frame.containsPointer(screens->pointerLocation()));
}

TEST_F(QtScreenList, ADisplayLinkDeliversFramesAtTheRefreshRateOnTheMonotonicClockUntilInvalidated) {
    const Screen primary = screens->screens().front();
    std::vector<DisplayLinkFrame> frames;
    // Declared apart from its creation because the callback captures it by reference and releases
    // it.
    std::shared_ptr<DisplayLink> link;
    link = screens->makeDisplayLink(primary.display, [&](const DisplayLinkFrame& frame) {
        frames.push_back(frame);
        // Dropped from inside its own frame, as a glide that settles does.
        if (frames.size() == 3) {
            // The reset gives up the test's own reference while the callback is still running, so
            // delivery must not depend on that reference until the callback returns.
            link->invalidate();
            link.reset();
        }
    });
    ASSERT_NE(link, nullptr);
    EXPECT_TRUE(link->isValid());
    ASSERT_TRUE(spinUntil([&] { return frames.size() >= 3; }));

    // A second link runs on; the first one stays silent meanwhile.
    int later = 0;
    // Three frames on this link prove that time has passed in which the first one, had it survived
    // invalidate, would have added to its three.
    auto second = screens->makeDisplayLink(primary.display, [&](const DisplayLinkFrame&) { ++later; });
    ASSERT_TRUE(spinUntil([&] { return later >= 3; }));
    second->invalidate();
    EXPECT_FALSE(second->isValid());
    ASSERT_EQ(frames.size(), 3u);

    // Read after the last frame and on the same clock, in seconds, so no frame's timestamp may be
    // greater.
    const double uptime = std::chrono::duration<double>(mainLoop->continuousNow().time_since_epoch()).count();
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // A frame is aimed one refresh period ahead: at 60 Hz about 0.0167 s after its timestamp.
        EXPECT_NEAR(frames[i].targetTimestamp - frames[i].timestamp, 1 / primary.refreshRate, 1e-9);
        EXPECT_LE(frames[i].timestamp, uptime);
        if (i > 0) {
            EXPECT_GT(frames[i].timestamp, frames[i - 1].timestamp);
        }
    }
    EXPECT_EQ(screens->makeDisplayLink(primary.display + 1000, [](const DisplayLinkFrame&) {}), nullptr);
}

TEST(QtScreensWithoutGraphics, ThereAreNoScreensAndTheDisplayListCannotBeRead) {
    // Qt allows one application object per process, so this has to be asked before app() is
    // called; with a graphical one present there would be screens.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        GTEST_SKIP() << "a graphical Qt application exists already in this process";
    velmo::linux_tests::app();
    auto mainLoop = std::make_shared<QtMainLoop>();
    QtScreens screens(std::make_shared<NotificationCenter>(mainLoop), mainLoop);
    EXPECT_TRUE(screens.screens().empty());
    EXPECT_EQ(screens.mainScreen(), std::nullopt);
    // Nullopt tells a list that cannot be read from one with no displays in it; screens() has no
    // such distinction and is just empty.
    EXPECT_EQ(screens.activeDisplayCount(), std::nullopt);
    EXPECT_EQ(screens.activeDisplays(4), std::nullopt);
    EXPECT_EQ(screens.makeDisplayLink(1, [](const DisplayLinkFrame&) {}), nullptr);
    EXPECT_EQ(screens.screenOf(1), nullptr);
}
