// Starting the screen saver through stand-in screen savers on a private session bus.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>

#include "QtTestApp.h"
#include "platform/linux/DBusScreenSaver.h"
#include "testkit/FakeDesktopService.h"
#include "testkit/PrivateBus.h"

using velmo::linux_tests::app;
using velmo::platform::linux_impl::DBusScreenSaver;
using velmo::testkit::FakeDesktopService;
using velmo::testkit::PrivateBus;

namespace {

// Starts the screen saver on a connection of its own to the bus and returns whether one was asked.
// The stand-in's record is complete afterwards: a later call from the same connection is handled after
// the unawaited SetActive.
bool startOn(const std::string& address, const char* roundTripTo = nullptr) {
    static int counter = 0;
    const QString name = QStringLiteral("velmo-screensaver-%1").arg(++counter);
    bool started = false;
    {
        QDBusConnection connection = QDBusConnection::connectToBus(QString::fromStdString(address), name);
        started = DBusScreenSaver(connection).start();
        if (roundTripTo)
            connection.call(QDBusMessage::createMethodCall(
                QString::fromLatin1(roundTripTo), QStringLiteral("/"),
                QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")));
    }
    QDBusConnection::disconnectFromBus(name);
    return started;
}

}  // namespace

TEST(DBusScreenSaver, TheFreedesktopScreenSaverComesFirst) {
    app();
    FakeDesktopService savers(FakeDesktopService::Kind::screenSavers);
    if (!savers.problem().empty()) GTEST_SKIP() << savers.problem();
    EXPECT_TRUE(startOn(savers.busAddress(), "org.freedesktop.ScreenSaver"));
    EXPECT_EQ(savers.record(), "setactive org.freedesktop.ScreenSaver True\n");
}

TEST(DBusScreenSaver, TheGnomeScreenSaverAloneIsUsed) {
    app();
    FakeDesktopService saver(FakeDesktopService::Kind::gnomeScreenSaver);
    if (!saver.problem().empty()) GTEST_SKIP() << saver.problem();
    EXPECT_TRUE(startOn(saver.busAddress(), "org.gnome.ScreenSaver"));
    EXPECT_EQ(saver.record(), "setactive org.gnome.ScreenSaver True\n");
}

TEST(DBusScreenSaver, WithoutAScreenSaverOrABusNoneIsStarted) {
    app();
    PrivateBus bus;
    if (!bus.problem().empty()) GTEST_SKIP() << bus.problem();
    EXPECT_FALSE(startOn(bus.address()));
    EXPECT_FALSE(DBusScreenSaver(QDBusConnection(QStringLiteral("velmo-no-such-connection"))).start());
}
