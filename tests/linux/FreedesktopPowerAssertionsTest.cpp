// Keeping the machine awake through a fake desktop portal and a fake logind, each on a private bus.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>

#include "QtTestApp.h"
#include "platform/linux/FreedesktopPowerAssertions.h"
#include "platform/linux/PortalRequest.h"
#include "testkit/FakeDesktopService.h"
#include "testkit/PrivateBus.h"
#include "testkit/ScopedEnvironment.h"

using velmo::linux_tests::app;
using velmo::linux_tests::spinUntil;
using velmo::platform::linux_impl::FreedesktopPowerAssertions;
using velmo::platform::linux_impl::PortalRequest;
using velmo::testkit::FakeDesktopService;
using velmo::testkit::PrivateBus;

namespace {

// A connection of its own to the bus at the address, closed with the object.
struct BusConnection {
    // Qt looks connections up by name and hands back the existing one for a name in use. The
    // counter gives each object its own, as velmo-test-1 and velmo-test-2, so two connections to
    // the same address stay separate.
    explicit BusConnection(const std::string& address)
        : name(QStringLiteral("velmo-test-%1").arg(++counter)) {
        // An empty address stands for having no bus: a QDBusConnection made from a name nobody
        // opened is simply not connected.
        connection = std::make_unique<QDBusConnection>(
            address.empty() ? QDBusConnection(name)
                            : QDBusConnection::connectToBus(QString::fromStdString(address), name));
    }
    ~BusConnection() {
        // The reference goes first, because Qt keeps a connection open while a QDBusConnection
        // object still refers to it.
        connection.reset();
        QDBusConnection::disconnectFromBus(name);
    }
    static inline int counter = 0;
    QString name;
    std::unique_ptr<QDBusConnection> connection;
};

// The tests look for this text in the fakes' records, so a change here has to be made in those
// strings as well.
constexpr const char* kName = "Keep Awake aktif di Velmo";

TEST(FreedesktopPowerAssertions, ThePortalInhibitsSuspendWithTheReasonUntilTheRequestIsClosed) {
    app();
    FakeDesktopService portal(FakeDesktopService::Kind::portal);
    // Where the private bus or the fake service cannot start, the test is skipped and does not
    // fail.
    if (!portal.problem().empty()) GTEST_SKIP() << portal.problem();
    FakeDesktopService logind(FakeDesktopService::Kind::logind);
    if (!logind.problem().empty()) GTEST_SKIP() << logind.problem();
    BusConnection session(portal.busAddress()), system(logind.busAddress());
    FreedesktopPowerAssertions assertions(*session.connection, *system.connection);

    const auto id = assertions.preventIdleSleep(kName);
    ASSERT_TRUE(id.has_value());
    EXPECT_NE(*id, 0u);
    // The request is sent without waiting for an answer, so the record is polled while events are
    // handled. Flag 4 is the portal's suspend flag, and the token is velmo followed by the
    // assertion's id.
    ASSERT_TRUE(spinUntil([&] {
        return portal.record().find("inhibit window= flags=4 reason=Keep Awake aktif di Velmo token=velmo") !=
               std::string::npos;
    })) << portal.record();

    // The portal's inhibition lasts as long as its request object, so giving it back means closing
    // that object.
    assertions.release(*id);
    EXPECT_TRUE(spinUntil([&] {
        return portal.record().find("close /org/freedesktop/portal/desktop/request/") != std::string::npos;
    })) << portal.record();
    EXPECT_EQ(logind.record().find("inhibit"),
              std::string::npos);  // the portal answered: logind is not asked
}

// The portal's frontend may take its time (it asks the desktop, which may ask the user): the assertion
// is handed out at once, and one given back before the portal replied is closed once its request exists.
TEST(FreedesktopPowerAssertions, NothingWaitsForThePortalAndAnAssertionGivenBackEarlyIsClosedOnItsReply) {
    app();
    FakeDesktopService portal(FakeDesktopService::Kind::holdingPortal);
    if (!portal.problem().empty()) GTEST_SKIP() << portal.problem();
    FakeDesktopService logind(FakeDesktopService::Kind::logind);
    if (!logind.problem().empty()) GTEST_SKIP() << logind.problem();
    // The tester has its own connection to the portal's bus, so the test's control call is not
    // sent over the one the assertions use.
    BusConnection session(portal.busAddress()), system(logind.busAddress()), tester(portal.busAddress());
    FreedesktopPowerAssertions assertions(*session.connection, *system.connection);
    std::vector<FreedesktopPowerAssertions::AssertionId> lost;
    assertions.setLostHandler([&](FreedesktopPowerAssertions::AssertionId id) { lost.push_back(id); });
    // The request's path is built from the connection that asked and from the token, so it has to
    // be computed with session and not with tester. The line break ends the match: without it,
    // velmo1 would also be found in a line for velmo12.
    const auto closed = [&](FreedesktopPowerAssertions::AssertionId id) {
        const QString path = PortalRequest::objectPath(*session.connection, QStringLiteral("request"),
                                                       QStringLiteral("velmo%1").arg(id));
        return portal.record().find("close " + path.toStdString() + "\n") != std::string::npos;
    };

    // Two assertions, one to be released before the portal replies and one after.
    const auto early = assertions.preventIdleSleep(kName);
    const auto kept = assertions.preventIdleSleep(kName);
    ASSERT_TRUE(early && kept);
    // Messages on one connection arrive in order, so once the second token is recorded the first
    // request has arrived too.
    ASSERT_TRUE(spinUntil([&] {
        const std::string record = portal.record();
        return record.find("token=velmo" + std::to_string(*kept)) != std::string::npos;
    })) << portal.record();
    // Waiting for the portal's reply would have run into its time-out and asked logind.
    EXPECT_EQ(logind.record().find("inhibit"), std::string::npos) << logind.record();
    // The portal still holds its reply back, so the release has to be remembered until the reply
    // comes.
    assertions.release(*early);

    // Tells the fake to send the replies it has held back so far.
    const QDBusMessage reply = tester.connection->call(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/velmo/Test"),
        QStringLiteral("org.velmo.Test"), QStringLiteral("AnswerInhibitions")));
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_TRUE(spinUntil([&] { return closed(*early); })) << portal.record();
    // Checked once the early one is closed, so a reply that closed the wrong request or both would
    // show here.
    EXPECT_FALSE(closed(*kept)) << portal.record();
    assertions.release(*kept);
    EXPECT_TRUE(spinUntil([&] { return closed(*kept); })) << portal.record();
    // An assertion the caller gave back itself is not a lost one, even when its release came
    // before the reply.
    EXPECT_TRUE(lost.empty());
}

