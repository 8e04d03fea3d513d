/*
 * Exercises a notification centre that carries named notices between processes as D-Bus signals,
 * on a private bus or without one. The notice's name, mapped to a valid member name, becomes the
 * signal's member, while the full name travels as its argument and decides which observers run.
 * Deliveries are awaited by spinning the Qt event loop: the tests post, spin until one counter
 * moves and only then check the counters that must have stayed at zero. A signal sent last serves
 * as the marker for this, since one sender's signals arrive in order.
 */
#include "platform/linux/DBusDistributedNotificationCenter.h"
#include "platform/linux/QtMainLoop.h"
#include "QtTestApp.h"
#include "testkit/ScopedEnvironment.h"
#include "testkit/PrivateBus.h"
#include "testkit/TempDir.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <optional>

using namespace std::chrono_literals;
using velmo::linux_tests::app;
using velmo::linux_tests::spinUntil;
using velmo::platform::linux_impl::DBusDistributedNotificationCenter;
using velmo::platform::linux_impl::QtMainLoop;
using velmo::testkit::PrivateBus;
using velmo::testkit::ScopedEnvironment;

namespace {

constexpr const char* kPerform = "com.quintel.Velmo.performFinderAction";
constexpr const char* kToggle = "com.quintel.Velmo.toggleHiddenFiles";
constexpr const char* kSettings = "com.quintel.Velmo.finderMenuSettingsChanged";

// The D-Bus rule for a member name: 1 to 255 of [A-Za-z0-9_], not starting with a digit.
bool isValidMemberName(const std::string& member) {
    if (member.empty() || member.size() > 255 || (member[0] >= '0' && member[0] <= '9')) return false;
    // Compares ASCII ranges by hand, since isalnum would depend on the locale.
    for (const char c : member)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}

// Members are destroyed in reverse order, so the environment variable is put back before the bus
// goes, and the loop goes last. The tests hold their centres in locals, which are released before
// any of these.
class DBusNotificationBus : public ::testing::Test {
protected:
    void SetUp() override {
        app();
        if (!bus_.problem().empty())
            GTEST_SKIP() << "no private session bus in this environment: " << bus_.problem();
        // makeCenter passes no address, so the variable has to name the private bus before a test
        // makes its first centre. On a skip, SetUp returns before this line and the environment
        // stays untouched.
        environment_.emplace("DBUS_SESSION_BUS_ADDRESS", bus_.address());
    }

    std::shared_ptr<DBusDistributedNotificationCenter> makeCenter() {
        auto center = DBusDistributedNotificationCenter::make(loop_);
        EXPECT_TRUE(center->isAvailable());
        return center;
    }

    // Returns once the centre's subscription is in force on the bus: its own post has come back.
    static void waitUntilSubscribed(DBusDistributedNotificationCenter& center) {
        bool back = false;
        const auto token = center.addObserver("com.quintel.Velmo.test.ready", [&] { back = true; });
        center.post("com.quintel.Velmo.test.ready");
        ASSERT_TRUE(spinUntil([&] { return back; }));
        // The observer writes to a local variable, so it must be gone before this function
        // returns.
        center.removeObserver(token);
    }

    // Gives the helper's exit code, or -1 when it does not start, takes longer than 20 seconds or
    // crashes. The second wait lets the killed process end before its QProcess is destroyed.
    static int runHelper(const QStringList& arguments) {
        QProcess helper;
        helper.setProcessChannelMode(QProcess::ForwardedChannels);
        helper.start(QStringLiteral(VELMO_TEST_HELPER), arguments);
        if (!helper.waitForFinished(20000)) {
            helper.kill();
            helper.waitForFinished();
            return -1;
        }
        return helper.exitStatus() == QProcess::NormalExit ? helper.exitCode() : -1;
    }

    std::shared_ptr<QtMainLoop> loop_ = std::make_shared<QtMainLoop>();
    PrivateBus bus_;
    std::optional<ScopedEnvironment> environment_;
};

}  // namespace

