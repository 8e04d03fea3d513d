// The blocking tap on a real X server: a private Xvfb, a focused window of another application that
// counts what it receives, and input synthesised through XTest.
// clang-format off
#include "core/SystemFinderContextProvider.h"
#include "platform/linux/LinuxEventTaps.h"
#include "platform/linux/LinuxPermissions.h"
#include "platform/linux/QtMainLoop.h"
#include "platform/sim/SimHost.h"
#include "QtTestApp.h"
#include "testkit/ScopedEnvironment.h"
#include "testkit/X11InputProbe.h"
#include "testkit/XvfbServer.h"
#include "tweaks/cleaning_mode/InputBlocker.h"
#include "tweaks/finder_cut_paste/FinderCutPasteService.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

// Xlib last: its macros (None, Bool, Status…) clash with Qt and GoogleTest.
#include <X11/Xlib.h>
#include <X11/keysym.h>
// clang-format on

using namespace velmo;
using platform::EventTapLocation;
using platform::EventTapOptions;
using platform::EventTapPlacement;
using platform::EventType;
using platform::InputEvent;
using platform::linux_impl::LinuxEventTaps;
using velmo::linux_tests::app;
using velmo::linux_tests::spinUntil;

namespace {

// Keeps a copy of each event the tap hands over, in order of arrival, and answers with passOn.
struct Recorder : platform::EventTapHandler {
    std::vector<InputEvent> events;
    bool passOn = false;
    bool handleTapEvent(EventType type, InputEvent& event) override {
        EXPECT_EQ(type, event.type);
        events.push_back(event);
        return passOn;
    }
    std::vector<EventType> types() const {
        std::vector<EventType> result;
        for (const auto& event : events) result.push_back(event.type);
        return result;
    }
};

// One X server serves the whole suite, while each test gets a loop, taps, probe and recorder of
// its own. Grabs live in the server, so one left behind could disturb the next test.
struct LinuxEventTapsTest : ::testing::Test {
    static inline testkit::XvfbServer* server = nullptr;
    static void SetUpTestSuite() { server = new testkit::XvfbServer(); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }

    std::shared_ptr<platform::linux_impl::QtMainLoop> loop;
    std::unique_ptr<LinuxEventTaps> taps;
    std::unique_ptr<testkit::X11InputProbe> probe;
    Recorder recorder;

    void SetUp() override {
        // A skip here leaves loop, taps and probe null; GoogleTest then does not run the test
        // body.
        if (!server->problem().empty()) GTEST_SKIP() << "no X server for this test: " << server->problem();
        app();
        loop = std::make_shared<platform::linux_impl::QtMainLoop>();
        taps = std::make_unique<LinuxEventTaps>(loop, server->display());
        probe = std::make_unique<testkit::X11InputProbe>(server->display());
    }

    // Asks for the one combination of place and options that is granted. The grabs are tried
    // during creation, so an empty result means the tap was refused, for instance because another
    // client holds a device.
    std::optional<platform::EventTapRef> blockingTap(
        platform::EventMask mask = InputBlocker::blockedEventMask()) {
        return taps->createTap(EventTapLocation::session, EventTapPlacement::headInsert,
                               EventTapOptions::defaultTap, mask, &recorder);
    }
    // The tap with its source on the main loop, as a tap owner runs it.
    platform::EventTapRef runningTap() {
        // These checks do not stop the test, so value_or hands on a default reference where
        // value() would throw.
        const auto tap = blockingTap();
        EXPECT_TRUE(tap);
        const auto source = taps->createRunLoopSource(tap.value_or(platform::EventTapRef{}));
        EXPECT_TRUE(source);
        taps->addSourceToMainRunLoop(source.value_or(platform::RunLoopSourceRef{}));
        return tap.value_or(platform::EventTapRef{});
    }
    // Runs the loop until at least count events came or the wait gives up, since the tap's source
    // delivers on the main loop. More may have come, which is why callers compare the whole list
    // next.
    bool heard(std::size_t count) {
        return spinUntil([&] { return recorder.events.size() >= count; });
    }
};

}  // namespace