TEST(FreedesktopPowerAssertions, ARefusingPortalIsAFailureNotAskedAround) {
    app();
    FakeDesktopService portal(FakeDesktopService::Kind::refusingPortal);
    if (!portal.problem().empty()) GTEST_SKIP() << portal.problem();
    FakeDesktopService logind(FakeDesktopService::Kind::logind);
    if (!logind.problem().empty()) GTEST_SKIP() << logind.problem();
    BusConnection session(portal.busAddress()), system(logind.busAddress());
    FreedesktopPowerAssertions assertions(*session.connection, *system.connection);
    std::vector<FreedesktopPowerAssertions::AssertionId> lost;
    assertions.setLostHandler([&](FreedesktopPowerAssertions::AssertionId id) { lost.push_back(id); });

    const auto id = assertions.preventIdleSleep(kName);
    // The id is handed out before the portal answers, so a refusal cannot show in the return
    // value. It arrives through the lost handler.
    ASSERT_TRUE(id.has_value());
    ASSERT_TRUE(spinUntil([&] { return !lost.empty(); })) << portal.record();
    EXPECT_EQ(lost, std::vector<FreedesktopPowerAssertions::AssertionId>{*id});
    EXPECT_NE(portal.record().find("inhibit"), std::string::npos);
    // A portal that refuses has decided, and going to logind would override it. Logind is asked
    // only when there is no portal or, as in the next test, when the desktop cannot inhibit
    // suspend.
    EXPECT_EQ(logind.record().find("inhibit"), std::string::npos);
}

