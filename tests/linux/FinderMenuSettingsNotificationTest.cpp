#include <gtest/gtest.h>

#include <QProcess>
#include <optional>

#include "QtTestApp.h"
#include "platform/linux/DBusDistributedNotificationCenter.h"
#include "platform/linux/PlistFileDefaults.h"
#include "platform/linux/QtMainLoop.h"
#include "platform/sim/SimAppInfo.h"
#include "shared/FinderNotificationNames.h"
#include "testkit/PrivateBus.h"
#include "testkit/ScopedEnvironment.h"
#include "testkit/TempDir.h"
#include "utilities/finder_actions/FinderMenuSettings.h"

using velmo::FinderAction;
using velmo::FinderMenuSettings;
using velmo::linux_tests::app;
using velmo::platform::linux_impl::DBusDistributedNotificationCenter;
using velmo::platform::linux_impl::PlistFileDefaultsStore;
using velmo::platform::linux_impl::QtMainLoop;
using velmo::testkit::PrivateBus;
using velmo::testkit::ScopedEnvironment;
using velmo::testkit::TempDir;

namespace {

// The extension's side in a second process: it hears every change of the menu switches once, and
// reads the switches the change wrote.
TEST(FinderMenuSettingsNotification, ASecondProcessHearsEachChangeOnceWithTheSwitchesWritten) {
    app();
    PrivateBus bus;
    if (!bus.problem().empty())
        GTEST_SKIP() << "no private session bus in this environment: " << bus.problem();
    TempDir home;
    ScopedEnvironment busAddress("DBUS_SESSION_BUS_ADDRESS", bus.address());
    ScopedEnvironment homeFolder("HOME", home.path().string());
    ScopedEnvironment configHome("XDG_CONFIG_HOME", (home / ".config").string());

    const std::string changed(velmo::FinderNotificationNames::velmoFinderMenuSettingsChanged);
    const std::string end = "com.quintel.Velmo.test.menu-listen-end";
    QProcess listener;
    listener.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    listener.start(
        QStringLiteral(VELMO_TEST_HELPER),
        {QStringLiteral("menu-listen"), QString::fromStdString(changed), QString::fromStdString(end)});
    ASSERT_TRUE(listener.waitForStarted(10000));
    while (!listener.canReadLine())
        ASSERT_TRUE(listener.waitForReadyRead(20000)) << "the listener never got ready";
    ASSERT_EQ(listener.readLine().trimmed().toStdString(), "ready");

    velmo::platform::Host host;
    host.defaults = std::make_shared<PlistFileDefaultsStore>(velmo::platform::Locations::fromProcess());
    host.appInfo = std::make_shared<velmo::platform::sim::SimAppInfo>();
    auto center = DBusDistributedNotificationCenter::make(std::make_shared<QtMainLoop>());
    ASSERT_TRUE(center->isAvailable());
    host.distributedNotifications = center;

    // The listener's next line, or "(none)" when nothing comes in time.
    const auto nextLine = [&listener]() -> std::string {
        while (!listener.canReadLine())
            if (!listener.waitForReadyRead(10000)) return "(none)";
        return listener.readLine().chopped(1).toStdString();
    };

    // The migration at the start writes but announces nothing.
    const auto settings = FinderMenuSettings::make(host);
    // Each change is heard once, after its switches were written. The listener answers before the
    // next change, so that it reads each state.
    settings->setEnabled(true, FinderAction::copyPath);
    EXPECT_EQ(nextLine(), "copyPath");
    settings->setEnabled(true, FinderAction::compareFiles);  // no switch: no change, no notice
    settings->setEnabled(true, FinderAction::openInTerminal);
    EXPECT_EQ(nextLine(), "copyPath,openInTerminal");
    settings->setEnabled(false, FinderAction::copyPath);
    EXPECT_EQ(nextLine(), "openInTerminal");
    settings->applyPortableSelection({"checksum", "toggleLock", "compareFiles"});
    EXPECT_EQ(nextLine(), "checksum,toggleLock");
    center->post(end);

    ASSERT_TRUE(listener.waitForFinished(20000));
    EXPECT_EQ(listener.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(listener.exitCode(), 0);
    // Nothing was heard twice.
    EXPECT_EQ(listener.readAllStandardOutput().toStdString(), "");
}

}  // namespace
