// Notices through a stand-in notification service on a private session bus, and through none.
#include <gtest/gtest.h>

#include <QDBusConnection>

#include "QtTestApp.h"
#include "platform/linux/DBusDesktopNotifications.h"
#include "testkit/FakeDesktopService.h"
#include "testkit/PrivateBus.h"

using velmo::linux_tests::app;
using velmo::linux_tests::spinUntil;
using velmo::platform::DesktopNotice;
using velmo::platform::linux_impl::DBusDesktopNotifications;
using velmo::testkit::FakeDesktopService;
using velmo::testkit::PrivateBus;

namespace {

// Hands the notices over one after another on a connection of its own; what each completion said.
std::vector<bool> notifyOn(const std::string& address, const std::vector<DesktopNotice>& notices) {
    // QtDBus hands back the existing connection for a name already in use, so each call counts up
    // to a fresh one: velmo-notifications-1, then velmo-notifications-2.
    static int counter = 0;
    const QString name = QStringLiteral("velmo-notifications-%1").arg(++counter);
    std::vector<bool> shown;
    {
        // The inner scope ends the notifications object before disconnectFromBus, because Qt
        // closes a named connection only once no QDBusConnection object refers to it.
        DBusDesktopNotifications notifications(
            QDBusConnection::connectToBus(QString::fromStdString(address), name),
            "/opt/Velmo.app/Contents/share/icons/velmo.png");
        for (const auto& notice : notices) {
            // Waiting for one more result before the next notice keeps the results in the order of
            // the notices: with one in hand, the wait ends at two.
            const auto before = shown.size();
            notifications.notify(notice, [&](bool taken) { shown.push_back(taken); });
            EXPECT_TRUE(spinUntil([&] { return shown.size() > before; })) << notice.body;
        }
    }
    QDBusConnection::disconnectFromBus(name);
    return shown;
}

}  // namespace

// The second notice takes the place of the first: the record shows replaces=0 and then replaces=1,
// both sent through one DBusDesktopNotifications object. The failure keeps urgency 1, like the
// plain result.
TEST(DBusDesktopNotifications, AResultAndThenAFailureEachReplaceTheNoticeBefore) {
    app();
    FakeDesktopService service(FakeDesktopService::Kind::notifications);
    if (!service.problem().empty()) GTEST_SKIP() << service.problem();
    const auto shown =
        notifyOn(service.busAddress(), {{"Velmo", "Screen saver dimulai.", false},
                                        {"Tindakan Gagal", "Display <b>belum</b> & mati.", true}});
    EXPECT_EQ(shown, (std::vector<bool>{true, true}));
    // A service without body markup shows the text as it stands: it is sent unchanged.
    EXPECT_EQ(service.record(),
              "notify app=Velmo replaces=0 icon=/opt/Velmo.app/Contents/share/icons/velmo.png "
              "entry=com.quintel.Velmo "
              "urgency=1 summary=Velmo body=Screen saver dimulai.\n"
              "notify app=Velmo replaces=1 icon=/opt/Velmo.app/Contents/share/icons/velmo.png "
              "entry=com.quintel.Velmo "
              "urgency=1 summary=Tindakan Gagal body=Display <b>belum</b> & mati.\n");
}

TEST(DBusDesktopNotifications, AServiceThatReadsMarkupGetsTheBodyEscaped) {
    app();
    FakeDesktopService service(FakeDesktopService::Kind::markupNotifications);
    if (!service.problem().empty()) GTEST_SKIP() << service.problem();
    EXPECT_EQ(
        notifyOn(service.busAddress(), {{"Tindakan Gagal", "/home/ayu/<img src=\"/dev/zero\">/a & b", true}}),
        std::vector<bool>{true});
    // Only &, < and > turn into entities, while the quotes stay as they are. The newline in the
    // search text ends the record's line, so nothing may follow the escaped body.
    EXPECT_NE(service.record().find("body=/home/ayu/&lt;img src=\"/dev/zero\"&gt;/a &amp; b\n"),
              std::string::npos)
        << service.record();
}

// One desktop's notification service replaced by another's on the same bus: each is asked what it
// reads before its first notice, so the one that reads markup never gets the body unescaped.
TEST(DBusDesktopNotifications, AServiceThatTakesTheNameOverIsAskedAgain) {
    app();
    PrivateBus bus;
    if (!bus.problem().empty()) GTEST_SKIP() << bus.problem();
    const QString name = QStringLiteral("velmo-notifications-replaced");
    {
        // One object serves all three services in turn, so what it has learnt about one must not
        // carry over to the next.
        DBusDesktopNotifications notifications(
            QDBusConnection::connectToBus(QString::fromStdString(bus.address()), name), "velmo");
        const std::string body = "Output <img src=\"file:///dev/zero\"> & <a href=\"x\">y</a>";
        // The service lives for one call only and goes as the lambda returns, which frees the name
        // for the next kind. Trouble comes back as text, such as "hang", that ends in neither
        // expected body and so fails the check with its reason.
        const auto notifyAndRecord = [&](FakeDesktopService::Kind kind) {
            FakeDesktopService service(kind, bus);
            if (!service.problem().empty()) return "no service: " + service.problem();
            std::optional<bool> shown;
            notifications.notify({"Velmo", body, false}, [&](bool taken) { shown = taken; });
            if (!spinUntil([&] { return shown.has_value(); }, std::chrono::seconds(60)))
                return std::string("hang");
            return service.record();
        };
        const std::string asIs = "body=" + body + "\n";
        const std::string escaped =
            "body=Output &lt;img src=\"file:///dev/zero\"&gt; &amp; &lt;a href=\"x\"&gt;y&lt;/a&gt;\n";
        // The size check comes first because the subtraction is unsigned: for a text as short as
        // "hang" it would wrap to a huge position and compare would throw.
        const auto endsWith = [](const std::string& text, const std::string& end) {
            return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
        };
        // Plain, markup, plain covers the change in both directions.
        const auto plain = notifyAndRecord(FakeDesktopService::Kind::notifications);
        EXPECT_TRUE(endsWith(plain, asIs)) << plain;
        const auto markup = notifyAndRecord(FakeDesktopService::Kind::markupNotifications);
        EXPECT_TRUE(endsWith(markup, escaped)) << markup;
        const auto plainAgain = notifyAndRecord(FakeDesktopService::Kind::notifications);
        EXPECT_TRUE(endsWith(plainAgain, asIs)) << plainAgain;
    }
    QDBusConnection::disconnectFromBus(name);
}

TEST(DBusDesktopNotifications, WithoutAServiceOrABusNothingIsShown) {
    app();
    PrivateBus bus;
    if (!bus.problem().empty()) GTEST_SKIP() << bus.problem();
    // The bus runs but has no notification service; each notice must still complete, with false,
    // or notifyOn would run out its wait.
    EXPECT_EQ(notifyOn(bus.address(), {{"Velmo", "Display dimatikan.", false}, {"Velmo", "Lagi.", false}}),
              (std::vector<bool>{false, false}));

    // Starts as true so that only a completion reporting false can end the wait.
    bool shown = true;
    // A QDBusConnection made from a name that was never connected is a disconnected one, which
    // gives the case of no bus at all.
    DBusDesktopNotifications unconnected(QDBusConnection(QStringLiteral("velmo-no-bus")), "velmo");
    unconnected.notify({"Velmo", "Display dimatikan.", false}, [&](bool taken) { shown = taken; });
    EXPECT_TRUE(spinUntil([&] { return !shown; }));
}
