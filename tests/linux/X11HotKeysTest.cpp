// Global hot keys on a real X server: a private Xvfb, presses synthesised through XTest.
// clang-format off
#include "platform/linux/QtMainLoop.h"
#include "platform/linux/X11HotKeys.h"
#include "QtTestApp.h"
#include "testkit/ScopedEnvironment.h"
#include "testkit/TempDir.h"
#include "testkit/XvfbServer.h"
#include "utilities/shortcuts/GlobalShortcutManager.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

// Xlib last: its macros (None, Bool, Status…) clash with Qt and GoogleTest.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
// clang-format on

using namespace std::chrono_literals;
using velmo::linux_tests::app;
using velmo::linux_tests::spinUntil;
using velmo::platform::HotKeyCombination;
using velmo::platform::linux_impl::QtMainLoop;
using velmo::platform::linux_impl::SessionEnvironment;
using velmo::platform::linux_impl::X11HotKeys;
using velmo::testkit::ScopedEnvironment;
using velmo::testkit::XvfbServer;

namespace {

// Modifier bits of a HotKeyCombination, joined with |. The tests press them as Super, Alt, Control
// and Shift: kCommand | kOption is 3 and is pressed as Super and Alt. 16 lies outside these bits
// and serves below as the unknown modifier.
constexpr std::uint32_t kCommand = 1, kOption = 2, kControl = 4, kShift = 8;

// An Xlib error handler is a plain function without user data, so it can hand its result to
// otherCanGrab() only through a global.
int gOtherClientError = 0;
// Stands in for Xlib's default handler, which would end the process on a refused grab. Xlib
// ignores the returned value.
int recordError(Display*, XErrorEvent* event) {
    gOtherClientError = event->error_code;
    return 0;
}

// Registers the combination; X answers before the call returns.
std::optional<X11HotKeys::HotKeyRef> grab(X11HotKeys& hotKeys, X11HotKeys::HandlerRef handler,
                                          HotKeyCombination combination, std::uint32_t identifier) {
    std::optional<X11HotKeys::HotKeyRef> answer;
    bool answered = false;
    hotKeys.registerHotKey(handler, combination, identifier, "test", [&](auto ref) {
        answer = ref;
        answered = true;
    });
    // Tells a refusal from silence: a refused combination gives an empty answer with answered set.
    // The callback writes to locals of this function, so it must have run by now.
    EXPECT_TRUE(answered);
    return answer;
}

// All tests of the suite use one X server, while each test opens its own second client. Grabs
// belong to a connection, so closing that client in TearDown drops what it still holds before the
// next test starts.
struct X11HotKeysTest : ::testing::Test {
    static inline XvfbServer* server = nullptr;
    static void SetUpTestSuite() { server = new XvfbServer(); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }

    std::shared_ptr<QtMainLoop> loop;
    // A second client: the user's keyboard (through XTest) and another application's grabs.
    Display* other = nullptr;
    // Identifiers in order of arrival. The list is not cleared within a test, so each hears() call
    // names everything heard since the start.
    std::vector<std::uint32_t> heard;

    void SetUp() override {
        // A skip here leaves the test body out, but TearDown still runs, with other still null.
        if (!server->problem().empty()) GTEST_SKIP() << "no X server for this test: " << server->problem();
        app();
        loop = std::make_shared<QtMainLoop>();
        other = XOpenDisplay(server->display().c_str());
        ASSERT_NE(other, nullptr);
        int event, error, major, minor;
        ASSERT_TRUE(XTestQueryExtension(other, &event, &error, &major, &minor));
    }
    void TearDown() override {
        if (other) XCloseDisplay(other);
    }

    // In an X11 session, whatever the session of the machine that runs the tests.
    std::unique_ptr<X11HotKeys> makeHotKeys() {
        return std::make_unique<X11HotKeys>(loop, server->display(), SessionEnvironment{});
    }
    // The handler keeps a pointer to the fixture, so the hot keys must be gone before the fixture
    // is. On failure the 0 only lets the test go on to report.
    X11HotKeys::HandlerRef install(X11HotKeys& hotKeys) {
        auto handler = hotKeys.installHandler([this](std::uint32_t id) { heard.push_back(id); });
        EXPECT_TRUE(handler);
        return handler.value_or(0);
    }

