// Smooth Scrolling and Reverse Scroll on the simulated session: wheel events pass the shared tap, the
// glide runs on display-link frames that the test steps, and its steps come back through the tap.
#include <gtest/gtest.h>

#include <cmath>

#include "core/PermissionManager.h"
#include "platform/sim/SimHost.h"
#include "tweaks/scroll_enhancements/ScrollEnhancementFeature.h"
#include "tweaks/scroll_enhancements/ScrollEnhancementService.h"

using namespace std::chrono_literals;
using namespace velmo;
using platform::EventTapLocation;
using platform::EventType;
using platform::InputEvent;
using platform::Permission;
using Kind = ScrollEnhancementKind;

namespace {

// Runs two services, one for each kind, on one shared coordinator over a simulated session. With
// smoothing on, a wheel notch given to input() is normally dropped and its distance becomes
// pending; each stepFrame() then takes part of it and may post a step, which carries the marker
// and passes the tap again. The marker keeps such a step from being taken for a new notch. The
// tests read the pending distance, the posted steps and the list of display links. A glide needs
// the tap, so a service must be activated before events are sent.
constexpr std::int64_t kMarker = ScrollEnhancementCoordinator::syntheticEventMarker;

// One notch of a plain mouse wheel.
InputEvent notch(std::int64_t verticalPoint, std::int64_t verticalLine = 1) {
    InputEvent event;
    event.type = EventType::scrollWheel;
    event.lineDeltaAxis1 = verticalLine;
    event.pointDeltaAxis1 = verticalPoint;
    event.fixedPtDeltaAxis1 = static_cast<double>(verticalLine);
    // The same window on every notch, so that successive notches continue one glide instead of
    // starting afresh.
    event.windowUnderMousePointerThatCanHandleThisEvent = 77;
    event.sourceUnixProcessID = 0;
    return event;
}

// Two fingers on a trackpad, sent by the process given.
InputEvent trackpad(std::int64_t processIdentifier = 0) {
    InputEvent event;
    event.type = EventType::scrollWheel;
    event.pointDeltaAxis1 = 30;
    event.fixedPtDeltaAxis1 = 3.5;
    event.lineDeltaAxis1 = 3;
    event.scrollPhase = 2;
    event.isContinuous = 1;
    event.sourceUnixProcessID = processIdentifier;
    return event;
}

InputEvent ofType(EventType type) {
    InputEvent event;
    event.type = type;
    return event;
}

// The services are declared after the coordinator they share. Neither is switched on by SetUp(),
// which just grants the permissions, so each test picks its tweaks.
struct Scroll : ::testing::Test {
    platform::sim::SimHost sim;
    std::shared_ptr<ScrollEnhancementCoordinator> coordinator =
        ScrollEnhancementCoordinator::make(sim.host());
    ScrollEnhancementService smooth{Kind::smoothScrolling, coordinator};
    ScrollEnhancementService reverse{Kind::reverseScroll, coordinator};

    void SetUp() override {
        sim.permissions->setGranted(Permission::accessibility, true);
        sim.permissions->setGranted(Permission::inputMonitoring, true);
    }
    // The vertical point deltas of the glide's steps posted so far.
    std::vector<std::int64_t> postedPixels() const {
        std::vector<std::int64_t> pixels;
        for (const auto& [location, event] : sim.eventTaps->posted()) pixels.push_back(event.pointDeltaAxis1);
        return pixels;
    }
    // Steps frames until the glide ends (at most 100).
    int glideToTheEnd() {
        int frames = 0;
        // The limit keeps a glide that never settles from hanging the test.
        while (coordinator->isAnimating() && frames < 100) {
            sim.screens->stepFrame();
            ++frames;
        }
        return frames;
    }
};

}  // namespace

