// Global shortcuts through Debian's real portal frontend, in front of a stand-in desktop on a private
// session bus.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>

#include "QtTestApp.h"
#include "platform/linux/PortalHotKeys.h"
#include "platform/linux/QtMainLoop.h"
#include "testkit/FakeDesktopService.h"
#include "testkit/PrivateBus.h"
#include "utilities/shortcuts/GlobalShortcutManager.h"

using velmo::GlobalShortcutManager;
using velmo::KeyboardShortcut;
using velmo::ShortcutAction;
using velmo::ShortcutRegistration;
using velmo::linux_tests::app;
using velmo::linux_tests::spinUntil;
using velmo::platform::HotKeyCombination;
using velmo::platform::linux_impl::PortalHotKeys;
using velmo::platform::linux_impl::QtMainLoop;
using velmo::testkit::FakeDesktopService;
using M = KeyboardShortcut::Modifiers;

namespace {

// A manager over the portal's hot keys on a bus of its own, noting what ran and what was answered.
struct Shortcuts {
    // Differs for each instance, because connectToBus hands back the existing connection when a
    // name is already in use.
    QString name;
    QDBusConnection bus;
    std::shared_ptr<PortalHotKeys> hotKeys;
    std::shared_ptr<GlobalShortcutManager> manager;
    std::vector<ShortcutAction> ran;
    // The latest answer for each action; no entry means that none has come since the last add.
    std::map<ShortcutAction, ShortcutRegistration> answers;
    int availabilityAnswers = 0;

