#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/Displays.h"

namespace velmo::platform {

// Screen coordinates: one plane for all screens, in points, its origin at the lower-left corner of the
// primary screen and y growing upwards.
struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    // Whether the pointer's hot spot at the point lies in the rectangle. The pointer covers the pixel
    // below its point, so the left and top edges count as inside and the right and bottom edges do not.
    bool containsPointer(Point point) const {
        return point.x >= x && point.x < x + width && point.y > y && point.y <= y + height;
    }
    bool operator==(const Rect&) const = default;
};

struct Screen {
    DisplayId display = 0;
    Rect frame;
    // The frame less the menu bar, docks and panels that the desktop keeps for itself.
    Rect visibleFrame;
    double refreshRate = 60;  // frames per second
    bool operator==(const Screen&) const = default;
};

// One frame of a display link, in seconds of the monotonic clock: when this frame began and when the
// next one is due.
struct DisplayLinkFrame {
    double timestamp = 0;
    double targetTimestamp = 0;
};

// Calls its frame handler on the main thread once per frame of its screen until it is invalidated.
class DisplayLink {
public:
    virtual ~DisplayLink() = default;
    // No frame is delivered afterwards, also not one that is due while the handler runs.
    virtual void invalidate() = 0;
    virtual bool isValid() const = 0;
};

// Posted to the program's notification centre whenever a screen is added or removed, or a screen's
// frame, visible frame or refresh rate changes.
inline constexpr std::string_view kScreenParametersDidChangeNotification = "ScreenParametersDidChange";

// The screens of the session, the pointer on them and their display links. Main thread only.
class Screens {
public:
    using FrameHandler = std::function<void(const DisplayLinkFrame&)>;

    virtual ~Screens() = default;

    // Every screen; the primary screen (the one at the origin) first.
    virtual std::vector<Screen> screens() const = 0;
    // The screen that holds the window the user works in, or nothing when there is no screen.
    virtual std::optional<Screen> mainScreen() const = 0;
    // Where the pointer is now.
    virtual Point pointerLocation() const = 0;
    // A running display link of the display's screen, or nothing when that screen is gone. The link
    // holds the handler until it is released.
    virtual std::shared_ptr<DisplayLink> makeDisplayLink(DisplayId display, FrameHandler onFrame) = 0;
};

}  // namespace velmo::platform
