#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/NotificationCenter.h"

namespace velmo::platform {

// A rectangle in desktop coordinates: the origin is the top-left corner of the desktop, y grows
// downwards, units are device-independent pixels.
struct OverlayRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    int maxX() const { return x + width; }
    int maxY() const { return y + height; }
    bool operator==(const OverlayRect&) const = default;
};

// One connected screen: its whole frame and the part that panels and docks leave usable.
struct OverlayScreen {
    std::string name;
    OverlayRect frame;
    OverlayRect visibleFrame;
    bool operator==(const OverlayScreen&) const = default;
};

// Full covers its screen in black; compact is a small notice panel that lets the mouse through.
enum class OverlayStyle { full, compact };

// What an overlay window shows: three centred lines, top to bottom.
struct OverlayContent {
    OverlayStyle style = OverlayStyle::full;
    std::string title;
    std::string instruction;
    std::string detail;
    bool operator==(const OverlayContent&) const = default;
};

struct OverlayWindowRef {
    std::uint64_t id = 0;
    bool operator==(const OverlayWindowRef&) const = default;
};

// Borderless notice windows above every other window, on the screens of the session. They never take
// the keyboard focus or activate the application. Main thread only.
class OverlayWindows {
public:
    using ScreensHandler = std::function<void()>;

    virtual ~OverlayWindows() = default;

    // The connected screens, in the system's order (the primary screen first), read afresh.
    virtual std::vector<OverlayScreen> screens() const = 0;
    // Makes a window with the frame on the screen and puts it in front without activating the
    // application. Nothing when the window cannot be made (for example, the screen is gone).
    virtual std::optional<OverlayWindowRef> open(const OverlayScreen& screen, const OverlayRect& frame,
                                                 const OverlayContent& content) = 0;
    // Whether the window is on screen now.
    virtual bool isVisible(OverlayWindowRef window) const = 0;
    // Closes the window for good; closing a window that is gone does nothing.
    virtual void close(OverlayWindowRef window) = 0;

    // Hides the pointer over everything the program shows, or shows it again.
    virtual void setCursorHidden(bool hidden) = 0;

    // Heard on the main loop, after the current work, whenever a screen is added or removed or a
    // screen's frame changes.
    virtual ObserverToken addScreensObserver(ScreensHandler handler) = 0;
    virtual void removeScreensObserver(ObserverToken token) = 0;
};

}  // namespace velmo::platform