TEST_F(LinuxEventTapsTest, OnlyTheBlockingTapIsGranted) {
    const auto keysOnly =
        platform::eventMaskBit(EventType::keyDown) | platform::eventMaskBit(EventType::keyUp);
    const auto scrollOnly = platform::eventMaskBit(EventType::scrollWheel);
    const auto blocking = InputBlocker::blockedEventMask();
    struct Case {
        const char* what;
        EventTapLocation location;
        EventTapPlacement placement;
        EventTapOptions options;
        platform::EventMask mask;
    };
    // Each row departs from the granted combination in one point: options, placement, location
    // (twice) or mask (twice).
    for (const Case& c : {
             Case{"listen-only", EventTapLocation::session, EventTapPlacement::headInsert,
                  EventTapOptions::listenOnly, blocking},
             Case{"at the tail", EventTapLocation::session, EventTapPlacement::tailAppend,
                  EventTapOptions::defaultTap, blocking},
             Case{"after annotation", EventTapLocation::annotatedSession, EventTapPlacement::headInsert,
                  EventTapOptions::defaultTap, blocking},
             Case{"at the hardware", EventTapLocation::hid, EventTapPlacement::headInsert,
                  EventTapOptions::defaultTap, blocking},
             Case{"keys only", EventTapLocation::session, EventTapPlacement::headInsert,
                  EventTapOptions::defaultTap, keysOnly},
             Case{"scrolling only", EventTapLocation::session, EventTapPlacement::headInsert,
                  EventTapOptions::defaultTap, scrollOnly},
         }) {
        EXPECT_FALSE(taps->createTap(c.location, c.placement, c.options, c.mask, &recorder)) << c.what;
        // A refusal must hold no grab either, or the session's input would go to a tap nobody
        // owns.
        EXPECT_TRUE(probe->otherClientCanGrab()) << c.what;
    }
    // What the rows are locked by: no rewriting tap in any session, the blocking one in this one.
    EXPECT_FALSE(taps->isAvailableInSession(platform::EventTapUse::rewriteInput));
    EXPECT_TRUE(taps->isAvailableInSession(platform::EventTapUse::blockInput));
    EXPECT_FALSE(
        LinuxEventTaps(loop, std::string(":9997")).isAvailableInSession(platform::EventTapUse::blockInput))
        << "a display that accepts no connection";

    // A rewriting tweak still fails as the system refusing its tap, with both permissions granted.
    platform::sim::SimHost sim;
    auto host = sim.host();
    // The taps move into the host, so the fixture's own pointer is null from here on and must not
    // be used again in this test.
    host.eventTaps = std::shared_ptr<LinuxEventTaps>(std::move(taps));
    host.permissions = std::make_shared<platform::linux_impl::LinuxPermissions>(server->display());
    auto service = FinderCutPasteService::make(
        host, std::make_shared<SystemFinderContextProvider>(host.workspace, host.accessibility),
        host.pasteboard, nullptr);
    try {
        // Expected to throw; getting past this call fails the test. With the permissions granted,
        // the error has to name the tap and not a missing permission.
        service->activate();
        ADD_FAILURE() << "the tweak started";
    } catch (const EventTapServiceError& error) {
        EXPECT_EQ(error.errorCase(), EventTapServiceError::Case::eventTapUnavailable);
    }
    EXPECT_FALSE(service->isActive());
}

