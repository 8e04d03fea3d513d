#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace velmo::platform {

// Identifies one display for as long as it stays connected.
using DisplayId = std::uint32_t;

// The displays of the session as the window system lists them. Main thread only.
class Displays {
public:
    virtual ~Displays() = default;

    // How many displays are active, or nothing when the list cannot be read.
    virtual std::optional<std::uint32_t> activeDisplayCount() const = 0;
    // At most capacity of the active displays, or nothing when the list cannot be read.
    virtual std::optional<std::vector<DisplayId>> activeDisplays(std::uint32_t capacity) const = 0;
    // Whether the display is the computer's own panel (a laptop's), not a monitor plugged into it.
    virtual bool isBuiltin(DisplayId display) const = 0;
    // Whether this session lets a program put the displays to sleep at all (false under Wayland,
    // whose compositors offer clients no such request), without asking the window system anything.
    virtual bool isSleepAvailableInSession() const { return true; }
    // Whether the window system can put the displays to sleep when asked.
    virtual bool canSleep() const = 0;
};

}  // namespace velmo::platform