// The real frontend before a desktop that cannot inhibit suspend: it replies with a request and then
// answers it with a failure, as GTK's desktop does for the suspend flag.
TEST(FreedesktopPowerAssertions, ADesktopThatCannotInhibitSuspendHandsOverToLogind) {
    app();
    FakeDesktopService portal(FakeDesktopService::Kind::inhibitUnsupportedPortal);
    if (!portal.problem().empty()) GTEST_SKIP() << portal.problem();
    FakeDesktopService logind(FakeDesktopService::Kind::logind);
    if (!logind.problem().empty()) GTEST_SKIP() << logind.problem();
    BusConnection session(portal.busAddress()), system(logind.busAddress());
    FreedesktopPowerAssertions assertions(*session.connection, *system.connection);
    std::vector<FreedesktopPowerAssertions::AssertionId> lost;
    assertions.setLostHandler([&](FreedesktopPowerAssertions::AssertionId id) { lost.push_back(id); });

    const auto id = assertions.preventIdleSleep(kName);
    ASSERT_TRUE(id.has_value());
    // Logind is asked only after the portal's failure has come in, so both records are printed if
    // this never happens.
    ASSERT_TRUE(spinUntil([&] { return logind.record().find("inhibit what=idle") != std::string::npos; }))
        << portal.record() << logind.record();
    EXPECT_NE(portal.record().find("impl-inhibit flags=4"), std::string::npos) << portal.record();
    // The handover happens behind the same id: the caller hears of no loss, and the release below
    // ends logind's inhibitor instead of a portal request.
    EXPECT_TRUE(lost.empty());
    assertions.release(*id);
    EXPECT_TRUE(spinUntil([&] { return logind.record().find("released") != std::string::npos; }))
        << logind.record();
}

TEST(FreedesktopPowerAssertions, WithoutAPortalLogindsIdleInhibitorIsHeldUntilItsDescriptorCloses) {
    app();
    // A running session bus on which no portal is registered, which differs from having no bus at
    // all.
    PrivateBus emptySession;
    if (!emptySession.problem().empty()) GTEST_SKIP() << emptySession.problem();
    FakeDesktopService logind(FakeDesktopService::Kind::logind);
    if (!logind.problem().empty()) GTEST_SKIP() << logind.problem();
    BusConnection session(emptySession.address()), system(logind.busAddress());
    FreedesktopPowerAssertions assertions(*session.connection, *system.connection);

    const auto id = assertions.preventIdleSleep(kName);
    ASSERT_TRUE(id.has_value());
    // Logind is asked to block the idle action, with the caller's text passed on as the reason.
    ASSERT_TRUE(spinUntil([&] {
        return logind.record().find("inhibit what=idle who=Velmo why=Keep Awake aktif di Velmo mode=block") !=
               std::string::npos;
    })) << logind.record();
    // The inhibitor lives as long as the descriptor: nothing is released before it is closed.
    EXPECT_EQ(logind.record().find("released"), std::string::npos);
    assertions.release(*id);
    EXPECT_TRUE(spinUntil([&] { return logind.record().find("released") != std::string::npos; }))
        << logind.record();
}

// Most launches never ask logind: the desktop's own assertions connect to the system bus only when
// they first do, so that the launch does not wait for the handshake.
TEST(FreedesktopPowerAssertions, TheDesktopsAssertionsConnectToTheSystemBusOnlyWhenLogindIsFirstAsked) {
    app();
    PrivateBus emptySession;
    if (!emptySession.problem().empty()) GTEST_SKIP() << emptySession.problem();
    FakeDesktopService logind(FakeDesktopService::Kind::logind);
    if (!logind.problem().empty()) GTEST_SKIP() << logind.problem();
    // Both addresses are set before the assertions are made, because the default constructor takes
    // no connections and finds the buses through the environment.
    velmo::testkit::ScopedEnvironment sessionAddress("DBUS_SESSION_BUS_ADDRESS", emptySession.address());
    velmo::testkit::ScopedEnvironment systemAddress("DBUS_SYSTEM_BUS_ADDRESS", logind.busAddress());
    BusConnection observer(logind.busAddress());
    // The bus gives every connection one unique name that starts with a colon. Counting only those
    // leaves out well-known names, which a connection can own in addition.
    const auto connections = [&] {
        const QDBusMessage reply = observer.connection->call(QDBusMessage::createMethodCall(
            "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames"));
        int unique = 0;
        for (const QString& name : reply.arguments().value(0).toStringList()) unique += name.startsWith(':');
        return unique;
    };
    const int before = connections();
    // The observer itself is connected, so a count of 0 would mean that the call failed and that
    // the comparisons below prove nothing.
    ASSERT_GT(before, 0);

    FreedesktopPowerAssertions assertions;
    // Constructing the assertions must not have opened a connection to the system bus yet.
    EXPECT_EQ(connections(), before);
    const auto id = assertions.preventIdleSleep(kName);
    ASSERT_TRUE(id.has_value()) << logind.record();
    ASSERT_TRUE(spinUntil([&] { return logind.record().find("inhibit what=idle who=Velmo") != std::string::npos; }))
        << logind.record();
    // The first request to logind opens exactly one connection.
    EXPECT_EQ(connections(), before + 1);
    assertions.release(*id);
}