TEST(DBusDistributedNotificationCenter, MapsNamesToValidDistinctMemberNames) {
    // In the cases below, each byte outside the allowed set becomes one underscore, so the two
    // UTF-8 bytes that end "caf\xc3\xa9" give two. A leading digit is kept behind an added
    // underscore, and these 300 letters are cut to the limit of 255.
    const std::string longName(300, 'a');
    const std::vector<std::pair<std::string, std::string>> cases = {
        {kPerform, "com_quintel_Velmo_performFinderAction"},
        {kToggle, "com_quintel_Velmo_toggleHiddenFiles"},
        {kSettings, "com_quintel_Velmo_finderMenuSettingsChanged"},
        {"com.quintel.Velmo.finder-menu.v2", "com_quintel_Velmo_finder_menu_v2"},
        {"2nd.notice", "_2nd_notice"},
        {"_private", "_private"},
        {"a b/c:d", "a_b_c_d"},
        {"caf\xc3\xa9", "caf__"},
        {"", "_"},
        {longName, std::string(255, 'a')},
    };
    for (const auto& [name, member] : cases) {
        SCOPED_TRACE(name);
        const std::string mapped = DBusDistributedNotificationCenter::memberName(name);
        EXPECT_EQ(mapped, member);
        EXPECT_TRUE(isValidMemberName(mapped));
    }
    // The application's own names never meet.
    EXPECT_NE(DBusDistributedNotificationCenter::memberName(kPerform),
              DBusDistributedNotificationCenter::memberName(kToggle));
}

TEST(DBusDistributedNotificationCenter, WithoutASessionBusIsUnavailableAndDoesNothing) {
    app();
    velmo::testkit::TempDir dir;
    auto loop = std::make_shared<QtMainLoop>();
    std::vector<std::shared_ptr<DBusDistributedNotificationCenter>> centers;
    {
        // The variable is unset only within this scope; the centres made after it are given an
        // address of their own.
        ScopedEnvironment noBus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
        centers.push_back(DBusDistributedNotificationCenter::make(loop));
    }
    centers.push_back(DBusDistributedNotificationCenter::make(loop, ""));
    centers.push_back(
        DBusDistributedNotificationCenter::make(loop, "unix:path=" + (dir / "no-bus").string()));
    centers.push_back(DBusDistributedNotificationCenter::make(loop, "not an address"));
    for (const auto& center : centers) {
        EXPECT_FALSE(center->isAvailable());
        int calls = 0;
        const auto token = center->addObserver(kPerform, [&] { ++calls; });
        // A token comes back even without a bus, so callers can keep and remove it without asking
        // isAvailable first.
        EXPECT_TRUE(token);
        center->post(kPerform);
        // Lets a queued delivery run, so that the zero below does not just mean a call still
        // waiting.
        QCoreApplication::processEvents();
        EXPECT_EQ(calls, 0);
        center->removeObserver(token);
    }
}

TEST_F(DBusNotificationBus, PostFromAnotherProcessReachesOnlyObserversOfThatName) {
    auto center = makeCenter();
    int perform = 0, toggle = 0, settings = 0, sameMember = 0;
    center->addObserver(kPerform, [&] { ++perform; });
    center->addObserver(kToggle, [&] { ++toggle; });
    center->addObserver(kSettings, [&] { ++settings; });
    // Maps to the same member as kPerform: the original name decides.
    center->addObserver("com_quintel_Velmo_performFinderAction", [&] { ++sameMember; });
    waitUntilSubscribed(*center);

    ASSERT_EQ(runHelper({"notify", kToggle, kPerform}), 0);
    // Signals from one sender arrive in order, so the toggle has been handled once the action has.
    ASSERT_TRUE(spinUntil([&] { return perform == 1; }));
    EXPECT_EQ(toggle, 1);
    EXPECT_EQ(settings, 0);
    EXPECT_EQ(sameMember, 0);
}

TEST_F(DBusNotificationBus, PosterReceivesItsOwnPostsAndRemovedObserversAreNotCalled) {
    auto center = makeCenter();
    const std::string name = "com.quintel.Velmo.2nd-notice";
    int first = 0, removedBefore = 0, removedDuring = 0;
    velmo::platform::ObserverToken during;
    // The callback reads the token only when it runs, and by then it has been assigned. It has to
    // run before the observer it removes, so it is registered first.
    center->addObserver(name, [&] {
        ++first;
        center->removeObserver(during);
    });
    const auto before = center->addObserver(name, [&] { ++removedBefore; });
    during = center->addObserver(name, [&] { ++removedDuring; });
    center->removeObserver(before);

    center->post(name);
    ASSERT_TRUE(spinUntil([&] { return first == 1; }));
    // A second post marks the end of the first delivery.
    int second = 0;
    center->addObserver(kSettings, [&] { ++second; });
    center->post(kSettings);
    ASSERT_TRUE(spinUntil([&] { return second == 1; }));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(removedBefore, 0);
    EXPECT_EQ(removedDuring, 0);
}

