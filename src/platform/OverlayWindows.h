#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/Screens.h"

namespace velmo::platform {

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

// Borderless notice windows above every other window, on the screens that platform::Screens reports.
// They never take the keyboard focus or activate the application. Main thread only.
class OverlayWindows {
public:
    virtual ~OverlayWindows() = default;

    // Makes a window on the display's screen with the frame, given in the screens' plane (y up), and
    // puts it in front without activating the application. Nothing when the window cannot be made
    // (for example, the screen is gone).
    virtual std::optional<OverlayWindowRef> open(DisplayId display, const Rect& frame,
                                                 const OverlayContent& content) = 0;
    // Whether the window is on screen now.
    virtual bool isVisible(OverlayWindowRef window) const = 0;
    // Closes the window for good; closing a window that is gone does nothing.
    virtual void close(OverlayWindowRef window) = 0;

    // Hides the pointer over everything the program shows, or shows it again.
    virtual void setCursorHidden(bool hidden) = 0;
};

}  // namespace velmo::platform