    // XTest and XGrabKey take key codes, which depend on the server's keyboard map, so each keysym
    // is looked up there. A keysym the map lacks gives 0.
    KeyCode code(KeySym keysym) const { return XKeysymToKeycode(other, keysym); }
    // Holds the modifiers, taps the key, lets the modifiers go.
    void press(KeySym key, std::vector<KeySym> modifiers = {}) {
        for (KeySym m : modifiers) XTestFakeKeyEvent(other, code(m), True, 0);
        XTestFakeKeyEvent(other, code(key), True, 0);
        XTestFakeKeyEvent(other, code(key), False, 0);
        for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m)
            XTestFakeKeyEvent(other, code(*m), False, 0);
        // Sends the buffered events and waits until the server has handled them, so consecutive
        // calls cannot overlap.
        XSync(other, False);
    }
    // Waits for the number of presses, then compares the whole list, so a wrong identifier or
    // order fails at once and a missing press after the time limit. A surplus press that arrives
    // later shows only in the next call.
    bool hears(std::vector<std::uint32_t> expected) {
        return spinUntil([&] { return heard.size() >= expected.size(); }) && heard == expected;
    }
    // Whether the other client can grab the key with exactly these X modifiers on the root window.
    bool otherCanGrab(KeySym key, unsigned modifiers) {
        // Brings in errors of earlier requests while the previous handler is still in place, so
        // they are not counted against this grab.
        XSync(other, False);
        gOtherClientError = 0;
        auto* previous = XSetErrorHandler(recordError);
        const Window root = DefaultRootWindow(other);
        XGrabKey(other, code(key), modifiers, root, False, GrabModeAsync, GrabModeAsync);
        // XGrabKey has no reply: a refusal comes back later as an error event. The round trip
        // delivers it before the previous handler returns.
        XSync(other, False);
        XSetErrorHandler(previous);
        const bool had = gOtherClientError == 0;
        // A successful try is undone, which leaves the server as it was. The other client must not
        // already hold this exact combination, as its own grab would be released here.
        if (had) XUngrabKey(other, code(key), modifiers, root);
        XSync(other, False);
        return had;
    }
};

}  // namespace

TEST_F(X11HotKeysTest, APressArrivesOnTheMainLoopWhateverTheLockKeys) {
    auto hotKeys = makeHotKeys();
    ASSERT_TRUE(hotKeys->isAvailable());
    const auto handler = install(*hotKeys);
    ASSERT_TRUE(grab(*hotKeys, handler, {49, kCommand | kOption}, 7));  // Command-Option-Space
    ASSERT_TRUE(grab(*hotKeys, handler, {40, kControl | kShift}, 3));   // Control-Shift-K

    press(XK_space, {XK_Super_L, XK_Alt_L});
    EXPECT_TRUE(hears({7}));

    // X matches a grab's modifiers exactly, locks included, so each lock state needs its own grab.
    // One tap turns a lock on and the next turns it off: the presses below meet Caps Lock alone,
    // then both locks, then Num Lock alone.
    press(XK_Caps_Lock);
    press(XK_k, {XK_Control_L, XK_Shift_L});
    EXPECT_TRUE(hears({7, 3}));
    press(XK_Num_Lock);
    press(XK_space, {XK_Super_L, XK_Alt_L});
    EXPECT_TRUE(hears({7, 3, 7}));
    press(XK_Caps_Lock);
    press(XK_k, {XK_Control_L, XK_Shift_L});
    EXPECT_TRUE(hears({7, 3, 7, 3}));
    press(XK_Num_Lock);

    // Other modifiers, or none, are not the hot key; the next real press shows nothing came between.
    press(XK_space);
    press(XK_space, {XK_Super_L});
    press(XK_k, {XK_Control_L, XK_Shift_L, XK_Alt_L});
    press(XK_k, {XK_Control_L, XK_Shift_L});
    // Presses arrive in order, so a stray one would sit before the last 3. Had the bare space
    // counted, the fifth entry would be 7.
    EXPECT_TRUE(hears({7, 3, 7, 3, 3}));
}