TEST_F(DBusNotificationBus, PostsOfACentreDestroyedAtOnceStillArriveAndItsObserversAreNotCalled) {
    auto listener = makeCenter();
    int heard = 0;
    listener->addObserver(kSettings, [&] { ++heard; });
    // A D-Bus signal is not kept for later subscribers, so the listener must be subscribed before
    // the poster sends.
    waitUntilSubscribed(*listener);

    bool posterCalled = false;
    auto poster = makeCenter();
    poster->addObserver(kSettings, [&] { posterCalled = true; });
    poster->post(kSettings);
    // Let go right after the post, with no turn of the event loop between: the message must still
    // go out, and the poster's own observer must stay silent.
    poster.reset();
    ASSERT_TRUE(spinUntil([&] { return heard == 1; }));
    EXPECT_FALSE(posterCalled);
}

TEST_F(DBusNotificationBus, IgnoresSignalsOfOtherPathsInterfacesAndMismatchedNames) {
    auto center = makeCenter();
    int perform = 0, toggle = 0, settings = 0;
    center->addObserver(kPerform, [&] { ++perform; });
    center->addObserver(kToggle, [&] { ++toggle; });
    center->addObserver(kSettings, [&] { ++settings; });
    waitUntilSubscribed(*center);

    // A bare connection can send signals that a centre's post would not produce.
    auto raw =
        QDBusConnection::connectToBus(QString::fromStdString(bus_.address()), QStringLiteral("raw-sender"));
    ASSERT_TRUE(raw.isConnected());
    const QString path = QLatin1String(DBusDistributedNotificationCenter::objectPath);
    const QString interface = QLatin1String(DBusDistributedNotificationCenter::interfaceName);
    const QString performMember = QStringLiteral("com_quintel_Velmo_performFinderAction");
    auto signal = [&](const QString& p, const QString& i, const QString& member, const QVariantList& args) {
        auto message = QDBusMessage::createSignal(p, i, member);
        message.setArguments(args);
        ASSERT_TRUE(raw.send(message));
    };
    // Wrong path, then wrong interface, each with the right member and name.
    signal(QStringLiteral("/com/quintel/Other"), interface, performMember, {QString::fromLatin1(kPerform)});
    signal(path, QStringLiteral("com.quintel.Velmo.Other"), performMember, {QString::fromLatin1(kPerform)});
    signal(path, interface, performMember, {QString::fromLatin1(kToggle)});  // name and member disagree
    // An argument that is not a string, then one argument too many: neither is taken as a name,
    // although the second signal's first argument is right.
    signal(path, interface, performMember, {42});
    signal(path, interface, performMember, {QString::fromLatin1(kPerform), QString::fromLatin1(kPerform)});
    // A sender that gives only the member reaches the observers whose names map to it. Signals of
    // one sender arrive in order, so every signal above has been handled once this one has.
    signal(path, interface, QStringLiteral("com_quintel_Velmo_finderMenuSettingsChanged"), {});

    ASSERT_TRUE(spinUntil([&] { return settings == 1; }));
    EXPECT_EQ(perform, 0);
    EXPECT_EQ(toggle, 0);
    // Qt closes the named connection only when no object refers to it, so this one lets go of it
    // first.
    raw = QDBusConnection(QString());
    QDBusConnection::disconnectFromBus(QStringLiteral("raw-sender"));
}

TEST_F(DBusNotificationBus, BecomesUnavailableWhenTheBusGoesAway) {
    auto center = makeCenter();
    bus_.stop();
    // The centre may learn of the loss later than stop() returns, hence a wait rather than a
    // direct check.
    ASSERT_TRUE(spinUntil([&] { return !center->isAvailable(); }));
    center->post(kPerform);  // reaches nobody, and does not fail
    // Adding an observer after the loss must not fail either; the callback is empty because no
    // call is expected.
    center->addObserver(kPerform, [] {});
}
