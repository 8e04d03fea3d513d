/*
 * Maps numbered event fields onto the members of an InputEvent, so that a caller can read or write
 * one by its EventField number, as an integer or as a double. Two private lookups split the fields
 * by storage type, and a field gets a pointer from at most one of them. Each accessor asks the
 * lookup of its own type first, then converts through the other.
 */
#include "platform/InputEvent.h"

namespace velmo::platform {

namespace {

// The storage of an integer field, or nothing.
template <class Event>
auto* integerField(Event& event, EventField field) {
    // Event is deduced as const in the getters and non-const in the setters, so one switch yields
    // read-only or writable pointers. With no default label, a compiler's switch warning can point
    // out an enumerator added without a case.
    switch (field) {
        case EventField::keyboardEventAutorepeat:
            return &event.autorepeat;
        case EventField::keyboardEventKeycode:
            return &event.keyCode;
        case EventField::scrollWheelEventDeltaAxis1:
            return &event.lineDeltaAxis1;
        case EventField::scrollWheelEventDeltaAxis2:
            return &event.lineDeltaAxis2;
        case EventField::eventSourceUnixProcessID:
            return &event.sourceUnixProcessID;
        case EventField::eventSourceUserData:
            return &event.sourceUserData;
        case EventField::scrollWheelEventIsContinuous:
            return &event.isContinuous;
        case EventField::mouseEventWindowUnderMousePointerThatCanHandleThisEvent:
            return &event.windowUnderMousePointerThatCanHandleThisEvent;
        case EventField::scrollWheelEventPointDeltaAxis1:
            return &event.pointDeltaAxis1;
        case EventField::scrollWheelEventPointDeltaAxis2:
            return &event.pointDeltaAxis2;
        case EventField::scrollWheelEventScrollPhase:
            return &event.scrollPhase;
        case EventField::scrollWheelEventScrollCount:
            return &event.scrollCount;
        case EventField::scrollWheelEventMomentumPhase:
            return &event.momentumPhase;
        case EventField::scrollWheelEventFixedPtDeltaAxis1:
        case EventField::scrollWheelEventFixedPtDeltaAxis2:
            break;
    }
    // The cast gives this null the same pointer type as the other returns; a plain nullptr would
    // break the deduction of auto*.
    return static_cast<decltype(&event.keyCode)>(nullptr);
}

template <class Event>
auto* doubleField(Event& event, EventField field) {
    if (field == EventField::scrollWheelEventFixedPtDeltaAxis1) return &event.fixedPtDeltaAxis1;
    if (field == EventField::scrollWheelEventFixedPtDeltaAxis2) return &event.fixedPtDeltaAxis2;
    return static_cast<decltype(&event.fixedPtDeltaAxis1)>(nullptr);
}

}  // namespace

std::int64_t InputEvent::integerValue(EventField field) const {
    if (const auto* value = integerField(*this, field)) return *value;
    // The cast cuts toward zero: a delta of -0.75 reads as 0, and 2.5 as 2.
    if (const auto* value = doubleField(*this, field)) return static_cast<std::int64_t>(*value);
    return 0;
}

void InputEvent::setIntegerValue(EventField field, std::int64_t value) {
    if (auto* storage = integerField(*this, field))
        *storage = value;
    else if (auto* real = doubleField(*this, field))
        *real = static_cast<double>(value);
}

double InputEvent::doubleValue(EventField field) const {
    if (const auto* value = doubleField(*this, field)) return *value;
    if (const auto* value = integerField(*this, field)) return static_cast<double>(*value);
    return 0;
}

void InputEvent::setDoubleValue(EventField field, double value) {
    // Double storage is tried first, so a fixed-point delta keeps its fraction; an integer field
    // drops it, and 3.9 ends up as 3 in lineDeltaAxis1.
    if (auto* storage = doubleField(*this, field))
        *storage = value;
    else if (auto* integer = integerField(*this, field))
        *integer = static_cast<std::int64_t>(value);
}

InputEvent InputEvent::keyboard(EventType type, std::int64_t keyCode, EventFlags flags, bool autorepeat) {
    InputEvent event;
    event.type = type;
    event.keyCode = keyCode;
    event.flags = flags;
    event.autorepeat = autorepeat ? 1 : 0;
    return event;
}

}  // namespace velmo::platform
