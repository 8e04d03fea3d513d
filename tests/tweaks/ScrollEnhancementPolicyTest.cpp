// The decisions of the scroll tweaks and the arithmetic of one glide axis.
#include <gtest/gtest.h>

#include <cmath>

#include "tweaks/scroll_enhancements/ScrollEnhancementPolicy.h"
#include "tweaks/scroll_enhancements/SmoothScrollAxis.h"

using namespace velmo;
using Decision = ScrollWheelDecision;

// Pins down how a raw scroll event becomes a number of pixels, what is then done with it, and how
// a glide spreads such a distance over frames. The first tests run tables of inputs through static
// ScrollEnhancementPolicy calls, which need no setup. The later ones drive a SmoothScrollAxis,
// where enqueue adds distance and each advance takes some of it out. The axis keeps state between
// calls, so the order of those calls is part of what is tested. Elapsed time is passed in as
// seconds, so no result depends on a real clock.
TEST(ScrollPixelDelta, PointDeltasGlideTenToThreeHundredTwentyPixelsElseFixedElseLines) {
    struct Case {
        std::int64_t point;
        double fixed;
        std::int64_t line;
        double pixels;
    };
    // The first nonzero delta wins, in the order point, fixed, line: {1, 9.5, 3} gives 10 from the
    // point delta, not 9.5. Only point deltas are raised to at least 10 pixels, so a fixed delta
    // of 2.5 stays 2.5 and 3 lines stay 3. The limit of 320 holds for all three, and the sign is
    // kept.
    const Case cases[] = {
        {4, 0, 0, 10},      {-4, 0, 0, -10},    {1, 9.5, 3, 10},    {10, 0, 0, 10},   {11, 0, 0, 11},
        {-200, 0, 0, -200}, {500, 0, 0, 320},   {-500, 0, 0, -320}, {0, 2.5, 7, 2.5}, {0, -1000.5, 0, -320},
        {0, 0, 3, 3},       {0, 0, -400, -320}, {0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "point " << c.point << ", fixed " << c.fixed << ", line " << c.line);
        EXPECT_EQ(ScrollEnhancementPolicy::pixelDelta(c.point, c.fixed, c.line), c.pixels);
    }
}