TEST_F(X11HotKeysTest, ACombinationAnotherClientHoldsIsRefusedAndNothingOfItStaysGrabbed) {
    const unsigned superAlt = Mod4Mask | Mod1Mask;
    const Window root = DefaultRootWindow(other);
    // Takes only the plain combination, without its lock variants, so part of the registration
    // below can succeed before the refusal.
    XGrabKey(other, code(XK_space), superAlt, root, False, GrabModeAsync, GrabModeAsync);
    XSync(other, False);

    auto hotKeys = makeHotKeys();
    const auto handler = install(*hotKeys);
    EXPECT_FALSE(grab(*hotKeys, handler, {49, kCommand | kOption}, 7));
    // The lock variants that were had for a moment were given back.
    EXPECT_TRUE(otherCanGrab(XK_space, superAlt | LockMask));

    XUngrabKey(other, code(XK_space), superAlt, root);
    XSync(other, False);
    // The same registration goes through once the other client lets go, so the refusal left
    // nothing behind that blocks a retry.
    EXPECT_TRUE(grab(*hotKeys, handler, {49, kCommand | kOption}, 7));
    EXPECT_FALSE(otherCanGrab(XK_space, superAlt));
    EXPECT_FALSE(otherCanGrab(XK_space, superAlt | LockMask));
    // This program's own second registration of it is refused as well.
    EXPECT_FALSE(grab(*hotKeys, handler, {49, kCommand | kOption}, 8));
    // An unknown modifier bit never turns into a bare key.
    EXPECT_FALSE(grab(*hotKeys, handler, {40, 16}, 9));
    EXPECT_TRUE(otherCanGrab(XK_k, 0));

    hotKeys.reset();  // gone: every grab is released
    EXPECT_TRUE(otherCanGrab(XK_space, superAlt));
}

TEST_F(X11HotKeysTest, UnregisteredKeysAndRemovedHandlersHearNothing) {
    auto hotKeys = makeHotKeys();
    const auto handler = install(*hotKeys);
    std::vector<std::uint32_t> second;
    const auto otherHandler = hotKeys->installHandler([&](std::uint32_t id) { second.push_back(id); });
    ASSERT_TRUE(otherHandler);
    const auto a = grab(*hotKeys, handler, {0, kCommand}, 1);      // Command-A
    ASSERT_TRUE(grab(*hotKeys, handler, {11, kCommand}, 2));       // Command-B
    ASSERT_TRUE(grab(*hotKeys, *otherHandler, {8, kCommand}, 5));  // Command-C
    ASSERT_TRUE(a);

    // One key is unregistered under a live handler, while the other stays registered and loses its
    // handler.
    hotKeys->unregisterHotKey(*a);
    hotKeys->removeHandler(*otherHandler);
    press(XK_a, {XK_Super_L});
    press(XK_c, {XK_Super_L});
    // The key that still works is pressed last: once its 2 is heard, the earlier presses have had
    // their turn.
    press(XK_b, {XK_Super_L});
    EXPECT_TRUE(hears({2}));
    EXPECT_TRUE(second.empty());
    EXPECT_TRUE(otherCanGrab(XK_a, Mod4Mask));
}