TEST_F(Scroll, BothTweaksShareOneTailTapOnTheAnnotatedSessionThatGoesWithTheLastOne) {
    smooth.activate();
    reverse.activate();
    ASSERT_EQ(sim.eventTaps->taps().size(), 1u);
    const auto tap = sim.eventTaps->taps()[0];
    EXPECT_EQ(tap.location, EventTapLocation::annotatedSession);
    EXPECT_EQ(tap.placement, platform::EventTapPlacement::tailAppend);
    EXPECT_EQ(tap.options, platform::EventTapOptions::defaultTap);
    // One bit for each event type the tap hears: the wheel, and the clicks and the modifier change
    // that end a glide.
    EXPECT_EQ(tap.mask, (1u << 22) | (1u << 1) | (1u << 3) | (1u << 25) | (1u << 12));
    EXPECT_TRUE(tap.enabled && tap.sourceOnMainRunLoop);
    EXPECT_EQ(coordinator->postingLocation(), EventTapLocation::annotatedSession);
    EXPECT_TRUE(smooth.isActive() && reverse.isActive());

    smooth.deactivate();
    EXPECT_FALSE(smooth.isActive());
    EXPECT_TRUE(reverse.isActive());
    EXPECT_EQ(sim.eventTaps->taps().size(), 1u);
    reverse.cleanup();
    EXPECT_TRUE(sim.eventTaps->taps().empty());
    EXPECT_FALSE(reverse.isActive());
    reverse.cleanup();  // harmless
    // Three lines for disabling against two for enabling: the repeated cleanup() logs again
    // although nothing was on.
    EXPECT_EQ(sim.log->messages("ScrollEnhancements"),
              (std::vector<std::string>{"Scroll enhancement enabled", "Scroll enhancement enabled",
                                        "Scroll enhancement disabled", "Scroll enhancement disabled",
                                        "Scroll enhancement disabled"}));
}

TEST_F(Scroll, FallsBackToTheSessionTapAndPostsItsStepsThere) {
    sim.eventTaps->refuseTaps(EventTapLocation::annotatedSession);
    smooth.activate();
    // The annotated session is tried first and the session second; the steps must then be posted
    // where the tap was made.
    EXPECT_EQ(sim.eventTaps->creationAttempts(),
              (std::vector<EventTapLocation>{EventTapLocation::annotatedSession, EventTapLocation::session}));
    EXPECT_EQ(coordinator->postingLocation(), EventTapLocation::session);
    EXPECT_FALSE(sim.eventTaps->input(notch(40)));
    sim.screens->stepFrame();
    ASSERT_FALSE(sim.eventTaps->posted().empty());
    EXPECT_EQ(sim.eventTaps->posted()[0].first, EventTapLocation::session);
}