TEST_F(LinuxEventTapsTest, TheBlockingTapSwallowsTheSessionsInputAndTranslatesIt) {
    const auto tap = runningTap();
    EXPECT_TRUE(taps->isTapEnabled(tap));
    EXPECT_TRUE(taps->isPortValid(tap));
    EXPECT_FALSE(probe->otherClientCanGrab());
    recorder.passOn = true;  // passing on cannot put anything back into the stream

    probe->key(XK_Super_L, true);
    probe->type(XK_a);
    probe->key(XK_Super_L, false);
    probe->key(XK_Super_R, true);
    probe->key(XK_Super_R, false);
    probe->key(XK_Shift_L, true);
    probe->key(XK_Shift_L, false);
    // Eight events: one for Super_L down, two for the letter, one for Super_L up, then two for
    // Super_R and two for Shift_L. Modifiers come as flagsChanged in both directions, not as
    // keyDown and keyUp.
    ASSERT_TRUE(heard(8));
    ASSERT_EQ(recorder.types(), (std::vector<EventType>{EventType::flagsChanged, EventType::keyDown,
                                                        EventType::keyUp, EventType::flagsChanged,
                                                        EventType::flagsChanged, EventType::flagsChanged,
                                                        EventType::flagsChanged, EventType::flagsChanged}));
    const auto& e = recorder.events;
    // A modifier's event carries the flags as they are after it: Super_L down (e[0]) already has
    // command, its release (e[3]) no longer. X reports the state from before a key event, so
    // passing that on unchanged would turn both round. Left and right Super share the flag and
    // differ by key code, 55 and 54.
    EXPECT_EQ(e[0].keyCode, 55);
    EXPECT_EQ(e[0].flags & platform::EventFlag::command, platform::EventFlag::command);
    EXPECT_EQ(e[1].keyCode, 0);
    EXPECT_EQ(e[1].flags & platform::EventFlag::command, platform::EventFlag::command);
    EXPECT_EQ(e[3].keyCode, 55);
    EXPECT_EQ(e[3].flags & platform::EventFlag::command, 0u);
    EXPECT_EQ(e[4].keyCode, 54);
    EXPECT_EQ(e[4].flags & platform::EventFlag::command, platform::EventFlag::command);
    EXPECT_EQ(e[5].flags & platform::EventFlag::command, 0u);
    EXPECT_EQ(e[6].keyCode, 56);
    EXPECT_EQ(e[6].flags, platform::EventFlag::shift);
    EXPECT_GE(e[7].timestamp, e[0].timestamp);

    recorder.events.clear();
    probe->click(1);  // each click moves over the window first
    probe->click(3);
    probe->click(2);
    // Three events a click make nine. X numbers the middle button 2 and the right one 3, hence
    // right before other in the list.
    ASSERT_TRUE(heard(9));
    EXPECT_EQ(
        recorder.types(),
        (std::vector<EventType>{EventType::mouseMoved, EventType::leftMouseDown, EventType::leftMouseUp,
                                EventType::mouseMoved, EventType::rightMouseDown, EventType::rightMouseUp,
                                EventType::mouseMoved, EventType::otherMouseDown, EventType::otherMouseUp}));

    // A move with a button down is a drag of that button.
    recorder.events.clear();
    probe->button(1, true);
    probe->moveTo(20, 20);
    probe->button(1, false);
    probe->button(3, true);
    probe->moveTo(30, 30);
    probe->button(3, false);
    probe->moveTo(40, 40);
    ASSERT_TRUE(heard(7));
    EXPECT_EQ(recorder.types(), (std::vector<EventType>{EventType::leftMouseDown, EventType::leftMouseDragged,
                                                        EventType::leftMouseUp, EventType::rightMouseDown,
                                                        EventType::rightMouseDragged, EventType::rightMouseUp,
                                                        EventType::mouseMoved}));

    // The wheel's four directions: up and left are positive.
    recorder.events.clear();
    // X sends the wheel as buttons 4 to 7: 4 gives {1, 0}, 5 gives {-1, 0}, 6 gives {0, 1} and 7
    // gives {0, -1}, so the first axis is the vertical one.
    probe->click(4);
    probe->click(5);
    probe->click(6);
    probe->click(7);
    ASSERT_TRUE(heard(5));
    std::vector<std::pair<std::int64_t, std::int64_t>> wheel;
    for (const auto& event : recorder.events)
        if (event.type == EventType::scrollWheel)
            wheel.emplace_back(event.lineDeltaAxis1, event.lineDeltaAxis2);
    EXPECT_EQ(wheel, (std::vector<std::pair<std::int64_t, std::int64_t>>{{1, 0}, {-1, 0}, {0, 1}, {0, -1}}));

    EXPECT_EQ(probe->keyEvents(), 0);
    EXPECT_EQ(probe->buttonEvents(), 0);

    // Removed the way a tap owner removes it: both grabs go at once.
    taps->setTapEnabled(tap, false);
    EXPECT_FALSE(taps->isTapEnabled(tap));
    EXPECT_TRUE(probe->otherClientCanGrab());
    taps->invalidatePort(tap);
    EXPECT_FALSE(taps->isPortValid(tap));
    probe->type(XK_a);
    probe->click(1);
    // The counts stood at 0 while the tap ran, so one press and one release make 2: input reaches
    // the window again.
    EXPECT_EQ(probe->keyEvents(), 2);
    EXPECT_EQ(probe->buttonEvents(), 2);
}

