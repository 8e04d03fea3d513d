/*
 * Checks which simulated event taps see an input event, in what order, what a handler's result
 * does to it, and how a tap gets switched off. The fixture's helper creates a tap and puts its
 * source on the main run loop, which is what sets it running. Recorders write into one shared
 * vector, so the order of its entries is the order in which the handlers ran. Events enter at the
 * head of the stream with input or at a chosen location with post, and those that come through are
 * read back from delivered. The last test leaves the taps aside and reads and writes an event's
 * fields by number.
 */
#include <gtest/gtest.h>

#include <functional>

#include "platform/sim/SimEventTaps.h"

using namespace velmo::platform;
using velmo::platform::sim::SimEventTaps;

namespace {

// A handler that records what it sees under a name and does what the test says.
struct Recorder : EventTapHandler {
    // Keeps a reference to the caller's vector, so several recorders can share one record; the
    // vector has to outlive them.
    Recorder(std::string name, std::vector<std::string>& seen) : name(std::move(name)), seen(seen) {}
    bool handleTapEvent(EventType type, InputEvent& event) override {
        // The type is written as its number: a keyDown seen by "hid" becomes "hid:10".
        seen.push_back(name + ":" + std::to_string(static_cast<std::uint32_t>(type)));
        // True passes the event on and false drops it; a recorder without an action passes
        // everything.
        return action ? action(event) : true;
    }
    std::string name;
    std::vector<std::string>& seen;
    std::function<bool(InputEvent&)> action;
};

struct SimTaps : ::testing::Test {
    SimEventTaps taps;
    std::vector<std::string> seen;

    EventTapRef running(EventTapLocation location, EventTapPlacement placement, EventMask mask,
                        EventTapHandler* handler) {
        const auto tap = taps.createTap(location, placement, EventTapOptions::defaultTap, mask, handler);
        // Creating a tap is not enough: until its source is on the main run loop it sees no
        // events, as the "idle" tap below shows.
        taps.addSourceToMainRunLoop(*taps.createRunLoopSource(*tap));
        return *tap;
    }
    static InputEvent key(std::int64_t code) { return InputEvent::keyboard(EventType::keyDown, code); }
};

constexpr EventMask kKeys = eventMaskBit(EventType::keyDown) | eventMaskBit(EventType::keyUp);

}  // namespace

TEST_F(SimTaps, EventsPassTheLocationsInStreamOrderAndHeadTapsBeforeTheOthers) {
    Recorder tail("tail", seen), head("head", seen), hid("hid", seen), annotated("annotated", seen);
    // The taps are made in an order unlike the expected one, so the result can only come from
    // location and placement, not from creation order.
    running(EventTapLocation::annotatedSession, EventTapPlacement::headInsert, kKeys, &annotated);
    running(EventTapLocation::session, EventTapPlacement::tailAppend, kKeys, &tail);
    running(EventTapLocation::session, EventTapPlacement::headInsert, kKeys, &head);
    running(EventTapLocation::hid, EventTapPlacement::tailAppend, kKeys, &hid);
    ASSERT_TRUE(taps.input(key(0)));
    EXPECT_EQ(seen, (std::vector<std::string>{"hid:10", "head:10", "tail:10", "annotated:10"}));

    // A posted event enters at its location; the taps before it do not see it.
    seen.clear();
    taps.post(EventTapLocation::session, key(1));
    EXPECT_EQ(seen, (std::vector<std::string>{"head:10", "tail:10", "annotated:10"}));
    // Both key 0 from input and key 1 from post came through.
    EXPECT_EQ(taps.delivered().size(), 2u);
}

TEST_F(SimTaps, OnlyRunningTapsWithTheTypeInTheirMaskSeeAnEvent) {
    Recorder keys("keys", seen), scroll("scroll", seen), idle("idle", seen), off("off", seen),
        dead("dead", seen);
    running(EventTapLocation::session, EventTapPlacement::tailAppend, kKeys, &keys);
    running(EventTapLocation::session, EventTapPlacement::tailAppend, eventMaskBit(EventType::scrollWheel),
            &scroll);
    // Has the right mask and a handler but no run loop source, so it never runs.
    taps.createTap(EventTapLocation::session, EventTapPlacement::tailAppend, EventTapOptions::defaultTap,
                   kKeys, &idle);
    // This tap and the next one did run and had the right mask; one is then disabled and the other
    // loses its port, and either is enough to silence it.
    taps.setTapEnabled(running(EventTapLocation::session, EventTapPlacement::tailAppend, kKeys, &off), false);
    taps.invalidatePort(running(EventTapLocation::session, EventTapPlacement::tailAppend, kKeys, &dead));
    taps.input(key(0));
    EXPECT_EQ(seen, std::vector<std::string>{"keys:10"});
}

