// The exit gesture's timing: six Command-down edges, each at most 1.0 s after the previous one.
#include <gtest/gtest.h>

#include "tweaks/cleaning_mode/CommandPressDetector.h"

using namespace std::chrono_literals;
using velmo::CommandPressDetector;

namespace {

constexpr std::int64_t kLeft = 55, kRight = 54, kShift = 56, kOption = 58;

struct Gesture {
    CommandPressDetector detector;
    std::chrono::nanoseconds now{0};

    // A Command press (down and up) `gap` after the previous one; returns what the down edge reported.
    bool press(std::chrono::nanoseconds gap, std::int64_t key = kLeft) {
        now += gap;
        const bool done = detector.consume(key, true, now);
        EXPECT_FALSE(detector.consume(key, false, now + 50ms));
        return done;
    }
    // Presses at the gap; returns at which press (1-based) the gesture completed, 0 if none.
    int series(int presses, std::chrono::nanoseconds gap) {
        int completedAt = 0;
        for (int i = 1; i <= presses; ++i)
            if (press(gap, i % 2 ? kLeft : kRight) && !completedAt) completedAt = i;
        return completedAt;
    }
};

}  // namespace

TEST(CommandPressDetector, SixPressesOfEitherCommandKeyWithinTheIntervalCompleteTheGesture) {
    struct Case {
        std::chrono::nanoseconds start;
        std::chrono::nanoseconds gap;
        int completedAt;
    };
    // Exactly 1.0 s still counts, also from starting times that are not whole seconds.
    for (const auto& c : {Case{10s, 900ms, 6}, Case{10s, 1s, 6}, Case{2100ms, 1s, 6},
                          Case{3'300'000'001ns, 1s, 6}, Case{10s, 1s + 1ns, 0}, Case{10s, 1100ms, 0}}) {
        Gesture g;
        g.now = c.start;
        EXPECT_EQ(g.series(6, c.gap), c.completedAt) << c.start.count() << " + " << c.gap.count();
    }
}

TEST(CommandPressDetector, AGapTooLongRestartsTheCountAndTheSeventhPressStartsANewSeries) {
    Gesture g;
    EXPECT_EQ(g.series(3, 900ms), 0);
    EXPECT_FALSE(g.press(1100ms));  // first of a new series
    EXPECT_EQ(g.series(2, 900ms), 0);
    EXPECT_EQ(g.series(3, 900ms), 3);  // the sixth since the gap
    EXPECT_EQ(g.detector.pressCount, 0);
    EXPECT_FALSE(g.detector.lastPressTime);

    // The seventh press counts as the first of the next gesture.
    EXPECT_EQ(g.series(5, 500ms), 0);
    EXPECT_EQ(g.detector.pressCount, 5);
    EXPECT_TRUE(g.press(500ms));
}

TEST(CommandPressDetector, HoldingCommandCountsOnceAndOtherKeysNeitherCountNorBreakTheSeries) {
    Gesture g;
    g.now = 5s;
    EXPECT_FALSE(g.detector.consume(kLeft, true, g.now));
    for (int i = 1; i <= 5; ++i) EXPECT_FALSE(g.detector.consume(kLeft, true, g.now + i * 100ms));  // held
    EXPECT_EQ(g.detector.pressCount, 1);
    EXPECT_FALSE(g.detector.consume(kLeft, false, g.now + 600ms));

    for (int i = 0; i < 4; ++i) {
        // Shift and Option between the presses reach the detector as flag changes of other keys.
        EXPECT_FALSE(g.detector.consume(kShift, true, g.now + 100ms));
        EXPECT_FALSE(g.detector.consume(kOption, false, g.now + 200ms));
        EXPECT_FALSE(g.press(900ms));
    }
    EXPECT_EQ(g.detector.pressCount, 5);
    EXPECT_TRUE(g.press(900ms, kRight));
}
