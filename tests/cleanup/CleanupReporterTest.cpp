// How a scan's or a clean run's reports reach the main thread: all of them, in order, before the
// result, for at most one wake of the main loop a frame.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

#include "cleanup/CleanupEngine.h"
#include "platform/sim/SimMainLoop.h"

using namespace velmo::cleanup;
using namespace std::chrono_literals;
using velmo::platform::sim::SimMainLoop;

namespace {

struct CountingLoop : SimMainLoop {
    std::atomic<int> posts{0};
    void post(Task task) override {
        ++posts;
        SimMainLoop::post(std::move(task));
    }
};

using Seen = std::vector<std::pair<double, std::string>>;

struct Rig {
    std::shared_ptr<CountingLoop> loop = std::make_shared<CountingLoop>();
    CleanupEngine engine{velmo::platform::Locations::fromMap({}),
                         {},
                         {},
                         {},
                         {},
                         nullptr,
                         nullptr,
                         loop,
                         nullptr,
                         nullptr,
                         {}};
    Seen seen;
    CleanupReporter<int> reporter{engine, nullptr,
                                  [this](double f, const std::string& s) { seen.emplace_back(f, s); },
                                  [this](int result) { seen.emplace_back(-1.0, std::to_string(result)); }};
};

constexpr auto kFrame = CleanupReporter<int>::kFrame;

}  // namespace

TEST(CleanupReporter, DeliversEveryReportInOrderWakingTheMainLoopAtMostOnceAFrame) {
    Rig r;
    // A burst from the worker wakes the main loop once.
    Seen sent;
    std::thread worker([&] {
        for (int i = 0; i < 1000; ++i) {
            sent.emplace_back(i / 1000.0, i < 500 ? "Lagi cek A…" : "Lagi cek B…");
            r.reporter.progress(sent.back().first, sent.back().second);
        }
    });
    worker.join();
    EXPECT_EQ(r.loop->posts, 1);
    r.loop->runUntilIdle();
    EXPECT_EQ(r.seen, sent);

    // Reports within the frame of that delivery wait for its end, and wake nothing more.
    r.reporter.progress(0.5, "C");
    r.loop->runUntilIdle();
    r.reporter.progress(0.6, "C");
    EXPECT_EQ(r.loop->posts, 2);
    r.loop->advance(kFrame - 1ms);
    EXPECT_EQ(r.seen.size(), sent.size());
    r.loop->advance(1ms);
    ASSERT_EQ(r.seen.size(), sent.size() + 2);
    EXPECT_EQ(r.seen.back(), std::make_pair(0.6, std::string("C")));

    // Once a frame has gone by, a report is delivered at once.
    r.loop->advance(kFrame);
    r.reporter.progress(0.7, "D");
    r.loop->runUntilIdle();
    EXPECT_EQ(r.seen.back(), std::make_pair(0.7, std::string("D")));
    EXPECT_EQ(r.loop->posts, 3);
}

TEST(CleanupReporter, TheResultFollowsEveryReportWhileADeliveryWaitsForItsFrame) {
    Rig r;
    r.reporter.progress(0.25, "A");
    r.loop->runUntilIdle();
    r.reporter.progress(0.5, "A");
    r.loop->runUntilIdle();  // the frame is not over: this one waits
    r.reporter.finish("Beres", 7);
    r.loop->runUntilIdle();
    const Seen expected{{0.25, "A"}, {0.5, "A"}, {1.0, "Beres"}, {-1.0, "7"}};
    EXPECT_EQ(r.seen, expected);
    r.loop->advance(kFrame);  // the waiting delivery finds nothing left
    EXPECT_EQ(r.seen, expected);
}

TEST(CleanupReporter, ADeliveryStillWaitingAfterTheResultHoldsNoCallback) {
    // The callbacks hold their owners, and the owners often hold the main loop: a waiting timer that
    // kept them would keep all of it alive for good.
    auto loop = std::make_shared<SimMainLoop>();
    CleanupEngine engine{velmo::platform::Locations::fromMap({}), {}, {}, {}, {}, nullptr, nullptr, loop,
                         nullptr, nullptr, {}};
    auto owner = std::make_shared<int>(0);
    const std::weak_ptr<int> watched = owner;
    {
        CleanupReporter<int> reporter{engine, nullptr, [owner](double, const std::string&) { ++*owner; },
                                      [owner](int) { ++*owner; }};
        reporter.progress(0.25, "A");
        loop->runUntilIdle();
        reporter.progress(0.5, "A");
        loop->runUntilIdle();  // this delivery waits for its frame
        reporter.finish("Beres", 7);
    }
    loop->runUntilIdle();
    EXPECT_EQ(*owner, 4);
    owner.reset();
    EXPECT_TRUE(watched.expired());
}