TEST(FreedesktopPowerAssertions, WithNeitherServiceNothingIsHeld) {
    app();
    PrivateBus emptySession, emptySystem(PrivateBus::Kind::system);
    if (!emptySession.problem().empty()) GTEST_SKIP() << emptySession.problem();
    if (!emptySystem.problem().empty()) GTEST_SKIP() << emptySystem.problem();
    // With a bus to ask on, the assertion is handed out while asked for and reported lost once nobody
    // answered; without any, there is nothing at once.
    const struct {
        const char* what;
        std::string session, system;
    } cases[] = {{"empty buses", emptySession.address(), emptySystem.address()},
                 {"an empty session bus and no system bus", emptySession.address(), ""},
                 {"no bus", "", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // An empty address gives an unconnected object, so the last case has no bus on either
        // side.
        BusConnection session(c.session), system(c.system);
        FreedesktopPowerAssertions assertions(*session.connection, *system.connection);
        std::vector<FreedesktopPowerAssertions::AssertionId> lost;
        assertions.setLostHandler([&](FreedesktopPowerAssertions::AssertionId id) { lost.push_back(id); });
        const auto id = assertions.preventIdleSleep(kName);
        // The session bus alone decides whether an id is handed out. In the second case the system
        // bus is missing too, but the portal can still be asked for, so there is an id and the
        // loss follows later.
        if (c.session.empty()) {
            EXPECT_FALSE(id.has_value());
            continue;
        }
        ASSERT_TRUE(id.has_value());
        EXPECT_TRUE(spinUntil([&] { return !lost.empty(); }));
        // The comparison with a list of one id also catches a loss reported twice.
        EXPECT_EQ(lost, std::vector<FreedesktopPowerAssertions::AssertionId>{*id});
    }
}

TEST(FreedesktopPowerAssertions, AnInhibitionThePortalEndsLaterIsReportedLostOnce) {
    app();
    FakeDesktopService portal(FakeDesktopService::Kind::portal);
    if (!portal.problem().empty()) GTEST_SKIP() << portal.problem();
    // No logind is on this bus, so nothing else could take the inhibition over when the portal
    // ends it.
    PrivateBus emptySystem(PrivateBus::Kind::system);
    if (!emptySystem.problem().empty()) GTEST_SKIP() << emptySystem.problem();
    BusConnection session(portal.busAddress()), system(emptySystem.address());
    FreedesktopPowerAssertions assertions(*session.connection, *system.connection);
    std::vector<FreedesktopPowerAssertions::AssertionId> lost;
    assertions.setLostHandler([&](FreedesktopPowerAssertions::AssertionId id) { lost.push_back(id); });

    // Counts the close lines in the portal's record; each search starts one character after the
    // last hit.
    const auto closes = [&] {
        const std::string record = portal.record();
        std::size_t count = 0;
        for (auto at = record.find("close "); at != std::string::npos; at = record.find("close ", at + 1)) ++count;
        return count;
    };
    // The second is given back by the caller and the first is ended by the portal, so the test can
    // tell that only the latter counts as lost.
    const auto first = assertions.preventIdleSleep(kName);
    const auto second = assertions.preventIdleSleep(kName);
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(spinUntil([&] {
        return portal.record().find("token=velmo" + std::to_string(*second)) != std::string::npos;
    })) << portal.record();
    assertions.release(*second);
    // The one close belongs to the second assertion, and giving it back must not reach the lost
    // handler.
    ASSERT_TRUE(spinUntil([&] { return closes() == 1; })) << portal.record();
    EXPECT_TRUE(lost.empty());

    // The portal gives the inhibition up on its own, some time after granting it.
    const QDBusMessage reply = session.connection->call(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/velmo/Test"),
        QStringLiteral("org.velmo.Test"), QStringLiteral("DropInhibitions")));
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    // The call above returns when the fake has replied; the loss is reported while events are
    // handled, so it is waited for.
    ASSERT_TRUE(spinUntil([&] { return !lost.empty(); })) << portal.record();
    // Only the first is reported, since the second was released before the portal dropped its
    // inhibitions.
    EXPECT_EQ(lost, std::vector<FreedesktopPowerAssertions::AssertionId>{*first});
    // Nothing is left to give back: a release closes no request.
    const auto closedBefore = closes();
    assertions.release(*first);
    EXPECT_EQ(closes(), closedBefore);
}

}  // namespace