    // The name must be declared before the bus, as members are initialised in declaration order
    // and the connection is opened under that name. The handlers keep a pointer to this object, so
    // it has to stay where it was built.
    explicit Shortcuts(const std::string& address)
        : name(QStringLiteral("velmo-shortcuts-%1").arg(++counter())),
          bus(QDBusConnection::connectToBus(QString::fromStdString(address), name)) {
        hotKeys = std::make_shared<PortalHotKeys>(std::make_shared<QtMainLoop>(), bus);
        hotKeys->setAvailabilityHandler([this] { ++availabilityAnswers; });
        manager = GlobalShortcutManager::make(hotKeys);
        for (auto action : velmo::allShortcutActions)
            manager->handlers[action] = [this, action] { ran.push_back(action); };
    }
    // The manager is let go before the hot keys it uses, and both before the connection they talk
    // over is dropped.
    ~Shortcuts() {
        manager.reset();
        hotKeys.reset();
        QDBusConnection::disconnectFromBus(name);
    }
    static int& counter() {
        static int n = 0;
        return n;
    }
    // Erases the earlier answer first; otherwise answerOf would return at once with the result of
    // a previous registration of the same action.
    void add(const KeyboardShortcut& shortcut, ShortcutAction action) {
        answers.erase(action);
        manager->registerShortcut(shortcut, action, [this, action](ShortcutRegistration r) { answers[action] = r; });
    }
    // Spins the event loop until the answer is in. If the wait runs out the result is empty, which
    // fails the caller's comparison instead of making at() throw.
    std::optional<ShortcutRegistration> answerOf(ShortcutAction action) {
        spinUntil([&] { return answers.count(action) != 0; });
        if (!answers.count(action)) return std::nullopt;
        return answers.at(action);
    }
    // What the session answered about hot keys, once it has.
    std::optional<bool> availability() {
        // Waits for the handler rather than polling the value, so it can also check that the
        // handler ran exactly once.
        spinUntil([&] { return availabilityAnswers != 0; });
        EXPECT_EQ(availabilityAnswers, 1);
        return hotKeys->isAvailableInSession();
    }
    // The desktop's test interface: a key of the open session goes down or up.
    void desktop(const char* method, const QString& id) {
        auto call = QDBusMessage::createMethodCall(FakeDesktopService::kDesktopName, "/org/velmo/Test",
                                                   "org.velmo.Test", method);
        call << id;
        ASSERT_EQ(bus.call(call).type(), QDBusMessage::ReplyMessage);
    }
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST(PortalHotKeys, TriggersNameTheModifiersInTheirOrderAndTheKeysym) {
    struct Row {
        HotKeyCombination combination;
        std::string trigger;
    };
    // The order of the modifiers in the trigger is fixed, whatever order they are combined in:
    // control, shift, option and command with key 40 give LOGO, ALT, CTRL, SHIFT, then k. A key
    // without a name here gives an empty trigger, not a partial one.
    const std::vector<Row> rows = {
        {{49, M::command | M::option}, "LOGO+ALT+space"},
        {{13, M::shift | M::command}, "LOGO+SHIFT+w"},
        {{40, M::control | M::shift | M::option | M::command}, "LOGO+ALT+CTRL+SHIFT+k"},
        {{122, M::option}, "ALT+F1"},
        {{42, M::control}, "CTRL+backslash"},
        {{123, M::command}, "LOGO+Left"},
        {{36, M::command}, ""},  // Return: no key of a shortcut
    };
    for (const auto& row : rows)
        EXPECT_EQ(PortalHotKeys::triggerFor(row.combination), row.trigger) << row.trigger;
}

TEST(PortalHotKeys, ShortcutsAreBoundInOneSessionAndAPressRunsItsOwnAction) {
    app();
    FakeDesktopService portal(FakeDesktopService::Kind::shortcutsPortal);
    if (!portal.problem().empty()) GTEST_SKIP() << portal.problem();
    Shortcuts s(portal.busAddress());
    EXPECT_EQ(s.availability(), true);
    // Both are added before the event loop turns again, and the record below shows them arriving
    // in a single create-session.
    s.add(KeyboardShortcut(13, M::command | M::shift), ShortcutAction::closeAllFinderWindows);
    s.add(KeyboardShortcut(40, M::control | M::option), ShortcutAction::pickColor);
    EXPECT_EQ(s.answerOf(ShortcutAction::closeAllFinderWindows), ShortcutRegistration::registered);
    EXPECT_EQ(s.answerOf(ShortcutAction::pickColor), ShortcutRegistration::registered);
    // Kept as a mark: its length later separates what the first session logged from what follows.
    // An entry reads as identifier, dash and trigger, then the trigger again, then the
    // description.
    const std::string first = portal.record();
    EXPECT_TRUE(contains(first,
                         "create-session 14-LOGO+SHIFT+w|LOGO+SHIFT+w|Close All File Manager Windows,"
                         "10-ALT+CTRL+k|ALT+CTRL+k|Pick Color\n"))
        << first;
    // This desktop takes the shortcuts along with the session, so a separate bind would be one
    // request too many.
    EXPECT_FALSE(contains(first, "bind ")) << first;

    // Identifier 14 runs its own action, once while the key is held.
    s.desktop("Press", "14-LOGO+SHIFT+w");
    // A second press with no release between them, as a held key gives; it must not run the action
    // again.
    s.desktop("Press", "14-LOGO+SHIFT+w");
    ASSERT_TRUE(spinUntil([&] { return !s.ran.empty(); }));
    s.desktop("Release", "14-LOGO+SHIFT+w");
    s.desktop("Press", "10-ALT+CTRL+k");
    ASSERT_TRUE(spinUntil([&] { return s.ran.size() >= 2; }));
    // Four events give two runs: the first press of 14 and the press of 10. A repeat that got
    // through would put closeAllFinderWindows in twice.
    EXPECT_EQ(s.ran, (std::vector<ShortcutAction>{ShortcutAction::closeAllFinderWindows, ShortcutAction::pickColor}));

    // A trigger the desktop holds is refused; the change closed the session and made the next one.
    s.add(KeyboardShortcut(111, M::command), ShortcutAction::sleepDisplays);
    // Key 111 becomes LOGO+F12, the trigger this desktop refuses. The refusal falls on that
    // shortcut alone.
    EXPECT_EQ(s.answerOf(ShortcutAction::sleepDisplays), ShortcutRegistration::unavailable);
    const std::string second = portal.record().substr(first.size());
    // The new session must list the earlier shortcuts again, since closing the old one ended their
    // bindings.
    EXPECT_TRUE(contains(second, "close-session\ncreate-session 14-LOGO+SHIFT+w|")) << second;
    EXPECT_TRUE(contains(second, "4-LOGO+F12|LOGO+F12|Sleep Displays")) << second;
    // A refused shortcut must not be listed as registered.
    EXPECT_FALSE(s.manager->registeredShortcuts().count(ShortcutAction::sleepDisplays));

    // Everything removed: the session is closed and no other made; presses go nowhere.
    const std::size_t before = portal.record().size();
    s.manager->unregisterAll();
    ASSERT_TRUE(spinUntil([&] { return contains(portal.record().substr(before), "close-session"); }));
    s.desktop("Press", "10-ALT+CTRL+k");
    // The condition is never true, so this simply runs the event loop for 200 ms, giving a stray
    // press time to arrive before the count is checked.
    spinUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(s.ran.size(), 2u);
    EXPECT_FALSE(contains(portal.record().substr(before), "create-session")) << portal.record();
}

TEST(PortalHotKeys, ADesktopThatListsNothingAtCreationIsAskedToBind) {
    app();
    FakeDesktopService portal(FakeDesktopService::Kind::bindingShortcutsPortal);
    if (!portal.problem().empty()) GTEST_SKIP() << portal.problem();
    Shortcuts s(portal.busAddress());
    s.add(KeyboardShortcut(8, M::command | M::option), ShortcutAction::clearClipboard);
    EXPECT_EQ(s.answerOf(ShortcutAction::clearClipboard), ShortcutRegistration::registered);
    // The same list is sent twice, first with the session and then in the bind, because this
    // desktop reports nothing bound after creation.
    EXPECT_TRUE(contains(portal.record(), "create-session 1-LOGO+ALT+c|LOGO+ALT+c|Clear Clipboard\n"
                                          "bind 1-LOGO+ALT+c|LOGO+ALT+c|Clear Clipboard\n"))
        << portal.record();
    // Checks that a shortcut bound this second way is routed to its action as well.
    s.desktop("Press", "1-LOGO+ALT+c");
    ASSERT_TRUE(spinUntil([&] { return !s.ran.empty(); }));
    EXPECT_EQ(s.ran, (std::vector<ShortcutAction>{ShortcutAction::clearClipboard}));
}

TEST(PortalHotKeys, WithoutAShortcutsDesktopOrWithoutAPortalEveryShortcutIsUnavailable) {
    app();
    FakeDesktopService portal(FakeDesktopService::Kind::portalWithoutShortcuts);
    if (!portal.problem().empty()) GTEST_SKIP() << portal.problem();
    velmo::testkit::PrivateBus bare;
    if (!bare.problem().empty()) GTEST_SKIP() << bare.problem();
    // Two ways to lack shortcuts: a portal that does not offer them, and a bus with no portal on
    // it. Both must look the same to the manager.
    for (const auto& address : {portal.busAddress(), bare.address()}) {
        Shortcuts s(address);
        // The session says so itself, before any combination is tried.
        EXPECT_EQ(s.availability(), false);
        s.add(KeyboardShortcut(8, M::command | M::option), ShortcutAction::clearClipboard);
        // The registration still gets its answer, so a caller is not left waiting for a desktop
        // that cannot reply.
        EXPECT_EQ(s.answerOf(ShortcutAction::clearClipboard), ShortcutRegistration::unavailable);
        EXPECT_TRUE(s.manager->registeredShortcuts().empty());
    }
}
