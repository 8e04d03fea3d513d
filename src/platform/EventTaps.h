#pragma once

#include <cstdint>
#include <optional>

#include "platform/InputEvent.h"

namespace velmo::platform {

// Where in the event stream a tap sits: at the entry of hardware events, where they enter the
// login session, or where the session's events have been annotated for their target. An event passes
// the taps in this order.
enum class EventTapLocation : std::uint32_t { hid = 0, session = 1, annotatedSession = 2 };

// Whether a new tap comes before or after the taps already at its location.
enum class EventTapPlacement : std::uint32_t { headInsert = 0, tailAppend = 1 };

// A default tap may change and drop events; a listen-only tap only watches them.
enum class EventTapOptions : std::uint32_t { defaultTap = 0, listenOnly = 1 };

// What a tap calls for every event of its mask, and for the two tap-disabled pseudo-events, on the main
// thread. The tap holds the handler without owning it: whoever installs a tap invalidates it before the
// handler goes away.
class EventTapHandler {
public:
    // Returns true to pass the event on (changed in place or not) and false to drop it. For a
    // tap-disabled pseudo-event the answer does not matter.
    virtual bool handleTapEvent(EventType type, InputEvent& event) = 0;

protected:
    ~EventTapHandler() = default;
};

// Handles of a tap (its port) and of the run-loop source through which its events reach the main
// thread. Zero is no handle.
struct EventTapRef {
    std::uint64_t id = 0;
    bool operator==(const EventTapRef&) const = default;
};
struct RunLoopSourceRef {
    std::uint64_t id = 0;
    bool operator==(const RunLoopSourceRef&) const = default;
};

// What a tap is for, as far as whether a session can grant it at all is concerned: one that swallows
// the whole session's input, or one that watches or rewrites events on their way to other programs.
enum class EventTapUse : std::uint32_t { blockInput = 0, rewriteInput = 1 };

// Event taps: taking part in the stream of live input events, and posting events into it.
// Main thread only.
class EventTaps {
public:
    virtual ~EventTaps() = default;

    // A new tap at the location for the event types of the mask, or nothing when the system refuses it.
    // The tap is enabled; its handler runs once its source is on the main run loop.
    virtual std::optional<EventTapRef> createTap(EventTapLocation location, EventTapPlacement placement,
                                                 EventTapOptions options, EventMask mask,
                                                 EventTapHandler* handler) = 0;
    // The tap's run-loop source, or nothing when it cannot be made.
    virtual std::optional<RunLoopSourceRef> createRunLoopSource(EventTapRef tap) = 0;
    virtual void addSourceToMainRunLoop(RunLoopSourceRef source) = 0;
    virtual void removeSourceFromMainRunLoop(RunLoopSourceRef source) = 0;

    // Enabling a tap whose port is no longer valid does nothing.
    virtual void setTapEnabled(EventTapRef tap, bool enabled) = 0;
    virtual bool isTapEnabled(EventTapRef tap) const = 0;
    virtual bool isPortValid(EventTapRef tap) const = 0;
    // Ends the tap for good: it sees no further events.
    virtual void invalidatePort(EventTapRef tap) = 0;

    // Puts a synthetic event into the stream at the location; the taps from there on see it.
    virtual void post(EventTapLocation location, const InputEvent& event) = 0;

    // Whether this session can grant taps of the use at all, whatever the permissions say. False means
    // no permission the user gives can make such a tap work here (another session might).
    virtual bool isAvailableInSession(EventTapUse use) const = 0;

    // Whether this program may post synthetic keyboard events to other programs.
    virtual bool canPostEvents() const = 0;
    // Posts a key-down and then a key-up of the virtual key with the flags to one process. False when
    // the events cannot be made.
    virtual bool postKeyToProcess(int processIdentifier, std::uint16_t keyCode, EventFlags flags) = 0;
};

}  // namespace velmo::platform
