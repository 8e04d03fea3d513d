#include "platform/linux/QtMainLoop.h"
#include "platform/linux/SyslogLog.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>
#include <syslog.h>

#include <thread>

using namespace std::chrono_literals;
using velmo::platform::linux_impl::QtMainLoop;

namespace {

QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "velmo_linux_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* instance =
        QCoreApplication::instance() ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
    return *static_cast<QCoreApplication*>(instance);
}

// Spins Qt's event loop until the condition holds or a real-time limit passes.
bool spinUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

}  // namespace

TEST(QtMainLoop, RunsPostedTimedAndRepeatingWorkOnTheMainThread) {
    app();
    QtMainLoop loop;
    std::vector<std::string> order;
    loop.after(30ms, [&] { order.push_back("after"); });
    loop.post([&] { order.push_back("posted"); });
    int ticks = 0;
    velmo::platform::Cancellable timer;
    timer = loop.every(5ms, [&] {
        if (++ticks == 3) timer.cancel();
    });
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
    std::thread([&] {
        EXPECT_FALSE(loop.isMainThread());
        loop.post([&] {
            onMain = loop.isMainThread();
            workerArrived = true;
        });
    }).join();
    bool later = false;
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
