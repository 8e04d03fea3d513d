// The input blocker on the simulated session: what it swallows, how its tap is made, the exit gesture
// and a tap that the system disables.
#include <gtest/gtest.h>

#include <bit>

#include "platform/sim/SimHost.h"
#include "tweaks/cleaning_mode/InputBlocker.h"

using namespace std::chrono_literals;
using namespace velmo;
using platform::EventTapLocation;
using platform::EventType;
using platform::InputEvent;
using platform::LogLevel;
using platform::Permission;

namespace {

// Drives the blocker through the simulated event taps: input() hands an event to whatever taps
// exist and gives back nothing when it was swallowed. Both permissions are granted beforehand,
// since start() throws without them. The two callbacks count into the fixture and arrive through
// the main loop, so a test must run the loop until idle before it reads a count. The simulated
// host is declared before the blocker, which is built from it.
struct Blocker : ::testing::Test {
    platform::sim::SimHost sim;
    std::shared_ptr<InputBlocker> blocker = InputBlocker::make(sim.host());
    int exitGestures = 0;
    int tapFailures = 0;

    void SetUp() override {
        sim.permissions->setGranted(Permission::accessibility, true);
        sim.permissions->setGranted(Permission::inputMonitoring, true);
        blocker->onExitGesture = [this] { ++exitGestures; };
        blocker->onTapFailure = [this] { ++tapFailures; };
    }
    static InputEvent event(EventType type) {
        InputEvent e;
        e.type = type;
        return e;
    }
    // Sends one flagsChanged event, with the command flag set for a press and no flags for a
    // release. The time is given by hand so that the gaps between presses are exact. An empty
    // result means the blocker swallowed the event.
    std::optional<InputEvent> commandChange(std::int64_t key, bool down, std::chrono::nanoseconds at) {
        InputEvent e = event(EventType::flagsChanged);
        e.keyCode = key;
        e.flags = down ? platform::EventFlag::command : 0;
        e.timestamp = static_cast<std::uint64_t>(at.count());
        return sim.eventTaps->input(e);
    }
    // Turns the outcome of start() into text, so that an unexpected success shows up as a mismatch
    // with the expected message.
    std::string startError() {
        try {
            blocker->start();
        } catch (const InputBlockerError& error) {
            return error.message();
        }
        return "started";
    }
};

}  // namespace

TEST_F(Blocker, SwallowsTheSeventeenInputTypesExceptThePowerKeyAndLetsEverythingElseThrough) {
    blocker->start();
    for (const auto type : InputBlocker::blockedEventTypes)
        EXPECT_FALSE(sim.eventTaps->input(event(type))) << static_cast<int>(type);
    EXPECT_EQ(InputBlocker::blockedEventTypes.size(), 17u);

    // For systemDefined the type alone does not decide: subtype 1 passes, while subtype 8 is
    // swallowed like the rest.
    InputEvent power = event(EventType::systemDefined);
    power.subtype = 1;
    EXPECT_TRUE(sim.eventTaps->input(power));
    InputEvent volume = event(EventType::systemDefined);
    volume.subtype = 8;  // media keys
    volume.data1 = (0 << 16) | (0xA << 8);
    EXPECT_FALSE(sim.eventTaps->input(volume));

    // Trackpad gestures (pinch, rotate, swipe) are not among the blocked types.
    for (const auto gesture : {29u, 30u, 31u})
        EXPECT_TRUE(sim.eventTaps->input(event(static_cast<EventType>(gesture)))) << gesture;

    blocker->stop();
    EXPECT_TRUE(sim.eventTaps->input(event(EventType::keyDown)));
}

TEST_F(Blocker, InstallsOneFilteringHeadTapAtTheSessionElseTheAnnotatedSession) {
    sim.eventTaps->refuseTaps(EventTapLocation::session);
    blocker->start();
    blocker->start();  // a running blocker keeps its tap
    const auto taps = sim.eventTaps->taps();
    ASSERT_EQ(taps.size(), 1u);
    EXPECT_EQ(taps[0].location, EventTapLocation::annotatedSession);
    EXPECT_EQ(taps[0].placement, platform::EventTapPlacement::headInsert);
    EXPECT_EQ(taps[0].options, platform::EventTapOptions::defaultTap);
    EXPECT_EQ(taps[0].mask, InputBlocker::blockedEventMask());
    // A type listed twice would share its bit, so seventeen bits for seventeen entries means they
    // are all different.
    EXPECT_EQ(std::popcount(taps[0].mask), 17);
    EXPECT_TRUE(blocker->isBlocking());
    // Three lines for two calls: the second start() logs nothing.
    EXPECT_EQ(sim.log->messages("InputBlocker"),
              (std::vector<std::string>{"Failed to create session event tap",
                                        "Created annotated session event tap", "Input blocker started"}));
    // The list above holds texts without levels, so the level of the failure is checked apart.
    EXPECT_TRUE(sim.log->contains("InputBlocker", LogLevel::error, "Failed to create session event tap"));
}

