// The status menu at launch on the simulated desktop, the first frame held back as a window on its
// way: the menu is built once that frame is drawn, or at once when opened before it, and shows the
// sound server's answer once it came.
#include <gtest/gtest.h>

#include "app/AppRuntime.h"
#include "platform/sim/SimHost.h"
#include "testkit/TempDir.h"

using namespace velmo;
using namespace std::chrono_literals;
using platform::sim::entryTitles;
using platform::sim::findEntry;

namespace {

struct StatusMenuSoundState : ::testing::Test {
    testkit::TempDir home;
    platform::sim::SimHost sim{home.path()};
    std::shared_ptr<AppRuntime> runtime;

    void SetUp() override {
        // Both muted, so that a menu showing the answer differs from one built before it.
        sim.audioDevices->table[1] = {"Speakers", 2, true, true};
        sim.audioDevices->table[2] = {"Microphone", 0, true, true};
        sim.audioDevices->defaultOutput = 1;
        sim.audioDevices->defaultInput = 2;
        sim.application->holdsFirstFrame = true;
        runtime = AppRuntime::make(sim.host());
        runtime->start();
    }
    std::shared_ptr<platform::sim::SimStatusItem> item() const { return sim.statusItems->item(); }
    // The two mute entries as the item's menu shows them now, without opening it.
    std::pair<bool, bool> shownMutes() const {
        const auto* sound = findEntry(item()->menu(), {"Audio", "Mute Sound"});
        const auto* microphone = findEntry(item()->menu(), {"Audio", "Mute Microphone"});
        EXPECT_TRUE(sound && microphone);
        return {sound && sound->checked, microphone && microphone->checked};
    }
};

}  // namespace

TEST_F(StatusMenuSoundState, TheMenuIsBuiltAfterTheFirstFrame) {
    ASSERT_NE(item(), nullptr);
    EXPECT_TRUE(item()->isVisible());
    EXPECT_TRUE(item()->image().has_value());
    sim.mainLoop->advance(0ms);
    EXPECT_EQ(item()->menuUpdates(), 0) << "built before the first frame";
    EXPECT_EQ(sim.audioDevices->questions, 0) << "asked before the first frame";

    sim.application->drawFirstFrame();
    sim.mainLoop->advance(0ms);
    EXPECT_EQ(entryTitles(item()->menu()), entryTitles(sim.statusItems->openMenu()));
    EXPECT_NE(findEntry(item()->menu(), {"Keluar dari Velmo"}), nullptr);
    EXPECT_GT(sim.audioDevices->questions, 0);
}

TEST_F(StatusMenuSoundState, AMenuOpenedBeforeTheFirstFrameIsCompleteAndAsksNoSoundServer) {
    ASSERT_NE(item(), nullptr);
    const auto opened = sim.statusItems->openMenu();
    EXPECT_NE(findEntry(opened, {"Audio", "Mute Sound"}), nullptr);
    EXPECT_NE(findEntry(opened, {"Keluar dari Velmo"}), nullptr);
    EXPECT_EQ(sim.audioDevices->questions, 0);

    // The sound server's answer still reaches it.
    const int updates = item()->menuUpdates();
    sim.application->drawFirstFrame();
    sim.mainLoop->advance(0ms);
    EXPECT_GT(item()->menuUpdates(), updates);
    EXPECT_EQ(shownMutes(), std::pair(true, true));
}

TEST_F(StatusMenuSoundState, TheMenuShowsTheSoundStateOnceKnown) {
    ASSERT_NE(item(), nullptr);
    sim.application->drawFirstFrame();
    sim.mainLoop->advance(0ms);
    EXPECT_EQ(shownMutes(), std::pair(true, true));
    EXPECT_TRUE(runtime->utilities()->soundMuted.get());

    // Later openings read it afresh.
    sim.audioDevices->table[1].muted = false;
    const auto opened = sim.statusItems->openMenu();
    const auto* sound = findEntry(opened, {"Audio", "Mute Sound"});
    ASSERT_NE(sound, nullptr);
    EXPECT_FALSE(sound->checked);
}
