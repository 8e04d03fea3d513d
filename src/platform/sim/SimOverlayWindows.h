#pragma once

#include <map>
#include <memory>

#include "platform/OverlayWindows.h"

namespace velmo::platform::sim {

// Overlay windows in memory on the screens of the given facility: a window opens only on a display
// that is among them. The test refuses windows or takes one off screen, and reads back every window
// with its display, frame, style, texts and visibility, and whether the pointer is hidden.
class SimOverlayWindows : public OverlayWindows {
public:
    struct Window {
        OverlayWindowRef ref;
        DisplayId display = 0;
        Rect frame;
        OverlayContent content;
        bool visible = true;
        bool closed = false;
    };

    explicit SimOverlayWindows(std::shared_ptr<Screens> screens) : screens_(std::move(screens)) {}

    std::optional<OverlayWindowRef> open(DisplayId display, const Rect& frame,
                                         const OverlayContent& content) override;
    bool isVisible(OverlayWindowRef window) const override;
    void close(OverlayWindowRef window) override;
    void setCursorHidden(bool hidden) override { cursorHidden_ = hidden; }

    // Test side.
    // While refused, open() makes nothing.
    void refuseWindows(bool refused = true) { refuseWindows_ = refused; }
    // New windows are made but stay off screen.
    void keepWindowsOffScreen(bool offScreen = true) { offScreen_ = offScreen; }
    // The window leaves the screen without being closed by the program.
    void takeOffScreen(OverlayWindowRef window);

    // The windows not closed yet, in the order they were opened.
    std::vector<Window> openWindows() const;
    // Every window ever opened, closed ones too.
    std::vector<Window> allWindows() const;
    bool isCursorHidden() const { return cursorHidden_; }

private:
    std::shared_ptr<Screens> screens_;
    std::map<std::uint64_t, Window> windows_;
    std::uint64_t nextWindow_ = 1;
    bool refuseWindows_ = false;
    bool offScreen_ = false;
    bool cursorHidden_ = false;
};

}  // namespace velmo::platform::sim