TEST_F(Blocker, StartFailuresCarryTheirMessagesAndLeaveNoTap) {
    struct Case {
        std::function<void(platform::sim::SimHost&)> arrange;
        std::string message;
        std::optional<std::string> log;
    };
    const std::vector<Case> cases = {
        {[](auto& s) {
             // Both are missing here and the Accessibility message is expected, so that permission
             // has to be checked first.
             s.permissions->setGranted(Permission::accessibility, false);
             s.permissions->setGranted(Permission::inputMonitoring, false);
         },
         "Izin Accessibility belum aktif. Di Linux izin ini cuma ada di sesi X11: login lewat sesi X11, lalu "
         "buka ulang Velmo.",
         "Activation stopped: Accessibility is unavailable"},
        {[](auto& s) { s.permissions->setGranted(Permission::inputMonitoring, false); },
         "Izin Input Monitoring belum aktif. Di Linux izin ini cuma ada di sesi X11: login lewat sesi X11, "
         "lalu buka ulang Velmo.",
         "Activation stopped: Input Monitoring is unavailable"},
        {[](auto& s) {
             s.eventTaps->refuseTaps(EventTapLocation::session);
             s.eventTaps->refuseTaps(EventTapLocation::annotatedSession);
         },
         "Desktop masih nolak akses input. Tutup semua Velmo, buka satu aja, lalu coba lagi.", std::nullopt},
        {[](auto& s) { s.eventTaps->refuseRunLoopSources(); }, "Velmo belum bisa mulai mantau input.",
         std::nullopt},
    };
    for (const auto& c : cases) {
        // The cases share one host and one blocker, so each begins with every refusal lifted and
        // an empty log; otherwise a refusal or a message left by an earlier case could satisfy a
        // later one.
        sim.permissions->setGranted(Permission::accessibility, true);
        sim.permissions->setGranted(Permission::inputMonitoring, true);
        sim.eventTaps->refuseTaps(EventTapLocation::session, false);
        sim.eventTaps->refuseTaps(EventTapLocation::annotatedSession, false);
        sim.eventTaps->refuseRunLoopSources(false);
        sim.log->clear();
        c.arrange(sim);
        EXPECT_EQ(startError(), c.message);
        EXPECT_TRUE(sim.eventTaps->taps().empty()) << c.message;  // a tap without a source is invalidated
        EXPECT_FALSE(blocker->isBlocking());
        if (c.log) {
            EXPECT_TRUE(sim.log->contains("InputBlocker", LogLevel::error, *c.log));
        }
    }
}

TEST_F(Blocker, SixCommandPressesPostTheExitGestureAndEveryFlagChangeIsSwallowed) {
    blocker->start();
    std::chrono::nanoseconds at = 100s;
    // Presses fall at 100, 101 … 105 s, alternating between two key codes, and each is released
    // 100 ms later. A gap of exactly 1 s still counts, and both keys add to the same count.
    for (int i = 0; i < 6; ++i) {
        EXPECT_FALSE(commandChange(i % 2 ? 54 : 55, true, at));
        EXPECT_FALSE(commandChange(i % 2 ? 54 : 55, false, at + 100ms));
        at += 1s;  // exactly the longest gap
    }
    EXPECT_EQ(exitGestures, 0);  // told on the main loop, never from inside the tap
    sim.mainLoop->runUntilIdle();
    EXPECT_EQ(exitGestures, 1);

    // A restart forgets the presses seen before.
    for (int i = 0; i < 3; ++i) {
        // The clock goes on from 106 s, so these presses come at 106.1, 106.3 and 106.5 s and the
        // count reads 3, with nothing left of the first six.
        commandChange(55, true, at += 100ms);
        commandChange(55, false, at += 100ms);
    }
    EXPECT_EQ(blocker->commandDetector().pressCount, 3);
    blocker->stop();
    blocker->start();
    EXPECT_EQ(blocker->commandDetector().pressCount, 0);
}

TEST_F(Blocker, ADisabledTapIsNotRevivedTheBlockerStopsAndReportsIt) {
    blocker->start();
    const auto tap = sim.eventTaps->taps().at(0).ref;
    sim.eventTaps->disableBySystem(tap, EventType::tapDisabledByUserInput);
    // The tap is gone as soon as the notice has been handled; just the report to onTapFailure
    // waits for the main loop.
    EXPECT_TRUE(sim.eventTaps->taps().empty());
    EXPECT_FALSE(blocker->isBlocking());
    EXPECT_TRUE(sim.log->contains("InputBlocker", LogLevel::error,
                                  "Event tap was disabled by macOS; exiting Cleaning Mode"));
    EXPECT_EQ(tapFailures, 0);
    sim.mainLoop->runUntilIdle();
    EXPECT_EQ(tapFailures, 1);
    EXPECT_TRUE(sim.eventTaps->input(event(EventType::keyDown)));

    // A notice still on its way to a blocker that is gone reaches nobody.
    blocker->start();
    sim.eventTaps->disableBySystem(sim.eventTaps->taps().at(0).ref);
    // Dropped between the notice and the loop run, in that order: running the loop first would
    // deliver the report and raise the count to 2.
    blocker.reset();
    sim.mainLoop->runUntilIdle();
    EXPECT_EQ(tapFailures, 1);
}
