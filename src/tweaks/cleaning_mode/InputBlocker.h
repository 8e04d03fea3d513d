#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "platform/Host.h"
#include "tweaks/cleaning_mode/CommandPressDetector.h"
#include "tweaks/cleaning_mode/InputBlockerError.h"
#include "tweaks/common/InstalledEventTap.h"

namespace velmo {

// Swallows every keyboard, mouse, scroll, tablet and system-defined event of the session at the head
// of the stream, except the power key, and watches the Command presses for the exit gesture. A tap
// that the system disables is not revived: the blocker stops and reports it, so that nobody is left
// behind a cover that no longer blocks. Main thread only.
class InputBlocker final : public platform::EventTapHandler,
                           public std::enable_shared_from_this<InputBlocker> {
public:
    using EventType = platform::EventType;

    static constexpr std::array<EventType, 17> blockedEventTypes = {
        EventType::leftMouseDown,     EventType::leftMouseUp,       EventType::rightMouseDown,
        EventType::rightMouseUp,      EventType::mouseMoved,        EventType::leftMouseDragged,
        EventType::rightMouseDragged, EventType::keyDown,           EventType::keyUp,
        EventType::flagsChanged,      EventType::systemDefined,     EventType::scrollWheel,
        EventType::tabletPointer,     EventType::tabletProximity,   EventType::otherMouseDown,
        EventType::otherMouseUp,      EventType::otherMouseDragged,
    };
    static constexpr EventType systemDefinedEventType = EventType::systemDefined;
    // The subtype of a system-defined event that the power button sends.
    static constexpr std::int16_t powerKeySubtype = 1;

    static platform::EventMask blockedEventMask();
    static std::shared_ptr<InputBlocker> make(const platform::Host& host);
    ~InputBlocker();

    // Posted to the main loop: six Command presses were seen, or the system disabled the tap (the
    // blocker has stopped already then).
    std::function<void()> onExitGesture;
    std::function<void()> onTapFailure;

    // Throws InputBlockerError; nothing when a tap exists.
    void start();
    // Removes the tap, if any, and forgets the presses seen.
    void stop();

    // Whether the session grants a blocking tap at all.
    bool isAvailableInSession() const {
        return taps_->isAvailableInSession(platform::EventTapUse::blockInput);
    }
    // A tap is in place and still receives events.
    bool isBlocking() const { return tap_ && tap_->isWorking(); }
    const std::optional<InstalledEventTap>& installedTap() const { return tap_; }
    const CommandPressDetector& commandDetector() const { return commandDetector_; }

    bool handleTapEvent(EventType type, platform::InputEvent& event) override;

private:
    explicit InputBlocker(const platform::Host& host);
    void notify(std::function<void()> InputBlocker::*callback);

    std::shared_ptr<platform::EventTaps> taps_;
    std::shared_ptr<platform::Permissions> permissions_;
    std::shared_ptr<platform::MainLoop> mainLoop_;
    platform::Logger logger_;
    std::optional<InstalledEventTap> tap_;
    CommandPressDetector commandDetector_;
};

}  // namespace velmo