TEST_F(Scroll, FailuresToEnableReportTheScrollMessagesAndTakeBackOnlyWhatTheCallAdded) {
    // Returns a fixed text when activate() does not throw, so an unexpected success shows up as a
    // mismatch.
    const auto messageOf = [&](ScrollEnhancementService& service) {
        try {
            service.activate();
        } catch (const EventTapServiceError& error) {
            return error.message();
        }
        return std::string("no error");
    };
    sim.permissions->setGranted(Permission::accessibility, false);
    EXPECT_EQ(messageOf(smooth),
              "Izin Accessibility belum aktif. Di Linux izin ini cuma ada di sesi X11: login lewat sesi X11, "
              "lalu buka ulang Velmo.");
    sim.permissions->setGranted(Permission::accessibility, true);
    sim.permissions->setGranted(Permission::inputMonitoring, false);
    EXPECT_EQ(messageOf(smooth),
              "Izin Input Monitoring belum aktif. Di Linux izin ini cuma ada di sesi X11: login lewat sesi "
              "X11, lalu buka ulang Velmo.");
    sim.permissions->setGranted(Permission::inputMonitoring, true);
    EXPECT_TRUE(coordinator->enabledKinds().empty());

    sim.eventTaps->refuseTaps(EventTapLocation::annotatedSession);
    sim.eventTaps->refuseTaps(EventTapLocation::session);
    EXPECT_EQ(
        messageOf(smooth),
        "Desktop menolak pengaturan roda mouse. Tutup semua instance Velmo, buka satu aplikasi saja, lalu "
        "coba lagi.");
    EXPECT_TRUE(coordinator->enabledKinds().empty());
    // With this location open again a tap can be made, but its run loop source is refused. The tap
    // just made has to be taken away again.
    sim.eventTaps->refuseTaps(EventTapLocation::session, false);
    sim.eventTaps->refuseRunLoopSources();
    EXPECT_EQ(messageOf(smooth), "Velmo belum bisa mengatur roda mouse.");
    EXPECT_TRUE(sim.eventTaps->taps().empty());
    sim.eventTaps->refuseRunLoopSources(false);

    // Reverse Scroll runs; its tap dies; Smooth Scrolling cannot make a new one. Reverse Scroll stays
    // enabled (its recovery will try again) and Smooth Scrolling is taken back.
    reverse.activate();
    sim.eventTaps->invalidatePort(sim.eventTaps->taps()[0].ref);
    // The annotated session is still refused from above, so Reverse Scroll had its tap at the
    // session; refusing that too leaves no place for a new one.
    sim.eventTaps->refuseTaps(EventTapLocation::session);
    EXPECT_NE(messageOf(smooth), "no error");
    // The call took back the kind it had added and left the other. An enabled kind without a
    // working tap is not active, which is why the two checks on Reverse Scroll differ.
    EXPECT_EQ(coordinator->enabledKinds(), std::set<Kind>{Kind::reverseScroll});
    EXPECT_FALSE(reverse.isActive());
}

