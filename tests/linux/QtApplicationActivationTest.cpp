// The application object tells the in-process notification centre when the application becomes the
// active one.
#include <gtest/gtest.h>

#include <QWindow>

#include "QtTestApp.h"
#include "platform/linux/QtApplication.h"
#include "platform/linux/QtMainLoop.h"

using namespace velmo;

TEST(QtApplicationActivation, BecomingActivePostsTheNotification) {
    auto* gui = linux_tests::guiApp();
    if (!gui) GTEST_SKIP() << "another test of this run made a core application";
    // Offscreen windows never make the application inactive again; a window of an earlier test in
    // this process may have made it active already.
    if (QGuiApplication::applicationState() == Qt::ApplicationActive) GTEST_SKIP() << "already active";
    auto application = std::make_shared<platform::linux_impl::QtApplication>();
    auto notifications =
        std::make_shared<platform::NotificationCenter>(std::make_shared<platform::linux_impl::QtMainLoop>());
    application->postActivationTo(notifications);
    int posts = 0;
    const auto token =
        notifications->addObserver(std::string(platform::kApplicationDidBecomeActiveNotification),
                                   [&](const platform::Notification&) { ++posts; });

    QWindow window;
    window.resize(200, 100);
    window.show();
    window.requestActivate();
    EXPECT_TRUE(linux_tests::spinUntil([&] { return posts == 1; }));
    // Another window of the active application is no new activation.
    QWindow second;
    second.show();
    second.requestActivate();
    EXPECT_TRUE(linux_tests::spinUntil([&] { return second.isActive(); }));
    EXPECT_EQ(posts, 1);
    notifications->removeObserver(token);
}
