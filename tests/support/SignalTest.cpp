/*
 * Checks that a slot is called only while its connection object lives, and that published values
 * announce their assignments through such signals. The slots append to a list, so one comparison
 * covers both which slots ran and in what order.
 */
#include "support/Observable.h"
#include "support/Signal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace velmo::support;

TEST(Signal, CallsSlotsInOrderAndStopsWhenTheConnectionGoes) {
    Signal<int> signal;
    std::vector<std::string> calls;
    auto a = signal.connect([&](int v) { calls.push_back("a" + std::to_string(v)); });
    {
        // This connection ends with the block, so the second emission reaches only the other slot.
        auto b = signal.connect([&](int v) { calls.push_back("b" + std::to_string(v)); });
        signal.emit(1);
    }
    signal.emit(2);
    a.reset();
    signal.emit(3);
    EXPECT_EQ(calls, (std::vector<std::string>{"a1", "b1", "a2"}));
    EXPECT_EQ(signal.slotCount(), 0u);
}

TEST(Signal, ASlotDisconnectedDuringEmissionIsNotCalledAfterwards) {
    Signal<> signal;
    Connection second;
    int secondCalls = 0;
    // The first slot drops the second's connection in the middle of the emission that would have
    // reached it next.
    auto first = signal.connect([&] { second.reset(); });
    second = signal.connect([&] { ++secondCalls; });
    signal.emit();
    EXPECT_EQ(secondCalls, 0);
}

TEST(Signal, ConnectionOutlivingTheSignalIsHarmless) {
    Connection c;
    {
        Signal<> signal;
        c = signal.connect([] {});
    }
    // The signal is gone by now, so the reset must not touch it.
    c.reset();
    SUCCEED();
}

namespace {
struct Model : ObservableObject {
    Published<int> count{this, 0};
    Published<std::string> title{this, "x"};
};
}  // namespace

TEST(Published, AnnouncesEveryAssignmentBeforeAndAfterTheChange) {
    Model model;
    std::vector<std::string> events;
    auto will = model.objectWillChange.connect([&] { events.push_back("will:" + std::to_string(model.count())); });
    auto did = model.objectDidChange.connect([&] { events.push_back("did:" + std::to_string(model.count())); });
    auto changed = model.count.changed.connect([&](const int& v) { events.push_back("value:" + std::to_string(v)); });

    model.count = 4;
    model.count = 4;  // equal values announce too
    // The first announcement still reads the old value 0; the value's own signal comes next and
    // the object-wide one last.
    EXPECT_EQ(events, (std::vector<std::string>{"will:0", "value:4", "did:4", "will:4", "value:4", "did:4"}));
    model.title = "y";
    EXPECT_EQ(model.title(), "y");
    // The title adds only the two object-wide events to the six, as the value slot listens to the
    // count alone.
    EXPECT_EQ(events.size(), 8u);
}
