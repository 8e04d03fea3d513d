// Sleep, wake, lock and unlock from a fake logind on a private system bus, driving the services that
// act on them.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>

#include "QtTestApp.h"
#include "platform/linux/LogindSystemEvents.h"
#include "platform/linux/QtMainLoop.h"
#include "platform/sim/SimPasteboard.h"
#include "platform/sim/SimPointerControl.h"
#include "platform/sim/SimScreens.h"
#include "testkit/FakeDesktopService.h"
#include "testkit/ScopedEnvironment.h"
#include "utilities/ClipboardService.h"
#include "utilities/PointerService.h"

using velmo::linux_tests::app;
using velmo::linux_tests::spinUntil;
using velmo::platform::linux_impl::LogindSystemEvents;
using velmo::platform::linux_impl::QtMainLoop;
using velmo::testkit::FakeDesktopService;

namespace {

// Starts a fake logind on a bus of its own and connects to it. The tests give that connection to
// the code under test and also use it to make the fake announce events.
struct LogindSystemEventsTest : ::testing::Test {
    std::unique_ptr<FakeDesktopService> logind;
    std::unique_ptr<QDBusConnection> bus;

    // Virtual so that a derived fixture can start the fake in another state. This works because
    // SetUp makes the call; in the constructor the override would not be reached yet.
    virtual FakeDesktopService::Kind kind() const { return FakeDesktopService::Kind::logind; }

    void SetUp() override {
        // The Qt application has to exist first, as signals from the bus are delivered through its
        // event loop.
        app();
        logind = std::make_unique<FakeDesktopService>(kind());
        // Skipping here keeps the test body from running, so the body can rely on a bus. TearDown
        // still runs and copes with an empty pointer.
        if (!logind->problem().empty()) GTEST_SKIP() << logind->problem();
        bus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QString::fromStdString(logind->busAddress()), name()));
        ASSERT_TRUE(bus->isConnected());
    }
    void TearDown() override {
        // The object is only a handle. Qt keeps the connection itself under its name until
        // disconnectFromBus is called, so both steps are needed.
        bus.reset();
        QDBusConnection::disconnectFromBus(name());
    }
    // The running test's name serves as the connection name. Qt returns the existing connection
    // for a name it already knows, so tests sharing a name would share a connection.
    static QString name() {
        return QString::fromStdString(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }

    // Asks the fake logind to announce something.
    void drive(const char* method, bool value) {
        auto call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/velmo/Test"),
            QStringLiteral("org.velmo.Test"), QString::fromLatin1(method));
        call << value;
        // Blocks until the fake has replied. Observers may hear of the event only later, when the
        // event loop runs, which is why the tests follow this with spinUntil.
        const QDBusMessage reply = bus->call(call);
        ASSERT_NE(reply.type(), QDBusMessage::ErrorMessage) << reply.errorMessage().toStdString();
    }
};

TEST_F(LogindSystemEventsTest, SleepAndLockClearTheClipboardWakeAndUnlockCentreThePointer) {
    auto loop = std::make_shared<QtMainLoop>();
    auto events = std::make_shared<LogindSystemEvents>(*bus);
    // In an object path logind writes a leading digit as an underscore and its hexadecimal code,
    // so session 1 becomes _31.
    EXPECT_EQ(events->sessionPath().toStdString(), "/org/freedesktop/login1/session/_31");
    EXPECT_NE(logind->record().find("session auto"), std::string::npos) << logind->record();

    auto pasteboard = std::make_shared<velmo::platform::sim::SimPasteboard>();
    auto clipboard = velmo::ClipboardService::make(loop, pasteboard, events);
    clipboard->setAutoClear(true);
    auto pointerControl = std::make_shared<velmo::platform::sim::SimPointerControl>();
    auto screens = std::make_shared<velmo::platform::sim::SimScreens>(
        std::make_shared<velmo::platform::NotificationCenter>(loop));
    auto pointer = velmo::PointerService::make(loop, pointerControl, events, screens);
    pointer->setCenterAfterWake(true);

    // True announces the coming sleep and clears the clipboard; false announces the wake and moves
    // the pointer.
    drive("EmitPrepareForSleep", true);
    ASSERT_TRUE(spinUntil([&] { return pasteboard->clearCount() == 1; }));
    drive("EmitPrepareForSleep", false);
    ASSERT_TRUE(spinUntil([&] { return pointerControl->warps().size() == 1; }));

    // Fills the pasteboard again, as the sleep has emptied it and the lock needs something to
    // clear.
    pasteboard->simulateCopy();
    drive("SetLockedHint", true);
    ASSERT_TRUE(spinUntil([&] { return pasteboard->clearCount() == 2; }));
    EXPECT_FALSE(pasteboard->hasContents());
    drive("SetLockedHint", true);  // no change: no second lock
    drive("SetLockedHint", false);
    ASSERT_TRUE(spinUntil([&] { return pointerControl->warps().size() == 2; }));
    EXPECT_EQ(pointerControl->warps()[1], (velmo::platform::Point{720, 450}));
    // The unlock was sent after the repeated lock hint and has been handled by now, so a second
    // clearing would already show in this count.
    EXPECT_EQ(pasteboard->clearCount(), 2);
}

