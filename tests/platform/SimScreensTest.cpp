// The simulated screens, display list and process look-up that the tweak tests drive.
#include <gtest/gtest.h>

#include "platform/sim/SimHost.h"

using namespace std::chrono_literals;
using namespace velmo::platform;

// Frames come from stepFrame alone, so a link that has just been made has delivered nothing yet.
TEST(SimScreens, LinksDeliverFramesOnlyWhenStepped) {
    sim::SimHost sim;
    std::vector<DisplayLinkFrame> frames;
    auto link =
        sim.screens->makeDisplayLink(1, [&](const DisplayLinkFrame& frame) { frames.push_back(frame); });
    ASSERT_NE(link, nullptr);
    EXPECT_TRUE(frames.empty());
    sim.screens->stepFrame();
    sim.screens->stepFrame();
    sim.screens->stepFrame(250ms);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].timestamp, sim::SimScreens::kFirstFrameSeconds);
    // The target is one frame of 1/60 s after the timestamp, which starts at 1000 s.
    EXPECT_DOUBLE_EQ(frames[0].targetTimestamp, 1000 + 1.0 / 60);
    EXPECT_DOUBLE_EQ(frames[1].timestamp, 1000 + 1.0 / 60);
    // The argument of stepFrame is the gap since the frame before: 1000 + 1/60 for the second
    // frame, plus 0.25 for this one.
    EXPECT_DOUBLE_EQ(frames[2].timestamp, 1000.25 + 1.0 / 60);

    link->invalidate();
    sim.screens->stepFrame();
    EXPECT_EQ(frames.size(), 3u);
    EXPECT_EQ(sim.screens->validLinkCount(), 0u);
    // Display 2 is not among the simulated screens, so there is no link to return.
    EXPECT_EQ(sim.screens->makeDisplayLink(2, [](const DisplayLinkFrame&) {}), nullptr);
}

TEST(SimScreens, ALinkDroppedOrMadeDuringAFrameIsSafeAndNewLinksWaitForTheNextStep) {
    sim::SimHost sim;
    int firstFrames = 0, secondFrames = 0;
    std::shared_ptr<DisplayLink> second;
    std::shared_ptr<DisplayLink> first = sim.screens->makeDisplayLink(1, [&](const DisplayLinkFrame&) {
        ++firstFrames;
        // The callback ends its own link and gives up the owner's pointer, then goes on using its
        // captures. The step therefore has to keep the running callback alive until it returns.
        first->invalidate();
        first.reset();  // the owner lets go inside the frame
        second = sim.screens->makeDisplayLink(1, [&](const DisplayLinkFrame&) { ++secondFrames; });
    });
    sim.screens->stepFrame();
    EXPECT_EQ(firstFrames, 1);
    // The link made inside the frame is not called in that frame; the next step reaches it and no
    // longer the first one.
    EXPECT_EQ(secondFrames, 0);
    sim.screens->stepFrame();
    EXPECT_EQ(firstFrames, 1);
    EXPECT_EQ(secondFrames, 1);
}

TEST(SimScreens, ChangingTheScreensTellsTheNotificationCentre) {
    sim::SimHost sim;
    int heard = 0;
    sim.notifications->addObserver(std::string(kScreenParametersDidChangeNotification),
                                   [&](const Notification&) { ++heard; });
    const Screen external{7, {0, 0, 2560, 1440}, {0, 0, 2560, 1415}, 144};
    sim.screens->setScreens({external});
    // Heard without running any loop, so observers are called before setScreens returns.
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(sim.screens->mainScreen(), external);
    sim.screens->setScreens({});
    // An empty screen list is allowed: there is then no main screen, and the change is still
    // announced.
    EXPECT_EQ(sim.screens->mainScreen(), std::nullopt);
    EXPECT_EQ(heard, 2);
}

TEST(SimRunningApplicationLookup, FindsTheWorkspacesRunningApplications) {
    sim::SimHost sim;
    sim.workspace->setRunningApplications({{"com.example.A", "A", 11}});
    EXPECT_EQ(sim.runningApplicationLookup->runningApplication(11)->bundleIdentifier, "com.example.A");
    EXPECT_EQ(sim.runningApplicationLookup->runningApplication(12), std::nullopt);
    // Look-ups are counted whether they find a process or not: one hit for 11 and one miss for 12.
    EXPECT_EQ(sim.runningApplicationLookup->lookups(), 2);
}
