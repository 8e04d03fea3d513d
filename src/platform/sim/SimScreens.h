#pragma once

#include <chrono>
#include <memory>
#include <vector>

#include "platform/NotificationCenter.h"
#include "platform/Screens.h"

namespace velmo::platform::sim {

// Screens that the test lays out; at first one 1440 × 900 screen at 60 Hz (display 1) with the
// pointer in its middle. Changing the screens posts the screen-parameters notification. Display links
// deliver frames only when the test steps them: each link counts its own monotonic time from 1000 s,
// one frame period of its screen per step unless the step names a longer gap.
class SimScreens : public Screens {
public:
    static constexpr double kFirstFrameSeconds = 1000;

    explicit SimScreens(std::shared_ptr<NotificationCenter> notifications)
        : notifications_(std::move(notifications)) {}

    std::vector<Screen> screens() const override { return screens_; }
    std::optional<Screen> mainScreen() const override;
    Point pointerLocation() const override { return pointer_; }
    std::shared_ptr<DisplayLink> makeDisplayLink(DisplayId display, FrameHandler onFrame) override;

    // Test side.
    // The screens, primary first; the main screen becomes the first one (none when the list is empty).
    void setScreens(std::vector<Screen> screens);
    // Which screen is the main one; nothing for no main screen.
    void setMainScreen(std::optional<DisplayId> display) { main_ = display; }
    void setPointerLocation(Point point) { pointer_ = point; }
    // Posts the screen-parameters notification without changing anything (a resolution change).
    void notifyScreenParametersChanged();

    // One frame for every valid link. A link made during the step starts with the next one.
    void stepFrame();
    // One frame for every valid link, arriving the gap after the link's previous frame.
    void stepFrame(std::chrono::nanoseconds gap);
    // The links that are still valid, and how many were ever made, each with its display.
    std::size_t validLinkCount() const;
    const std::vector<DisplayId>& linkDisplays() const { return linkDisplays_; }

private:
    class Link;
    void step(std::optional<std::chrono::nanoseconds> gap);

    std::shared_ptr<NotificationCenter> notifications_;
    std::vector<Screen> screens_ = {Screen{1, {0, 0, 1440, 900}, {0, 0, 1440, 875}, 60}};
    std::optional<DisplayId> main_ = 1;
    Point pointer_{720, 450};
    std::vector<std::shared_ptr<Link>> links_;
    std::vector<DisplayId> linkDisplays_;
};

}  // namespace velmo::platform::sim