TEST_F(LogindSystemEventsTest, ObserversRemovedHearNothing) {
    LogindSystemEvents events(*bus);
    int heard = 0;
    const auto token = events.addObserver(velmo::platform::SystemEvent::willSleep, [&] { ++heard; });
    int woke = 0;
    events.addObserver(velmo::platform::SystemEvent::didWake, [&] { ++woke; });
    drive("EmitPrepareForSleep", true);
    ASSERT_TRUE(spinUntil([&] { return heard == 1; }));
    events.removeObserver(token);
    // That nothing is heard cannot be waited for. The wake observer, still registered, serves as a
    // marker instead: the wake is sent after the second sleep, so once it is heard the sleep has
    // passed without reaching the removed observer.
    drive("EmitPrepareForSleep", true);
    drive("EmitPrepareForSleep", false);
    ASSERT_TRUE(spinUntil([&] { return woke == 1; }));
    EXPECT_EQ(heard, 1);
}

// Started by the desktop's service manager, the program is in no session of its own.
struct LogindOutsideSession : LogindSystemEventsTest {
    FakeDesktopService::Kind kind() const override { return FakeDesktopService::Kind::logindOutsideSession; }
};

TEST_F(LogindOutsideSession, LockIsFollowedInTheNamedSessionElseInTheUsersDisplaySession) {
    struct Case {
        std::optional<std::string> sessionId;
        const char* path;
    };
    // A session named by the variable is used if logind knows it, as with c7. An absent variable
    // and the unknown name gone both lead to the display session c9.
    for (const auto& c : {Case{"c7", "/org/freedesktop/login1/session/c7"},
                          Case{std::nullopt, "/org/freedesktop/login1/session/c9"},
                          Case{"gone", "/org/freedesktop/login1/session/c9"}}) {
        SCOPED_TRACE(c.sessionId.value_or("(unset)"));
        velmo::testkit::ScopedEnvironment sessionId("XDG_SESSION_ID", c.sessionId);
        // Built anew in each pass, after the variable is set, so that the session is looked up
        // under that value.
        LogindSystemEvents events(*bus);
        EXPECT_EQ(events.sessionPath().toStdString(), c.path) << logind->record();
    }
    const std::string record = logind->record();
    // The record shows that the fallback asked for the automatic session and for the user with
    // this process's ID.
    EXPECT_NE(record.find("session auto"), std::string::npos) << record;
    EXPECT_NE(record.find("user " + std::to_string(::getuid())), std::string::npos) << record;

    LogindSystemEvents events(*bus);
    int locked = 0;
    int unlocked = 0;
    events.addObserver(velmo::platform::SystemEvent::screenLocked, [&] { ++locked; });
    events.addObserver(velmo::platform::SystemEvent::screenUnlocked, [&] { ++unlocked; });
    drive("SetLockedHint", true);
    ASSERT_TRUE(spinUntil([&] { return locked == 1; }));
    drive("SetLockedHint", false);
    ASSERT_TRUE(spinUntil([&] { return unlocked == 1; }));
    // Checked again after the unlock, which must not count as another lock.
    EXPECT_EQ(locked, 1);
}

}  // namespace
