#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/MainLoop.h"
#include "platform/PointerControl.h"

namespace velmo::platform::linux_impl {

// The pointer on X11, on a connection of its own (so it works whatever Qt's platform is): XFixes hides
// and shows the cursor on the root window, XInput 2 raw motion on the root window reports moves and
// drags in every window, and XWarpPointer moves it. Without an X display, and in a Wayland session
// (where the display is XWayland's and is not even opened), nothing happens and no motion is reported.
class X11PointerControl : public PointerControl {
public:
    // Build on the main thread. Without a display name, $DISPLAY is used.
    explicit X11PointerControl(std::shared_ptr<MainLoop> mainLoop,
                               std::optional<std::string> displayName = std::nullopt);
    ~X11PointerControl() override;
    X11PointerControl(const X11PointerControl&) = delete;
    X11PointerControl& operator=(const X11PointerControl&) = delete;

    bool isAvailable() const;

    void hidePointer() override;
    void showPointer() override;
    ObserverToken addMotionMonitor(MotionHandler handler) override;
    void removeMotionMonitor(ObserverToken token) override;
    void warpPointer(Point point) override;
    // An X display was opened (never in a Wayland session).
    bool isAvailableInSession() const override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace velmo::platform::linux_impl
