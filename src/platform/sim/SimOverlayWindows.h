#pragma once

#include <map>
#include <memory>

#include "platform/MainLoop.h"
#include "platform/OverlayWindows.h"

namespace velmo::platform::sim {

// Overlay windows in memory: the test sets the screens (one 1440 x 900 screen at first), changes them,
// refuses windows or takes one off screen, and reads back every window with its screen, frame, style,
// texts and visibility, and whether the pointer is hidden.
class SimOverlayWindows : public OverlayWindows {
public:
    struct Window {
        OverlayWindowRef ref;
        OverlayScreen screen;
        OverlayRect frame;
        OverlayContent content;
        bool visible = true;
        bool closed = false;
    };

    explicit SimOverlayWindows(std::shared_ptr<MainLoop> mainLoop);

    std::vector<OverlayScreen> screens() const override { return screens_; }
    std::optional<OverlayWindowRef> open(const OverlayScreen& screen, const OverlayRect& frame,
                                         const OverlayContent& content) override;
    bool isVisible(OverlayWindowRef window) const override;
    void close(OverlayWindowRef window) override;
    void setCursorHidden(bool hidden) override;
    ObserverToken addScreensObserver(ScreensHandler handler) override;
    void removeScreensObserver(ObserverToken token) override;

    // Test side.
    // Replaces the screens; the observers hear of it on the main loop.
    void setScreens(std::vector<OverlayScreen> screens);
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
    std::size_t screensObserverCount() const { return observers_->size(); }

    static OverlayScreen screen(std::string name, OverlayRect frame, OverlayRect visibleFrame);

private:
    std::shared_ptr<MainLoop> mainLoop_;
    std::vector<OverlayScreen> screens_;
    std::map<std::uint64_t, Window> windows_;
    std::uint64_t nextWindow_ = 1;
    // Shared with posted notices, which find an observer gone once it was removed.
    std::shared_ptr<std::map<std::uint64_t, ScreensHandler>> observers_ =
        std::make_shared<std::map<std::uint64_t, ScreensHandler>>();
    std::uint64_t nextObserver_ = 1;
    bool refuseWindows_ = false;
    bool offScreen_ = false;
    bool cursorHidden_ = false;
};

}  // namespace velmo::platform::sim
