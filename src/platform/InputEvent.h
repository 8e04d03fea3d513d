#pragma once

#include <cstdint>

namespace velmo::platform {

// Input event types, numbered as the input-event system numbers them. The two tap-disabled
// pseudo-types never describe input: they tell a tap's handler that the system switched the tap off.
enum class EventType : std::uint32_t {
    null = 0,
    leftMouseDown = 1,
    leftMouseUp = 2,
    rightMouseDown = 3,
    rightMouseUp = 4,
    mouseMoved = 5,
    leftMouseDragged = 6,
    rightMouseDragged = 7,
    keyDown = 10,
    keyUp = 11,
    flagsChanged = 12,
    systemDefined = 14,  // media, brightness and power keys
    scrollWheel = 22,
    tabletPointer = 23,
    tabletProximity = 24,
    otherMouseDown = 25,
    otherMouseUp = 26,
    otherMouseDragged = 27,
    tapDisabledByTimeout = 0xFFFFFFFE,
    tapDisabledByUserInput = 0xFFFFFFFF,
};

// One bit (1 << type) per event type that a tap receives.
using EventMask = std::uint64_t;

constexpr EventMask eventMaskBit(EventType type) {
    const auto value = static_cast<std::uint32_t>(type);
    return value < 64 ? EventMask{1} << value : EventMask{0};
}

constexpr bool isTapDisabledEvent(EventType type) {
    return type == EventType::tapDisabledByTimeout || type == EventType::tapDisabledByUserInput;
}

// Modifier and state bits of an event's flags.
using EventFlags = std::uint64_t;

namespace EventFlag {
inline constexpr EventFlags capsLock = 0x10000;
inline constexpr EventFlags shift = 0x20000;
inline constexpr EventFlags control = 0x40000;
inline constexpr EventFlags option = 0x80000;
inline constexpr EventFlags command = 0x100000;
inline constexpr EventFlags numericPad = 0x200000;
inline constexpr EventFlags help = 0x400000;
inline constexpr EventFlags fn = 0x800000;
}  // namespace EventFlag

// Virtual key codes of the keys the program looks at (positions on an ANSI keyboard).
namespace KeyCode {
inline constexpr std::int64_t a = 0;
inline constexpr std::int64_t x = 7;
inline constexpr std::int64_t c = 8;
inline constexpr std::int64_t v = 9;
inline constexpr std::int64_t o = 31;
inline constexpr std::int64_t returnKey = 36;
inline constexpr std::int64_t deleteKey = 51;  // backspace
inline constexpr std::int64_t escape = 53;
inline constexpr std::int64_t rightCommand = 54;
inline constexpr std::int64_t command = 55;
inline constexpr std::int64_t keypadEnter = 76;
inline constexpr std::int64_t forwardDelete = 117;
}  // namespace KeyCode

// The numbered fields of an event that the program reads and writes.
enum class EventField : std::uint32_t {
    keyboardEventAutorepeat = 8,
    keyboardEventKeycode = 9,
    scrollWheelEventDeltaAxis1 = 11,  // lines
    scrollWheelEventDeltaAxis2 = 12,
    eventSourceUnixProcessID = 41,
    eventSourceUserData = 42,
    scrollWheelEventIsContinuous = 88,
    mouseEventWindowUnderMousePointerThatCanHandleThisEvent = 92,
    scrollWheelEventFixedPtDeltaAxis1 = 93,
    scrollWheelEventFixedPtDeltaAxis2 = 94,
    scrollWheelEventPointDeltaAxis1 = 96,  // pixels
    scrollWheelEventPointDeltaAxis2 = 97,
    scrollWheelEventScrollPhase = 99,
    scrollWheelEventScrollCount = 100,
    scrollWheelEventMomentumPhase = 123,
};

// One live input event as an event tap sees it. A plain value: a tap handler reads it and may change
// it in place. Fields that an event of its type does not carry stay zero.
struct InputEvent {
    EventType type = EventType::null;
    EventFlags flags = 0;
    std::uint64_t timestamp = 0;  // nanoseconds since the system started

    // Keyboard events.
    std::int64_t keyCode = 0;
    std::int64_t autorepeat = 0;  // not zero for the repeats of a held key

    // System-defined events: the subtype and the first data word (media keys carry the key in
    // bits 16 to 31 and its state in bits 8 to 15).
    std::int16_t subtype = 0;
    std::int64_t data1 = 0;

    // Scroll-wheel events: axis 1 is vertical, axis 2 horizontal.
    std::int64_t lineDeltaAxis1 = 0;
    std::int64_t lineDeltaAxis2 = 0;
    double fixedPtDeltaAxis1 = 0;
    double fixedPtDeltaAxis2 = 0;
    std::int64_t pointDeltaAxis1 = 0;
    std::int64_t pointDeltaAxis2 = 0;
    std::int64_t scrollPhase = 0;
    std::int64_t momentumPhase = 0;
    std::int64_t scrollCount = 0;
    std::int64_t isContinuous = 0;

    // Mouse events: the window under the pointer that can take the event.
    std::int64_t windowUnderMousePointerThatCanHandleThisEvent = 0;

    // Where the event came from: a value that the posting program chose, and the posting process.
    std::int64_t sourceUserData = 0;
    std::int64_t sourceUnixProcessID = 0;

    // Field access by number. Reading a field that has no storage here gives 0; writing one does
    // nothing. Integer reads of the fixed-point deltas truncate; double reads of integer fields convert.
    std::int64_t integerValue(EventField field) const;
    void setIntegerValue(EventField field, std::int64_t value);
    double doubleValue(EventField field) const;
    void setDoubleValue(EventField field, double value);

    // A key event (key down or key up).
    static InputEvent keyboard(EventType type, std::int64_t keyCode, EventFlags flags = 0,
                               bool autorepeat = false);

    bool operator==(const InputEvent&) const = default;
};

}  // namespace velmo::platform