TEST_F(Scroll, TheSmallestNotchGlidesTenPixelsAsZeroFourTwoAndOneOnSixtyHertzFrames) {
    smooth.activate();
    const InputEvent wheel = notch(4);
    EXPECT_FALSE(sim.eventTaps->input(wheel)) << "the notch itself is dropped";
    EXPECT_TRUE(coordinator->isAnimating());
    // The notch is 4 points, but a single notch is raised to at least 10 pixels.
    EXPECT_EQ(coordinator->verticalScroll().pending, 10);
    EXPECT_EQ(sim.screens->linkDisplays(), std::vector<platform::DisplayId>{1});

    sim.screens->stepFrame();  // 0.874 pixels: nothing posted yet
    EXPECT_TRUE(sim.eventTaps->posted().empty());
    for (int frame = 0; frame < 3; ++frame) sim.screens->stepFrame();
    // They add up to 7: the rest of the 10 pixels is dropped when the glide settles.
    EXPECT_EQ(postedPixels(), (std::vector<std::int64_t>{4, 2, 1}));
    EXPECT_FALSE(coordinator->isAnimating()) << "settled after the fourth frame";
    EXPECT_EQ(sim.screens->validLinkCount(), 0u);
    sim.screens->stepFrame();
    EXPECT_EQ(sim.eventTaps->posted().size(), 3u);

    // Each step is the notch turned into a continuous pixel event with the marker, and passes the tap.
    for (const auto& [location, step] : sim.eventTaps->posted()) {
        EXPECT_EQ(location, EventTapLocation::annotatedSession);
        EXPECT_EQ(step.type, EventType::scrollWheel);
        EXPECT_EQ(step.lineDeltaAxis1, 0);
        EXPECT_EQ(step.lineDeltaAxis2, 0);
        EXPECT_EQ(step.pointDeltaAxis2, 0);
        EXPECT_EQ(step.fixedPtDeltaAxis1, 0.0);
        EXPECT_EQ(step.fixedPtDeltaAxis2, 0.0);
        EXPECT_EQ(step.scrollPhase, 0);
        EXPECT_EQ(step.momentumPhase, 0);
        EXPECT_EQ(step.scrollCount, 0);
        EXPECT_EQ(step.isContinuous, 1);
        EXPECT_EQ(step.sourceUserData, kMarker);
        EXPECT_EQ(step.windowUnderMousePointerThatCanHandleThisEvent, 77);
        EXPECT_EQ(step.timestamp, 1000'000'000'000u);  // the simulated uptime
    }
    std::vector<InputEvent> steps;
    for (const auto& posted : sim.eventTaps->posted()) steps.push_back(posted.second);
    // delivered() holds what got past the tap: the steps are there in full and the notch is not.
    EXPECT_EQ(sim.eventTaps->delivered(), steps);
}

TEST_F(Scroll, FastNotchesAddUpToNineHundredSixtyPixelsPending) {
    smooth.activate();
    sim.eventTaps->input(notch(500));
    // A single notch counts for at most 320 pixels, whatever its point delta.
    EXPECT_EQ(coordinator->verticalScroll().pending, 320);
    for (int i = 0; i < 3; ++i) sim.eventTaps->input(notch(500));
    // Four notches would make 4 × 320 = 1280; the pending distance stops at 960.
    EXPECT_EQ(coordinator->verticalScroll().pending, 960);
    EXPECT_EQ(sim.screens->linkDisplays().size(), 1u) << "one link for the whole glide";
    const int frames = glideToTheEnd();
    EXPECT_EQ(frames, 14);
    std::int64_t total = 0;
    for (const auto pixels : postedPixels()) total += pixels;
    // Steps are whole pixels and the end of the glide is dropped, so the sum may fall short by up
    // to 4 but may not exceed what was pending.
    EXPECT_GT(total, 955);
    EXPECT_LE(total, 960);
}

TEST_F(Scroll, ScrollingBackTurnsTheGlideRoundAtOnce) {
    smooth.activate();
    sim.eventTaps->input(notch(100));
    sim.screens->stepFrame();
    sim.screens->stepFrame();
    sim.eventTaps->clearRecords();
    sim.eventTaps->input(notch(-40, -1));
    // The old distance is discarded, not offset. Two frames left 100 × 0.62² ≈ 38.4 pending;
    // adding −40 to that would give about −1.6 instead of −40.
    EXPECT_EQ(coordinator->verticalScroll(), (SmoothScrollAxis{-40, 0, 0}));
    sim.screens->stepFrame();
    ASSERT_EQ(postedPixels().size(), 1u);
    EXPECT_LT(postedPixels()[0], 0);
}

TEST_F(Scroll, ReverseAloneNegatesEveryDeltaAtOnceAndWithSmoothingTheGlideRunsBackwards) {
    reverse.activate();
    InputEvent wheel = notch(12, 1);
    wheel.lineDeltaAxis2 = -2;
    wheel.pointDeltaAxis2 = -20;
    wheel.fixedPtDeltaAxis2 = -2.5;
    InputEvent expected = wheel;
    expected.lineDeltaAxis1 = -1;
    expected.pointDeltaAxis1 = -12;
    expected.fixedPtDeltaAxis1 = -1;
    expected.lineDeltaAxis2 = 2;
    expected.pointDeltaAxis2 = 20;
    expected.fixedPtDeltaAxis2 = 2.5;
    // Without smoothing the event itself goes on in the same call, with its deltas turned on both
    // axes.
    EXPECT_EQ(sim.eventTaps->input(wheel), expected);
    EXPECT_FALSE(coordinator->isAnimating());

    smooth.activate();
    EXPECT_FALSE(sim.eventTaps->input(notch(40)));
    // The sign is turned when the notch comes in, so the pending distance is already negative.
    EXPECT_EQ(coordinator->verticalScroll().pending, -40);
    glideToTheEnd();
    for (const auto pixels : postedPixels()) EXPECT_LE(pixels, 0);
}

TEST_F(Scroll, TrackpadsAreLeftAloneAndTakeOverFromAGlide) {
    smooth.activate();
    reverse.activate();
    sim.eventTaps->input(notch(100));
    ASSERT_TRUE(coordinator->isAnimating());
    // Reverse Scroll is on as well, yet the event comes back unchanged, and it ends the running
    // glide.
    EXPECT_EQ(sim.eventTaps->input(trackpad()), trackpad());
    EXPECT_FALSE(coordinator->isAnimating());
    EXPECT_EQ(sim.screens->validLinkCount(), 0u);
    EXPECT_EQ(sim.runningApplicationLookup->lookups(), 0) << "no process behind the event";
}

TEST_F(Scroll, TrackpadLikeInputFromAMouseDriverIsTreatedAsAWheel) {
    sim.workspace->setRunningApplications(
        {{"com.logi.ghub.agent", "lghub_agent", 4242}, {"com.example.Mouse", "Mouse", 5151}});
    reverse.activate();
    InputEvent reversed = trackpad(4242);
    reversed.pointDeltaAxis1 = -30;
    reversed.fixedPtDeltaAxis1 = -3.5;
    reversed.lineDeltaAxis1 = -3;
    EXPECT_EQ(sim.eventTaps->input(trackpad(4242)), reversed);
    EXPECT_EQ(sim.eventTaps->input(trackpad(5151)), trackpad(5151));
    // The low 32 bits of 2^40 are zero, so cutting the number down would give 0, which stands for
    // no process, and the look-up count below would be 2.
    EXPECT_EQ(sim.eventTaps->input(trackpad(std::int64_t{1} << 40)), trackpad(std::int64_t{1} << 40));
    // An identifier beyond 32 bits is clamped and found nowhere.
    EXPECT_EQ(sim.runningApplicationLookup->lookups(), 3);
    sim.eventTaps->input(notch(40));
    EXPECT_EQ(sim.runningApplicationLookup->lookups(), 3) << "wheels need no look-up";

    smooth.activate();
    EXPECT_FALSE(sim.eventTaps->input(trackpad(4242)));
    EXPECT_TRUE(coordinator->isAnimating());
}

TEST_F(Scroll, AClickOrAModifierChangeEndsTheGlideAndPassesUnchanged) {
    smooth.activate();
    for (const auto type : {EventType::leftMouseDown, EventType::rightMouseDown, EventType::otherMouseDown,
                            EventType::flagsChanged}) {
        SCOPED_TRACE(static_cast<int>(type));
        sim.eventTaps->input(notch(100));
        ASSERT_TRUE(coordinator->isAnimating());
        EXPECT_EQ(sim.eventTaps->input(ofType(type)), ofType(type));
        EXPECT_FALSE(coordinator->isAnimating());
        // Ending a glide drops its distance, its template and its frame time together, so the next
        // notch starts from nothing.
        EXPECT_EQ(coordinator->verticalScroll(), SmoothScrollAxis{});
        EXPECT_FALSE(coordinator->scrollTemplate());
        EXPECT_FALSE(coordinator->lastFrameTime());
    }
}

TEST_F(Scroll, ANotchWithOtherModifiersOrForAnotherWindowStartsAFreshGlide) {
    smooth.activate();
    sim.eventTaps->input(notch(100));
    sim.screens->stepFrame();
    InputEvent shifted = notch(30);
    shifted.flags = platform::EventFlag::shift;
    sim.eventTaps->input(shifted);
    // One frame had left 62 pending; a continued glide would show 62 + 30 = 92.
    EXPECT_EQ(coordinator->verticalScroll().pending, 30);
    EXPECT_EQ(sim.screens->linkDisplays().size(), 2u);

    InputEvent elsewhere = shifted;
    elsewhere.windowUnderMousePointerThatCanHandleThisEvent = 78;
    sim.eventTaps->input(elsewhere);
    EXPECT_EQ(coordinator->verticalScroll().pending, 30);
    EXPECT_EQ(coordinator->scrollTemplate()->windowUnderMousePointerThatCanHandleThisEvent, 78);

    sim.eventTaps->input(elsewhere);  // the same again continues the glide
    // Same flags and same window: 30 + 30, and no further link.
    EXPECT_EQ(coordinator->verticalScroll().pending, 60);
    EXPECT_EQ(sim.screens->linkDisplays().size(), 3u);
}

TEST_F(Scroll, TheGlideRunsOnTheScreenUnderThePointerElseTheMainScreenElseNotAtAll) {
    // The second screen covers x from 1440 to 4000 and y from −300 to 1140, with y growing
    // upwards.
    sim.screens->setScreens({{1, {0, 0, 1440, 900}, {0, 0, 1440, 875}, 60},
                             {2, {1440, -300, 2560, 1440}, {1440, -300, 2560, 1415}, 120}});
    smooth.activate();
    // main is the fallback when the pointer is on no screen; an empty link means that no glide
    // starts.
    struct Case {
        platform::Point pointer;
        std::optional<platform::DisplayId> main;
        std::optional<platform::DisplayId> link;
    };
    // Where the pointer does hit a screen, main names the other one, so the fallback cannot give
    // the right answer by chance. The point (700, 0) lies on neither: the first screen takes in y
    // = 900 but not y = 0, and the second begins at x = 1440.
    const Case cases[] = {
        {{2000, 500}, 1, 2}, {{100, 100}, 2, 1},
        {{1440, 900}, 1, 2},  // the left edge is the second screen's
        {{700, 0}, 2, 2},     // the bottom edge of the first screen is outside it
        {{700, 900}, 2, 1},   // its top edge is inside
        {{-50, 500}, 2, 2},  {{-50, 500}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.pointer.x << "," << c.pointer.y);
        sim.screens->setPointerLocation(c.pointer);
        sim.screens->setMainScreen(c.main);
        const auto before = sim.screens->linkDisplays().size();
        const auto delivered = sim.eventTaps->input(notch(40));
        if (c.link) {
            EXPECT_FALSE(delivered);
            ASSERT_EQ(sim.screens->linkDisplays().size(), before + 1);
            EXPECT_EQ(sim.screens->linkDisplays().back(), *c.link);
        } else {
            EXPECT_EQ(delivered, notch(40)) << "delivered as it came";
            EXPECT_EQ(sim.screens->linkDisplays().size(), before);
        }
        // Without this the next notch would continue the running glide on the old link and no link
        // would be added.
        coordinator->stopAnimation();
    }
    // Without a screen, Reverse Scroll still turns the notch round.
    reverse.activate();
    InputEvent reversed = notch(-40, -1);
    reversed.fixedPtDeltaAxis1 = -1;
    EXPECT_EQ(sim.eventTaps->input(notch(40)), reversed);
}

TEST_F(Scroll, EachFrameCountsItsRealTime) {
    sim.screens->setScreens({{9, {0, 0, 1440, 900}, {0, 0, 1440, 875}, 120}});
    smooth.activate();
    sim.eventTaps->input(notch(100));
    sim.screens->stepFrame();
    // The first frame of a 120 Hz link is half a 60 Hz frame.
    EXPECT_NEAR(coordinator->verticalScroll().pending, 100 * std::pow(0.62, 0.5), 1e-9);
    EXPECT_EQ(coordinator->lastFrameTime(), platform::sim::SimScreens::kFirstFrameSeconds);
    // 1 s would be 60 frames at 60 Hz. With the cap of four the exponent is 0.5 + 4 = 4.5, which
    // leaves about 11.6 of the 100 pixels.
    sim.screens->stepFrame(1s);  // a stall counts as four frames
    EXPECT_NEAR(coordinator->verticalScroll().pending, 100 * std::pow(0.62, 4.5), 1e-9);
}

TEST_F(Scroll, AChangeOfTheScreensEndsTheGlide) {
    smooth.activate();
    sim.eventTaps->input(notch(100));
    sim.screens->notifyScreenParametersChanged();
    EXPECT_FALSE(coordinator->isAnimating());
    EXPECT_EQ(sim.screens->validLinkCount(), 0u);
}

TEST_F(Scroll, ItsOwnStepsAndTinyFixedDeltasPassUnchanged) {
    smooth.activate();
    InputEvent step = notch(0, 0);
    step.pointDeltaAxis1 = 25;
    step.isContinuous = 1;
    step.sourceUserData = kMarker;
    EXPECT_EQ(sim.eventTaps->input(step), step);
    EXPECT_FALSE(coordinator->isAnimating());

    InputEvent fine = notch(0, 0);
    // The line and point deltas are zero, so there is no distance to glide; the event has to go on
    // or it would be lost.
    fine.fixedPtDeltaAxis1 = 2;
    EXPECT_EQ(sim.eventTaps->input(fine), fine);
    EXPECT_FALSE(coordinator->isAnimating());
}

TEST_F(Scroll, SwitchingOneTweakOnOrOffEndsTheGlideButKeepsTheTap) {
    smooth.activate();
    reverse.activate();
    sim.eventTaps->input(notch(100));
    // The glide belongs to Smooth Scrolling and ends with it; the tap stays for Reverse Scroll.
    smooth.deactivate();
    EXPECT_FALSE(coordinator->isAnimating());
    EXPECT_EQ(sim.eventTaps->taps().size(), 1u);

    smooth.activate();
    sim.eventTaps->input(notch(100));
    smooth.activate();  // already on: the glide goes on
    EXPECT_TRUE(coordinator->isAnimating());
    // Switching Reverse Scroll ends the glide too: the pending distance got its sign when the
    // notch came in and would run on in the old direction.
    reverse.deactivate();
    EXPECT_FALSE(coordinator->isAnimating());
    sim.eventTaps->input(notch(100));
    reverse.activate();
    EXPECT_FALSE(coordinator->isAnimating());
    EXPECT_EQ(sim.eventTaps->taps().size(), 1u);
}

TEST_F(Scroll, ADisabledTapIsEnabledAgainOrEveryEnabledTweakHearsOfItOnTheMainLoop) {
    std::vector<std::string> heard;
    smooth.setOnEmergencyDeactivation([&] { heard.push_back("smooth"); });
    reverse.setOnEmergencyDeactivation([&] { heard.push_back("reverse"); });
    smooth.activate();
    reverse.activate();
    sim.eventTaps->input(notch(100));
    const auto tap = sim.eventTaps->taps()[0].ref;

    // The tap can be enabled again from within the notice, so no tweak hears of it; the glide
    // still ends.
    sim.eventTaps->disableBySystem(tap, EventType::tapDisabledByUserInput);
    EXPECT_TRUE(sim.eventTaps->isTapEnabled(tap));
    EXPECT_FALSE(coordinator->isAnimating());
    sim.mainLoop->runUntilIdle();
    EXPECT_TRUE(heard.empty());

    // This time the tap does not come back by itself, so both tweaks are told once the main loop
    // runs.
    sim.eventTaps->disableBySystem(tap, EventType::tapDisabledByTimeout, true);
    EXPECT_TRUE(heard.empty()) << "never from inside the tap";
    sim.mainLoop->runUntilIdle();
    EXPECT_EQ(heard, (std::vector<std::string>{"smooth", "reverse"}));

    // A tweak that is off is not told.
    heard.clear();
    smooth.deactivate();
    // Brings back a working tap, which the next disabling needs.
    reverse.recoverIfNeeded();
    // Keeps the coordinator from answering the notice by enabling the tap again.
    sim.eventTaps->refuseEnabling();
    sim.eventTaps->disableBySystem(sim.eventTaps->taps()[0].ref);
    sim.mainLoop->runUntilIdle();
    EXPECT_EQ(heard, std::vector<std::string>{"reverse"});
}

TEST_F(Scroll, RecoveryReenablesTheSharedTapOrRebuildsItForAnEnabledKindOnly) {
    EXPECT_FALSE(smooth.recoverIfNeeded());
    smooth.activate();
    const auto first = sim.eventTaps->taps()[0].ref;
    // The tap is off but its port is still good, so recovery enables the same tap and the ref
    // stays the same.
    sim.eventTaps->setTapEnabled(first, false);
    EXPECT_TRUE(smooth.recoverIfNeeded());
    EXPECT_EQ(sim.eventTaps->taps()[0].ref, first);

    sim.eventTaps->invalidatePort(first);
    EXPECT_FALSE(smooth.isActive());
    // A kind that is off must not build a tap, even while the other kind has lost the shared one.
    EXPECT_FALSE(reverse.recoverIfNeeded()) << "Reverse Scroll is off";
    EXPECT_TRUE(smooth.recoverIfNeeded());
    ASSERT_EQ(sim.eventTaps->taps().size(), 1u);
    EXPECT_NE(sim.eventTaps->taps()[0].ref, first);

    sim.eventTaps->invalidatePort(sim.eventTaps->taps()[0].ref);
    sim.eventTaps->refuseTaps(EventTapLocation::annotatedSession);
    sim.eventTaps->refuseTaps(EventTapLocation::session);
    EXPECT_FALSE(smooth.recoverIfNeeded());
    // A failed recovery leaves the kind enabled, so that a later attempt can still succeed.
    EXPECT_EQ(coordinator->enabledKinds(), std::set<Kind>{Kind::smoothScrolling});
}

TEST(ScrollEnhancementFeatures, BothViewModelsRecoverTheSharedTapThatTheSystemKilled) {
    platform::sim::SimHost sim;
    sim.permissions->setGranted(Permission::accessibility, true);
    sim.permissions->setGranted(Permission::inputMonitoring, true);
    auto permissions = std::make_shared<PermissionManager>(sim.permissions);
    auto coordinator = ScrollEnhancementCoordinator::make(sim.host());
    // Each call makes a service and a view model of its own, while the coordinator is the same one
    // for both kinds.
    const auto feature = [&](Kind kind) {
        return ScrollEnhancementFeature(
            kind,
            ScrollEnhancementViewModel::make(
                permissions, std::make_shared<ScrollEnhancementService>(kind, coordinator), sim.mainLoop));
    };
    auto smoothFeature = feature(Kind::smoothScrolling);
    auto reverseFeature = feature(Kind::reverseScroll);
    EXPECT_EQ(smoothFeature.id(), "smooth-scrolling");
    EXPECT_EQ(smoothFeature.title(), "Smooth Scrolling");
    EXPECT_EQ(reverseFeature.id(), "reverse-scroll");
    EXPECT_EQ(reverseFeature.title(), "Reverse Scroll");
    for (const auto* f : {&smoothFeature, &reverseFeature}) {
        EXPECT_EQ(f->category(), FeatureCategory::system);
        EXPECT_EQ(f->requiredPermissions(),
                  (std::set<FeaturePermission>{FeaturePermission::accessibility,
                                               FeaturePermission::inputMonitoring}));
        EXPECT_EQ(f->viewModel()->statusText(), std::nullopt);
    }

    ASSERT_TRUE(smoothFeature.viewModel()->restoreAtLaunch());
    ASSERT_TRUE(reverseFeature.viewModel()->restoreAtLaunch());
    ASSERT_EQ(sim.eventTaps->taps().size(), 1u);
    sim.eventTaps->disableBySystem(sim.eventTaps->taps()[0].ref, EventType::tapDisabledByTimeout, true);
    sim.mainLoop->runUntilIdle();
    // Both view models are still on after the loss, yet the shared coordinator ends up with one
    // tap, not one for each.
    ASSERT_EQ(sim.eventTaps->taps().size(), 1u);
    EXPECT_TRUE(sim.eventTaps->taps()[0].enabled);
    EXPECT_TRUE(smoothFeature.viewModel()->isOn());
    EXPECT_TRUE(reverseFeature.viewModel()->isOn());

    // The tap stays until the second feature is cleaned up too.
    smoothFeature.cleanup();
    EXPECT_EQ(sim.eventTaps->taps().size(), 1u);
    reverseFeature.cleanup();
    EXPECT_TRUE(sim.eventTaps->taps().empty());
}
