#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/EventTaps.h"
#include "platform/MainLoop.h"

namespace velmo::platform::linux_impl {

// Event taps on X11. X lets a client swallow the session's input, but not watch or rewrite it on its
// way to other clients, so the one tap granted is the blocking one: a default tap at the head of the
// session's stream whose mask covers the keyboard and the pointer. It holds an active grab of both on
// the root window through its own X connection, turns what arrives into input events with the
// program's key codes and flags, and hands them to its handler on the main loop. Nothing can be passed
// back into the stream, so every event is gone whatever the handler answers. Every other tap is
// refused, as is every tap outside an X11 session, and posted events go nowhere.
//
// A grab that cannot be taken refuses the tap. A lost connection or a grab taken away switches the
// tap off and tells its handler, as when the system disables a tap. Main thread only.
class LinuxEventTaps : public EventTaps {
public:
    // Without a display name, $DISPLAY is used.
    explicit LinuxEventTaps(std::shared_ptr<MainLoop> mainLoop,
                            std::optional<std::string> displayName = std::nullopt);
    ~LinuxEventTaps() override;
    LinuxEventTaps(const LinuxEventTaps&) = delete;
    LinuxEventTaps& operator=(const LinuxEventTaps&) = delete;

    // How often a running tap makes sure its grabs are still its own.
    static constexpr std::chrono::seconds grabCheckInterval{1};

    // The event types the blocking tap's mask must hold: keys, modifiers, buttons, motion and scrolling.
    static EventMask requiredMask();

    std::optional<EventTapRef> createTap(EventTapLocation location, EventTapPlacement placement,
                                         EventTapOptions options, EventMask mask,
                                         EventTapHandler* handler) override;
    std::optional<RunLoopSourceRef> createRunLoopSource(EventTapRef tap) override;
    void addSourceToMainRunLoop(RunLoopSourceRef source) override;
    void removeSourceFromMainRunLoop(RunLoopSourceRef source) override;
    void setTapEnabled(EventTapRef tap, bool enabled) override;
    bool isTapEnabled(EventTapRef tap) const override;
    bool isPortValid(EventTapRef tap) const override;
    void invalidatePort(EventTapRef tap) override;
    void post(EventTapLocation, const InputEvent&) override {}
    // Only blocking, and only in an X11 session whose display accepts a connection.
    bool isAvailableInSession(EventTapUse use) const override;
    // X lets no client put key events into another one's queue as if typed.
    bool canPostEvents() const override { return false; }
    bool postKeyToProcess(int, std::uint16_t, EventFlags) override { return false; }

    // The socket of the tap's X connection, -1 when it has none: lets a test cut the connection.
    int connectionSocket(EventTapRef tap) const;

    struct Tap;

private:
    std::shared_ptr<Tap> find(EventTapRef tap) const;
    std::shared_ptr<Tap> findBySource(RunLoopSourceRef source) const;

    std::shared_ptr<MainLoop> mainLoop_;
    std::optional<std::string> displayName_;
    mutable std::optional<bool> blockingAvailable_;
    std::map<std::uint64_t, std::shared_ptr<Tap>> taps_;
    std::uint64_t next_ = 1;
};

}  // namespace velmo::platform::linux_impl
