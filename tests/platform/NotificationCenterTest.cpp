/*
 * Exercises the notification centre within a process and the simulated one that spans processes,
 * both driven by a SimMainLoop. A post made on the main thread reaches its observers before post
 * returns, while a post from another thread, or over the bus, waits in the loop until the test
 * runs it. Most checks therefore look at the state both before and after the loop runs.
 */
#include "platform/NotificationCenter.h"
#include "platform/sim/SimDistributedNotificationCenter.h"
#include "platform/sim/SimMainLoop.h"

#include <gtest/gtest.h>

#include <thread>

using namespace velmo::platform;

TEST(NotificationCenter, DeliversByNameWithTheObjectAndStopsAfterRemoval) {
    auto loop = std::make_shared<sim::SimMainLoop>();
    NotificationCenter center(loop);
    std::vector<std::string> seen;
    auto token = center.addObserver("com.quintel.Velmo.navigate", [&](const Notification& n) {
        // The pointer form of any_cast gives null for an empty object or another type, where the
        // reference form would throw.
        const auto* page = std::any_cast<std::string>(&n.object);
        seen.push_back(page ? *page : "<none>");
    });
    center.post({"com.quintel.Velmo.navigate", std::string("Settings")});
    center.post({"other", std::string("ignored")});
    center.post({"com.quintel.Velmo.navigate", {}});
    EXPECT_EQ(seen, (std::vector<std::string>{"Settings", "<none>"}));
    EXPECT_EQ(center.observerCount("com.quintel.Velmo.navigate"), 1u);
    EXPECT_EQ(center.observerCount("other"), 0u);

    center.removeObserver(token);
    center.post({"com.quintel.Velmo.navigate", std::string("Donate")});
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(center.observerCount("com.quintel.Velmo.navigate"), 0u);
}

TEST(NotificationCenter, PostsFromOtherThreadsArriveOnTheMainLoop) {
    auto loop = std::make_shared<sim::SimMainLoop>();
    NotificationCenter center(loop);
    bool delivered = false;
    center.addObserver("n", [&](const Notification&) { delivered = loop->isMainThread(); });
    std::thread([&] { center.post({"n", {}}); }).join();
    // The thread has been joined, so its post is complete; a false here shows that the delivery
    // was queued and not made on that thread.
    EXPECT_FALSE(delivered);
    EXPECT_TRUE(loop->runUntil([&] { return delivered; }));
}

TEST(NotificationCenter, APostFromAnotherThreadReachesNobodyOnceTheCentreIsGone) {
    auto loop = std::make_shared<sim::SimMainLoop>();
    int delivered = 0;
    {
        NotificationCenter center(loop);
        center.addObserver("n", [&](const Notification&) { ++delivered; });
        std::thread([&] { center.post({"n", {}}); }).join();
    }
    // The queued task still runs and is counted, but it must find that the centre is gone and call
    // no observer.
    EXPECT_EQ(loop->runUntilIdle(), 1u);  // the delivery posted before the centre was destroyed
    EXPECT_EQ(delivered, 0);
}

TEST(SimDistributedNotificationCenter, ReachesEveryProcessOnTheBusAsynchronously) {
    auto bus = std::make_shared<sim::SimDistributedBus>();
    auto appLoop = std::make_shared<sim::SimMainLoop>();
    auto app = sim::SimDistributedNotificationCenter::make(appLoop, bus);
    // Both ends share one bus and one loop, so running appLoop delivers what either of them posts.
    auto extension = sim::SimDistributedNotificationCenter::make(appLoop, bus);

    int performed = 0, toggled = 0;
    auto t1 = app->addObserver("com.quintel.Velmo.performFinderAction", [&] { ++performed; });
    app->addObserver("com.quintel.Velmo.toggleHiddenFiles", [&] { ++toggled; });

    extension->post("com.quintel.Velmo.performFinderAction");
    EXPECT_EQ(performed, 0);
    appLoop->runUntilIdle();
    EXPECT_EQ(performed, 1);
    EXPECT_EQ(toggled, 0);

    app->removeObserver(t1);
    extension->post("com.quintel.Velmo.performFinderAction");
    appLoop->runUntilIdle();
    EXPECT_EQ(performed, 1);

    extension->setAvailable(false);
    extension->post("com.quintel.Velmo.toggleHiddenFiles");
    appLoop->runUntilIdle();
    EXPECT_EQ(toggled, 0);
    // Posts are recorded even while unavailable: two for the Finder action and the one that
    // reached nobody.
    EXPECT_EQ(extension->posted().size(), 3u);
}