TEST_F(X11HotKeysTest, TheShortcutManagerKeepsTheOldShortcutWhenTheServerRefusesAChange) {
    std::shared_ptr<X11HotKeys> hotKeys = makeHotKeys();
    auto manager = velmo::GlobalShortcutManager::make(hotKeys);
    std::vector<velmo::ShortcutAction> ran;
    for (auto action : velmo::allShortcutActions)
        manager->handlers[action] = [&, action] { ran.push_back(action); };

    manager->registerShortcut(velmo::KeyboardShortcut(40, kCommand | kShift),
                              velmo::ShortcutAction::closeAllFinderWindows);
    // The other client takes Super and F1 first, so the change to key 122 with kCommand must be
    // refused.
    XGrabKey(other, code(XK_F1), Mod4Mask, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
    XSync(other, False);
    std::optional<velmo::ShortcutRegistration> answer;
    manager->registerShortcut(velmo::KeyboardShortcut(122, kCommand), velmo::ShortcutAction::closeAllFinderWindows,
                              [&](velmo::ShortcutRegistration r) { answer = r; });
    // No event loop has been spun since the request, so the refusal has to come before
    // registerShortcut returns.
    EXPECT_EQ(answer, velmo::ShortcutRegistration::unavailable);
    press(XK_k, {XK_Super_L, XK_Shift_L});
    ASSERT_TRUE(spinUntil([&] { return !ran.empty(); }));
    EXPECT_EQ(ran, (std::vector<velmo::ShortcutAction>{velmo::ShortcutAction::closeAllFinderWindows}));
}

TEST_F(X11HotKeysTest, InAWaylandSessionNothingIsGrabbedOnItsXServer) {
    // Either variable alone marks a Wayland session. The X server itself is running, so a missing
    // display cannot be the reason for the refusals.
    for (const auto& session : {SessionEnvironment{.waylandDisplay = "wayland-0"},
                                SessionEnvironment{.sessionType = "wayland"}}) {
        X11HotKeys hotKeys(loop, server->display(), session);
        EXPECT_FALSE(hotKeys.isAvailable());
        EXPECT_FALSE(hotKeys.installHandler([](std::uint32_t) {}));
    }
}

namespace {
// Xlib normally ends the process when an I/O error handler returns, so this handler offers no
// protection of its own.
int returnAtOnce(Display*) { return 0; }
}  // namespace

TEST(X11HotKeysLostConnection, HotKeysBecomeUnavailableAndTheProgramGoesOn) {
    app();
    auto loop = std::make_shared<QtMainLoop>();
    // Also when another part of the program put its own process-wide handler in after the hot keys'.
    for (const bool anotherHandlerLater : {false, true}) {
        SCOPED_TRACE(anotherHandlerLater ? "another handler installed later" : "the hot keys' handler");
        // Each round kills its server, so it starts its own and leaves the suite's shared one
        // alone.
        XvfbServer server;
        if (!server.problem().empty()) GTEST_SKIP() << "no X server for this test: " << server.problem();
        auto hotKeys = std::make_unique<X11HotKeys>(loop, server.display(), SessionEnvironment{});
        const auto handler = hotKeys->installHandler([](std::uint32_t) {});
        ASSERT_TRUE(handler);
        ASSERT_TRUE(grab(*hotKeys, *handler, {40, kCommand}, 1));
        // Must follow the construction of the hot keys to replace a handler they put in. A null
        // value means this round installed none, and nothing is restored at the end.
        const XIOErrorHandler before = anotherHandlerLater ? XSetIOErrorHandler(returnAtOnce) : nullptr;

        server.kill();
        // Xlib finds the connection gone when it next reads from it; it used to end the process there.
        EXPECT_TRUE(spinUntil([&] { return !hotKeys->isAvailable(); }));
        EXPECT_FALSE(grab(*hotKeys, *handler, {11, kCommand}, 2));
        EXPECT_FALSE(hotKeys->installHandler([](std::uint32_t) {}));
        // The manager takes over the only reference, so resetting it below also destroys the hot
        // keys, while the later handler is still installed.
        auto manager = velmo::GlobalShortcutManager::make(std::shared_ptr<X11HotKeys>(std::move(hotKeys)));
        std::optional<velmo::ShortcutRegistration> answer;
        manager->registerShortcut(velmo::KeyboardShortcut(40, kCommand), velmo::ShortcutAction::pickColor,
                                  [&](velmo::ShortcutRegistration r) { answer = r; });
        EXPECT_EQ(answer, velmo::ShortcutRegistration::unavailable);
        manager.reset();  // closes the lost connection
        if (before) XSetIOErrorHandler(before);
    }
}

TEST(X11HotKeysWithoutDisplay, HotKeysAreUnavailable) {
    app();
    auto loop = std::make_shared<QtMainLoop>();
    // DISPLAY is unset only while the constructor runs, as the guard ends with the lambda. The
    // checks below therefore rest on what was found at construction.
    const auto hotKeys = [&] {
        ScopedEnvironment noDisplay("DISPLAY", std::nullopt);
        return std::make_unique<X11HotKeys>(loop);
    }();
    EXPECT_FALSE(hotKeys->isAvailable());
    EXPECT_FALSE(hotKeys->installHandler([](std::uint32_t) {}));

    // Here a display is named but is expected to have no server, unlike the case above, where
    // there is no name at all.
    auto manager = velmo::GlobalShortcutManager::make(std::make_shared<X11HotKeys>(loop, ":65000"));
    EXPECT_FALSE(manager->hasPressHandler());
    std::optional<velmo::ShortcutRegistration> answer;
    manager->registerShortcut(velmo::KeyboardShortcut(40, kCommand), velmo::ShortcutAction::pickColor,
                              [&](velmo::ShortcutRegistration r) { answer = r; });
    EXPECT_EQ(answer, velmo::ShortcutRegistration::unavailable);
}

// Checks both directions for codes 0 to 255: a named key without a keysym fails, and so does a
// keysym without a name.
TEST(X11HotKeysTable, EveryNamedKeyHasAKeysym) {
    for (std::uint32_t code = 0; code < 256; ++code)
        EXPECT_EQ(X11HotKeys::keysymFor(code) != 0, velmo::KeyboardShortcut::keyName(code).has_value())
            << code;
    // The loop accepts any keysym that is not 0, so a few exact values are checked too, among them
    // BackSpace and Delete, which are easily swapped.
    EXPECT_EQ(X11HotKeys::keysymFor(49), static_cast<unsigned long>(XK_space));
    EXPECT_EQ(X11HotKeys::keysymFor(40), static_cast<unsigned long>(XK_k));
    EXPECT_EQ(X11HotKeys::keysymFor(51), static_cast<unsigned long>(XK_BackSpace));
    EXPECT_EQ(X11HotKeys::keysymFor(117), static_cast<unsigned long>(XK_Delete));
}
