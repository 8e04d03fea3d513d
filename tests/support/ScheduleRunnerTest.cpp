/*
 * Runs schedules of delayed steps on a simulated loop whose time moves only when a test advances
 * it, so the expected times are exact and no test really waits. The fixture's step callback notes
 * the time of each step in a shared owner and decides whether to go on; a second callback counts
 * schedules that ran out of steps. The last test needs no loop and checks how offsets turn into
 * delays.
 */
#include "support/ScheduleRunner.h"

#include "platform/sim/SimMainLoop.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using velmo::platform::sim::SimMainLoop;
using namespace velmo::support;

namespace {

struct Owner {
    std::vector<std::chrono::nanoseconds> times;
    int exhausted = 0;
};

struct Fixture : ::testing::Test {
    std::shared_ptr<SimMainLoop> loop = std::make_shared<SimMainLoop>();
    ScheduleRunner runner{loop};
    std::shared_ptr<Owner> owner = std::make_shared<Owner>();
    // Taken once per test, so the times of a second schedule count from here too, not from its own
    // start.
    std::chrono::steady_clock::time_point start = loop->continuousNow();

    // The default index lies beyond every schedule used here, so such a schedule runs to its end.
    void startSchedule(std::vector<Milliseconds> delays, std::size_t stopAt = 99) {
        runner.start<Owner>(
            std::move(delays), owner,
            [this, stopAt](Owner& o, std::size_t index) {
                o.times.push_back(loop->continuousNow() - start);
                return index == stopAt ? ScheduleStep::stop : ScheduleStep::next;
            },
            [](Owner& o) { ++o.exhausted; });
    }
};

}  // namespace

TEST_F(Fixture, RunsEachStepAfterItsDelayThenReportsExhaustion) {
    startSchedule({1000ms, 2000ms, 4000ms, 8000ms, 15000ms});
    EXPECT_TRUE(runner.isRunning());
    loop->advance(60s);
    // Each delay counts from the step before: 1, 1+2=3, 3+4=7, 7+8=15, 15+15=30 seconds.
    EXPECT_EQ(owner->times, (std::vector<std::chrono::nanoseconds>{1s, 3s, 7s, 15s, 30s}));
    EXPECT_EQ(owner->exhausted, 1);
    EXPECT_FALSE(runner.isRunning());
}

TEST_F(Fixture, AStepThatStopsEndsTheScheduleWithoutExhaustion) {
    startSchedule({250ms, 500ms, 1000ms, 2000ms, 3000ms}, 1);
    loop->advance(10s);
    EXPECT_EQ(owner->times, (std::vector<std::chrono::nanoseconds>{250ms, 750ms}));
    EXPECT_EQ(owner->exhausted, 0);
}

TEST_F(Fixture, StartingAgainCancelsTheRunningSchedule) {
    startSchedule({1000ms, 1000ms});
    loop->advance(1500ms);
    startSchedule({100ms});
    loop->advance(10s);
    // The first schedule's second step was due at 2000ms but is cancelled at 1500ms; the new one
    // fires at 1500+100=1600ms. Only the new one reports exhaustion.
    EXPECT_EQ(owner->times, (std::vector<std::chrono::nanoseconds>{1000ms, 1600ms}));
    EXPECT_EQ(owner->exhausted, 1);
}

TEST_F(Fixture, NothingRunsOnceTheOwnerIsGoneOrTheRunnerCancelled) {
    startSchedule({100ms, 100ms});
    // Drops the fixture's reference while the first step is still pending.
    owner.reset();
    EXPECT_NO_THROW(loop->advance(1s));

    owner = std::make_shared<Owner>();
    startSchedule({100ms});
    runner.cancel();
    loop->advance(1s);
    EXPECT_TRUE(owner->times.empty());
    EXPECT_EQ(owner->exhausted, 0);
}

TEST(ScheduleOffsets, BecomeDelaysBetweenSteps) {
    // The first offset stays as it is, then each delay is the difference to the one before:
    // 1500-500=1000, 3500-1500=2000, 7000-3500=3500.
    EXPECT_EQ(delaysFromOffsets({500ms, 1500ms, 3500ms, 7000ms}),
              (std::vector<Milliseconds>{500ms, 1000ms, 2000ms, 3500ms}));
    EXPECT_EQ(delaysFromOffsets({0ms, 400ms, 800ms, 1500ms, 2500ms}),
              (std::vector<Milliseconds>{0ms, 400ms, 400ms, 700ms, 1000ms}));
}
