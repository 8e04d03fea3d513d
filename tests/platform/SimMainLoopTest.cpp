/*
 * Checks the simulated main loop, whose clock moves only when a test advances it, so delays of
 * seconds take no real time. Work enters through post, after or every, and runs inside advance,
 * runUntil or runUntilIdle on the thread that calls them. Wall time and continuous time move
 * together under advance but can be set apart.
 */
#include "platform/sim/SimMainLoop.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using velmo::platform::sim::SimMainLoop;

TEST(SimMainLoop, RunsWorkInDeadlineOrderAndEqualDeadlinesInScheduleOrder) {
    SimMainLoop loop;
    std::vector<std::string> order;
    loop.after(20ms, [&] { order.push_back("b20"); });
    loop.after(10ms, [&] { order.push_back("a10"); });
    loop.after(20ms, [&] { order.push_back("c20"); });
    loop.post([&] { order.push_back("posted"); });

    // At 19 ms two pieces have run, the posted one and the one due at 10 ms; both 20 ms pieces
    // still wait for the last millisecond.
    EXPECT_EQ(loop.advance(19ms), 2u);
    EXPECT_EQ(order, (std::vector<std::string>{"posted", "a10"}));
    loop.advance(1ms);
    EXPECT_EQ(order, (std::vector<std::string>{"posted", "a10", "b20", "c20"}));
}

TEST(SimMainLoop, ClockStandsAtEachDeadlineWhileItsWorkRuns) {
    SimMainLoop loop;
    const auto start = loop.continuousNow();
    std::vector<std::chrono::nanoseconds> seen;
    loop.after(1000ms, [&] {
        seen.push_back(loop.continuousNow() - start);
        // Work scheduled from inside work is measured from the current virtual time.
        loop.after(500ms, [&] { seen.push_back(loop.continuousNow() - start); });
    });
    loop.advance(5s);
    // The inner work is due at 1000 + 500 = 1500 ms, within the 5 s, so the same advance runs it
    // as well.
    EXPECT_EQ(seen, (std::vector<std::chrono::nanoseconds>{1000ms, 1500ms}));
    EXPECT_EQ(loop.continuousNow() - start, 5s);
}

TEST(SimMainLoop, CancelledWorkNeverRuns) {
    SimMainLoop loop;
    int runs = 0;
    auto handle = loop.after(10ms, [&] { ++runs; });
    EXPECT_EQ(loop.pendingCount(), 1u);
    handle.cancel();
    EXPECT_EQ(loop.pendingCount(), 0u);
    loop.advance(1s);
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(handle.isCancelled());
}

TEST(SimMainLoop, RepeatingTimerFiresEveryIntervalUntilCancelled) {
    SimMainLoop loop;
    int ticks = 0;
    velmo::platform::Cancellable timer;
    // The callback captures the variable by reference and cancels through it. This works because
    // the callback first runs in a later advance, when the handle has been assigned.
    timer = loop.every(500ms, [&] {
        if (++ticks == 3) timer.cancel();
    });
    loop.advance(499ms);
    EXPECT_EQ(ticks, 0);
    loop.advance(1ms);
    EXPECT_EQ(ticks, 1);
    // Ticks come at 500, 1000 and 1500 ms; the third cancels the timer from inside its own
    // callback, and the rest of the 10 s brings no more.
    loop.advance(10s);
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(loop.pendingCount(), 0u);
}

TEST(SimMainLoop, WallClockMovesWithTheContinuousClockAndCanJumpAlone) {
    SimMainLoop loop;
    const auto wall = loop.now();
    const auto continuous = loop.continuousNow();
    loop.advance(90s);
    EXPECT_EQ(loop.now() - wall, 90s);
    loop.setWallClock(wall - std::chrono::hours(24));
    EXPECT_EQ(wall - loop.now(), std::chrono::hours(24));
    // Setting the wall clock a day back leaves the continuous clock at its 90 s.
    EXPECT_EQ(loop.continuousNow() - continuous, 90s);
}

TEST(SimMainLoop, PostsFromWorkerThreadsRunOnTheMainThread) {
    SimMainLoop loop;
    std::vector<int> received;
    bool onMain = true;
    std::thread worker([&] {
        EXPECT_FALSE(loop.isMainThread());
        for (int i = 0; i < 100; ++i)
            loop.post([&, i] {
                onMain = onMain && loop.isMainThread();
                received.push_back(i);
            });
    });
    // The main thread runs the posts while the worker may still be adding them, so the join can
    // wait until all 100 have arrived.
    EXPECT_TRUE(loop.runUntil([&] { return received.size() == 100; }));
    worker.join();
    EXPECT_TRUE(onMain);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(received[i], i);
}

TEST(SimMainLoop, RunUntilIdleDoesNotMoveTheClock) {
    SimMainLoop loop;
    int runs = 0;
    loop.after(1ms, [&] { ++runs; });
    loop.post([&] { loop.post([&] { ++runs; }); });
    // Counts the outer post and the one it made, but not the 1 ms timer, which is not due while
    // the clock stands still.
    EXPECT_EQ(loop.runUntilIdle(), 2u);
    EXPECT_EQ(runs, 1);
    ASSERT_TRUE(loop.nextDeadline().has_value());
    EXPECT_EQ(*loop.nextDeadline(), 1ms);
}