TEST(ScrollTrackpadLike, PhasesOrContinuousDeltasMeanATrackpadAndNoScrollCountMeansAWheel) {
    struct Case {
        std::string name;
        std::int64_t phase, momentum, count, continuous, verticalLine, horizontalLine;
        bool trackpadLike;
    };
    // A nonzero phase or momentum settles it at once. Without either, a zero count means a wheel,
    // even if the event is continuous. With a count, only an event that has a line delta and is
    // not continuous is still a wheel.
    const Case cases[] = {
        {"two-finger scroll", 2, 0, 0, 0, 0, 0, true},
        {"momentum", 0, 1, 0, 1, 0, 0, true},
        {"plain wheel notch", 0, 0, 0, 0, 1, 0, false},
        {"continuous without count", 0, 0, 0, 1, 1, 0, false},
        {"counted vertical line, continuous", 0, 0, 1, 1, 1, 0, true},
        {"counted vertical line, not continuous", 0, 0, 1, 0, 1, 0, false},
        {"counted horizontal line, not continuous", 0, 0, 2, 0, 0, 1, false},
        {"counted horizontal line, continuous", 0, 0, 2, 1, 0, 1, true},
        {"counted, no line at all", 0, 0, 1, 0, 0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::InputEvent event;
        event.type = platform::EventType::scrollWheel;
        event.scrollPhase = c.phase;
        event.momentumPhase = c.momentum;
        event.scrollCount = c.count;
        event.isContinuous = c.continuous;
        event.lineDeltaAxis1 = c.verticalLine;
        event.lineDeltaAxis2 = c.horizontalLine;
        EXPECT_EQ(ScrollEnhancementPolicy::isTrackpadLike(event), c.trackpadLike);
    }
}

TEST(ScrollWheelDriver, OnlyTheKnownMouseDriversCount) {
    for (const auto* driver : {"com.logitech.manager.daemon", "com.logi.cp-dev-mgr", "com.logi.ghub.agent"})
        EXPECT_TRUE(ScrollEnhancementPolicy::isWheelDriver(driver)) << driver;
    // The first name is an accepted one cut short, so a looser prefix comparison would fail here.
    for (const auto* other : {"com.logi.ghub", "com.apple.finder", ""})
        EXPECT_FALSE(ScrollEnhancementPolicy::isWheelDriver(other)) << other;
}

TEST(ScrollDecision, WheelsAreReversedOrSmoothedTrackpadsOnlyBehindAMouseDriver) {
    const auto wheel = [](std::int64_t verticalLine, std::int64_t verticalPoint, double verticalFixed = 0) {
        ScrollWheelInput input;
        input.verticalLine = verticalLine;
        input.verticalPoint = verticalPoint;
        input.verticalFixed = verticalFixed;
        return input;
    };
    const auto horizontalFixedOnly = [](double fixed) {
        ScrollWheelInput input;
        input.horizontalFixed = fixed;
        return input;
    };
    const auto trackpad = [&](bool driver) {
        // The point delta of 12 outranks the fixed 1.5, which is why the smoothed case below
        // expects 12.
        auto input = wheel(1, 12, 1.5);
        input.isTrackpadLike = true;
        input.isFromWheelDriver = driver;
        return input;
    };
    // 30 pixels would be enough to glide, so only the synthetic flag can explain the pass-through
    // expected below.
    auto synthetic = wheel(0, 30);
    synthetic.isSynthetic = true;
    // The axes are converted separately: -40 is kept while the horizontal 500 is capped at 320.
    auto both = wheel(-2, -40);
    both.horizontalPoint = 500;
    struct Case {
        std::string name;
        ScrollWheelInput input;
        bool reverse, smooth;
        Decision expected;
    };
    // Smoothing takes precedence over plain reversal and carries it in the sign, so 12 with both
    // switches on becomes a glide of -12. A distance too small to glide falls back to reversal if
    // that is on, otherwise to pass-through. The cases place the smallest glide above 2 and no
    // higher than 2.7 pixels. An event with no movement passes through even with both switches on.
    const Case cases[] = {
        {"both off", wheel(1, 12), false, false, Decision::passThrough()},
        {"reverse only", wheel(1, 12), true, false, Decision::reverse()},
        {"smooth only", wheel(1, 12), false, true, Decision::smooth(12, 0)},
        {"smooth and reverse", wheel(1, 12), true, true, Decision::smooth(-12, 0)},
        {"smallest notch glides 10 pixels", wheel(0, 4), false, true, Decision::smooth(10, 0)},
        {"big notch capped", wheel(0, 500), false, true, Decision::smooth(320, 0)},
        {"both axes", both, false, true, Decision::smooth(-40, 320)},
        {"line only", wheel(3, 0), false, true, Decision::smooth(3, 0)},
        {"line of 2 too small to glide", wheel(2, 0), false, true, Decision::passThrough()},
        {"line of 2 too small, reversed", wheel(2, 0), true, true, Decision::reverse()},
        {"fixed of 2 pixels, smooth only", wheel(0, 0, 2), false, true, Decision::passThrough()},
        {"fixed of 2.7 pixels glides", wheel(0, 0, 2.7), false, true, Decision::smooth(2.7, 0)},
        {"all zero", wheel(0, 0), true, true, Decision::passThrough()},
        {"horizontal fixed only, reverse", horizontalFixedOnly(6), true, false, Decision::reverse()},
        {"horizontal fixed only, smooth", horizontalFixedOnly(6), false, true, Decision::smooth(0, 6)},
        {"horizontal fixed only, tiny", horizontalFixedOnly(1), false, true, Decision::passThrough()},
        {"synthetic", synthetic, true, true, Decision::passThrough()},
        {"trackpad", trackpad(false), true, true, Decision::passThrough()},
        {"trackpad behind a mouse driver, reverse", trackpad(true), true, false, Decision::reverse()},
        {"trackpad behind a mouse driver, smooth", trackpad(true), false, true, Decision::smooth(12, 0)},
        {"trackpad behind a mouse driver, both off", trackpad(true), false, false, Decision::passThrough()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Decision decision = ScrollEnhancementPolicy::decision(c.input, c.reverse, c.smooth);
        EXPECT_EQ(decision.kind, c.expected.kind);
        // The amounts are compared for every kind, so a pass-through or reversal must also carry
        // the same amounts as its factory function gives.
        EXPECT_DOUBLE_EQ(decision.verticalPixels, c.expected.verticalPixels);
        EXPECT_DOUBLE_EQ(decision.horizontalPixels, c.expected.horizontalPixels);
    }
}

TEST(SmoothScrollAxis, OneSmallestNotchAtSixtyHertzPostsZeroFourTwoAndOnePixels) {
    SmoothScrollAxis axis;
    axis.enqueue(10);
    const std::vector<SmoothScrollAxis::Step> expected = {{0, false}, {4, false}, {2, false}, {1, true}};
    std::vector<SmoothScrollAxis::Step> steps;
    // Each frame takes 38% of what is pending: 3.8, 2.356, 1.461, then 0.906. A frame puts out
    // 0.23 of its own share, 0.77 of the previous one and the carried fraction. The first gives
    // 0.874, so 0 pixels; the second 2.926 + 0.542 + 0.874 = 4.342, so 4.
    for (int frame = 0; frame < 4; ++frame) steps.push_back(axis.advance(1.0 / 60));
    EXPECT_EQ(steps, expected);
    // What is left (under 2.4 pixels) is not posted once the axis has settled.
    EXPECT_NEAR(axis.pending, 10 * std::pow(0.62, 4), 1e-9);
    // The fourth frame sums to 1.8250 and posts 1, leaving this fraction.
    EXPECT_NEAR(axis.remainder, 0.8250, 1e-3);
}

TEST(SmoothScrollAxis, DecayIsCountedInSixtyHertzFramesOfAtMostAFifteenthOfASecond) {
    const auto after = [](double seconds) {
        SmoothScrollAxis axis;
        axis.enqueue(100);
        axis.advance(seconds);
        return axis;
    };
    EXPECT_NEAR(after(1.0 / 120).pending, 100 * std::pow(0.62, 0.5), 1e-9);  // a 120 Hz frame is half a frame
    EXPECT_NEAR(after(1.0 / 15).pending, 100 * std::pow(0.62, 4), 1e-9);
    // Compares the whole axis, not just the pending distance, so the cap must also apply to the
    // output. Of 100 pixels about 14.78 stay pending.
    EXPECT_EQ(after(1.0), after(1.0 / 15));  // a stall counts as four frames
    // Zero or negative elapsed time must not decay the distance, nor make it grow.
    EXPECT_EQ(after(0).pending, 100);
    EXPECT_EQ(after(-0.5).pending, 100);

    // The output blends this frame's step with the previous one and carries the fraction.
    SmoothScrollAxis axis;
    axis.enqueue(100);
    EXPECT_EQ(axis.advance(1.0 / 60), (SmoothScrollAxis::Step{8, false}));  // 0.23 × 38 = 8.74
    EXPECT_NEAR(axis.remainder, 0.74, 1e-9);
    EXPECT_EQ(axis.advance(1.0 / 60).pixels, 35);  // 0.77 × 38 + 0.23 × 23.56 + 0.74 = 35.4188
}

TEST(SmoothScrollAxis, StepsAddUpToNineHundredSixtyAndAStepAgainstTheGlideTurnsItRound) {
    SmoothScrollAxis axis;
    // Four notches add up to 1280, which is cut to 960.
    for (int notch = 0; notch < 4; ++notch) axis.enqueue(320);
    EXPECT_EQ(axis.pending, 960);
    axis.enqueue(0);  // ignored
    EXPECT_EQ(axis.pending, 960);
    axis.advance(1.0 / 60);
    axis.enqueue(40);
    // One frame leaves 595.2, and a step in the same direction adds to it, giving 635.2.
    EXPECT_DOUBLE_EQ(axis.pending, 960 * 0.62 + 40);

    // The 635.2 pixels still pending are dropped, not offset: the result is -30 rather than 605.2,
    // and the momentum and fraction of the old direction go too.
    axis.enqueue(-30);
    EXPECT_EQ(axis, (SmoothScrollAxis{-30, 0, 0}));

    // Momentum alone turns round too, also once the pending distance is used up.
    SmoothScrollAxis coasting{0, 5, 0.5};
    coasting.enqueue(-12);
    EXPECT_EQ(coasting, (SmoothScrollAxis{-12, 0, 0}));
    // In the same direction the momentum and fraction survive, so the new distance joins the
    // running glide without a break.
    SmoothScrollAxis same{0, 5, 0.5};
    same.enqueue(12);
    EXPECT_EQ(same, (SmoothScrollAxis{12, 5, 0.5}));
    // The limit holds for negative distances as well: -1000 is cut to -960.
    SmoothScrollAxis floor{-900, 0, 0};
    floor.enqueue(-100);
    EXPECT_EQ(floor.pending, -960);
}