TEST_F(LinuxEventTapsTest, AGrabHeldByAnotherClientRefusesTheTapAndLeavesNothingGrabbed) {
    // A second client is needed because a grab belongs to its connection, and X lets a client take
    // over a grab of its own.
    Display* other = XOpenDisplay(server->display().c_str());
    ASSERT_NE(other, nullptr);
    const Window root = DefaultRootWindow(other);
    // Each device in turn: the keyboard alone, then the pointer alone.
    for (const bool keyboard : {true, false}) {
        if (keyboard)
            ASSERT_EQ(XGrabKeyboard(other, root, False, GrabModeAsync, GrabModeAsync, CurrentTime),
                      GrabSuccess);
        else
            ASSERT_EQ(XGrabPointer(other, root, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, 0, 0,
                                   CurrentTime),
                      GrabSuccess);
        XSync(other, False);
        // The tap needs both devices. If it got one before the other was refused, that one has to
        // be given back, which the probe checks once this client has let go.
        EXPECT_FALSE(blockingTap()) << keyboard;
        // Ungrabbing a device this client does not hold does nothing, so both calls fit either
        // round.
        XUngrabKeyboard(other, CurrentTime);
        XUngrabPointer(other, CurrentTime);
        // The ungrabs are one-way requests in Xlib's buffer: without this the server could still
        // hold the grab when the probe asks.
        XSync(other, False);
        EXPECT_TRUE(probe->otherClientCanGrab()) << keyboard;
    }
    XCloseDisplay(other);
    probe->type(XK_a);
    EXPECT_EQ(probe->keyEvents(), 2);
}

TEST_F(LinuxEventTapsTest, ALostConnectionSwitchesTheTapOffAndTellsTheHandler) {
    const auto tap = runningTap();
    // Shutting down the tap's own socket acts as a dropped connection, while the server runs on
    // for the probe and the next tap.
    const int socket = taps->connectionSocket(tap);
    ASSERT_GE(socket, 0);
    ::shutdown(socket, SHUT_RDWR);
    ASSERT_TRUE(spinUntil([&] { return !recorder.events.empty(); }));
    // The loss comes through the same handler as input, so a handler has to look at the type
    // before it treats an event as a key or a click.
    EXPECT_EQ(recorder.events.back().type, EventType::tapDisabledByUserInput);
    EXPECT_FALSE(taps->isPortValid(tap));
    EXPECT_FALSE(taps->isTapEnabled(tap));
    // Switching on is no way back from a lost connection: the tap stays off, and a new one has to
    // be created.
    taps->setTapEnabled(tap, true);
    EXPECT_FALSE(taps->isTapEnabled(tap));
    taps->invalidatePort(tap);

    // The server let the grabs go with the connection; the program goes on and can tap again.
    EXPECT_TRUE(probe->otherClientCanGrab());
    recorder.events.clear();
    const auto again = runningTap();
    probe->type(XK_a);
    EXPECT_TRUE(heard(2));
    EXPECT_EQ(probe->keyEvents(), 0);
    taps->invalidatePort(again);
}

TEST_F(LinuxEventTapsTest, NoTapUnderWayland) {
    // Either variable refuses the tap, although the suite's X server is there and would grant the
    // grabs.
    for (const auto& [name, value] :
         {std::pair{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_SESSION_TYPE", "wayland"}}) {
        testkit::ScopedEnvironment wayland(name, std::string(value));
        EXPECT_FALSE(blockingTap()) << name;
        EXPECT_FALSE(
            LinuxEventTaps(loop, server->display()).isAvailableInSession(platform::EventTapUse::blockInput))
            << name;
    }
    // With both signs of Wayland gone, whatever the desktop running the tests has set, the same
    // call is granted.
    testkit::ScopedEnvironment x11("XDG_SESSION_TYPE", std::string("x11"));
    testkit::ScopedEnvironment noWayland("WAYLAND_DISPLAY", std::nullopt);
    const auto tap = blockingTap();
    EXPECT_TRUE(tap);
    if (tap) taps->invalidatePort(*tap);
}
