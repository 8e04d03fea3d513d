/*
 * Runs the Qt main loop in real time and checks the syslog writer's level mapping and line format.
 * Each loop test calls app() before it builds its loop, then schedules closures that capture
 * locals by reference. Nothing is asserted about their effects until spinUntil has seen those
 * locals change, so the locals must outlive the wait.
 */
#include "platform/linux/QtMainLoop.h"
#include "platform/linux/SyslogLog.h"
#include "QtTestApp.h"

#include <gtest/gtest.h>
#include <syslog.h>

#include <thread>

using namespace std::chrono_literals;
using velmo::platform::linux_impl::QtMainLoop;

using velmo::linux_tests::app;
using velmo::linux_tests::spinUntil;

TEST(QtMainLoop, RunsPostedTimedAndRepeatingWorkOnTheMainThread) {
    app();
    QtMainLoop loop;
    std::vector<std::string> order;
    loop.after(30ms, [&] { order.push_back("after"); });
    loop.post([&] { order.push_back("posted"); });
    int ticks = 0;
    // Declared before it is assigned, so that the callback can cancel the timer through the
    // reference it captured.
    velmo::platform::Cancellable timer;
    timer = loop.every(5ms, [&] {
        if (++ticks == 3) timer.cancel();
    });
    // Three ticks take about 15 ms and the delayed entry 30 ms, so a timer that ignored its cancel
    // would have time for a fourth tick and fail the exact count below.
    ASSERT_TRUE(spinUntil([&] { return order.size() == 2 && ticks >= 3; }));
    EXPECT_EQ(order, (std::vector<std::string>{"posted", "after"}));
    EXPECT_EQ(ticks, 3);
}

TEST(QtMainLoop, CancelledWorkDoesNotRunAndWorkerPostsArrive) {
    app();
    QtMainLoop loop;
    bool cancelledRan = false, workerArrived = false, onMain = false;
    auto handle = loop.after(1ms, [&] { cancelledRan = true; });
    handle.cancel();
    // The join blocks this thread until the post is queued, so the posted closure can only run
    // later, inside spinUntil, and the plain bools need no lock.
    std::thread([&] {
        EXPECT_FALSE(loop.isMainThread());
        loop.post([&] {
            onMain = loop.isMainThread();
            workerArrived = true;
        });
    }).join();
    bool later = false;
    // Due well after the cancelled 1 ms timer, so waiting for it gives that one its chance to fire
    // wrongly.
    loop.after(20ms, [&] { later = true; });
    ASSERT_TRUE(spinUntil([&] { return workerArrived && later; }));
    EXPECT_FALSE(cancelledRan);
    EXPECT_TRUE(onMain);
}

TEST(QtMainLoop, ContinuousClockIsMonotonic) {
    app();
    QtMainLoop loop;
    const auto a = loop.continuousNow();
    const auto b = loop.continuousNow();
    EXPECT_LE(a, b);
    EXPECT_LT(std::chrono::abs(loop.now() - std::chrono::system_clock::now()), 5s);
}

TEST(SyslogLog, MapsLevelsAndFormatsOneLinePerMessage) {
    using velmo::platform::LogLevel;
    using velmo::platform::linux_impl::SyslogLog;
    EXPECT_EQ(SyslogLog::priority(LogLevel::debug), LOG_DEBUG);
    EXPECT_EQ(SyslogLog::priority(LogLevel::info), LOG_INFO);
    EXPECT_EQ(SyslogLog::priority(LogLevel::notice), LOG_NOTICE);
    EXPECT_EQ(SyslogLog::priority(LogLevel::error), LOG_ERR);
    EXPECT_EQ(SyslogLog::line("AppRuntime", "Application-owned background runtime started"),
              "[AppRuntime] Application-owned background runtime started");
    SyslogLog log;
    log.write("AppRuntime", LogLevel::info, "test line");  // must not fail without a log daemon
}