TEST_F(SimTaps, AHandlerChangesOrDropsTheEventAndATapWithoutHandlerPassesIt) {
    Recorder rewrite("rewrite", seen), drop("drop", seen);
    rewrite.action = [](InputEvent& e) {
        e.keyCode = KeyCode::c;
        return true;
    };
    // Refuses only the V key, by returning false for it.
    drop.action = [](InputEvent& e) { return e.keyCode != KeyCode::v; };
    // With no handler to ask, this first tap must let events through to the two behind it.
    running(EventTapLocation::session, EventTapPlacement::tailAppend, kKeys, nullptr);
    running(EventTapLocation::session, EventTapPlacement::tailAppend, kKeys, &drop);
    running(EventTapLocation::annotatedSession, EventTapPlacement::tailAppend, kKeys, &rewrite);
    // X gets past "drop" at the session location and is turned into C at the later
    // annotatedSession, and input returns the event as the last handler left it.
    EXPECT_EQ(taps.input(key(KeyCode::x))->keyCode, KeyCode::c);
    // A dropped event comes back as an empty result and is not delivered, so the count below stays
    // at the one C event.
    EXPECT_FALSE(taps.input(key(KeyCode::v)));
    EXPECT_EQ(taps.delivered().size(), 1u);
}

TEST_F(SimTaps, EventsPostedByAHandlerFollowTheOneInProgress) {
    Recorder poster("poster", seen);
    poster.action = [&](InputEvent& e) {
        // The posted copy reaches this same handler again. Without the check on the mark, each
        // copy would post another one without end.
        if (e.sourceUserData == 0) {
            InputEvent synthetic = e;
            synthetic.sourceUserData = 7;
            taps.post(EventTapLocation::session, synthetic);
        }
        return true;
    };
    running(EventTapLocation::session, EventTapPlacement::headInsert, kKeys, &poster);
    taps.input(key(0));
    ASSERT_EQ(taps.delivered().size(), 2u);
    // The original is delivered first although the copy was posted before its handler had
    // returned, so post during a dispatch queues the event instead of nesting it.
    EXPECT_EQ(taps.delivered()[0].sourceUserData, 0);
    EXPECT_EQ(taps.delivered()[1].sourceUserData, 7);
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(SimTaps, TheSystemDisablesATapAndTellsItsHandler) {
    Recorder handler("h", seen);
    const auto tap = running(EventTapLocation::session, EventTapPlacement::headInsert, kKeys, &handler);
    taps.disableBySystem(tap, EventType::tapDisabledByUserInput);
    // The handler hears of the disabling as an event of type 0xFFFFFFFF, which is 4294967295,
    // although the tap's mask holds only the two key types.
    EXPECT_EQ(seen, std::vector<std::string>{"h:4294967295"});
    EXPECT_FALSE(taps.isTapEnabled(tap));
    // While refusal is on, a request to enable is ignored without an error, so a caller has to
    // read the state back to know.
    taps.refuseEnabling();
    taps.setTapEnabled(tap, true);
    EXPECT_FALSE(taps.isTapEnabled(tap));
    taps.refuseEnabling(false);
    taps.setTapEnabled(tap, true);
    EXPECT_TRUE(taps.isTapEnabled(tap));
    // With true as the last argument the port goes invalid too, and after that enabling has no
    // effect even though refusal is off.
    taps.disableBySystem(tap, EventType::tapDisabledByTimeout, true);
    EXPECT_FALSE(taps.isPortValid(tap));
    taps.setTapEnabled(tap, true);
    EXPECT_FALSE(taps.isTapEnabled(tap));
}

TEST(InputEvent, FieldsAreReachableByTheirNumbers) {
    InputEvent event = InputEvent::keyboard(EventType::keyDown, KeyCode::x, EventFlag::command, true);
    // Field 9 is the key code and field 8 reads the final true given to keyboard as 1.
    EXPECT_EQ(event.integerValue(static_cast<EventField>(9)), KeyCode::x);
    EXPECT_EQ(event.integerValue(static_cast<EventField>(8)), 1);
    event.setIntegerValue(EventField::keyboardEventKeycode, KeyCode::c);
    EXPECT_EQ(event.keyCode, KeyCode::c);
    event.setDoubleValue(EventField::scrollWheelEventFixedPtDeltaAxis1, -2.5);
    EXPECT_EQ(event.fixedPtDeltaAxis1, -2.5);
    // The integer reading of a fractional field loses the fraction: -2.5 reads as -2, not -3.
    EXPECT_EQ(event.integerValue(EventField::scrollWheelEventFixedPtDeltaAxis1), -2);
    event.setIntegerValue(EventField::eventSourceUserData, 0x5E10);
    // Field 42 is eventSourceUserData, and a whole number survives the way through double: 0x5E10
    // reads as 24080.0.
    EXPECT_EQ(event.doubleValue(static_cast<EventField>(42)), double{0x5E10});
    // A number that belongs to no field reads as 0 instead of failing.
    EXPECT_EQ(event.integerValue(static_cast<EventField>(1000)), 0);
    // The disabled types have no bit in a mask, so a tap cannot ask for them or shut them out.
    EXPECT_EQ(eventMaskBit(EventType::tapDisabledByTimeout), 0u);
}
