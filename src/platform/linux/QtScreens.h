#pragma once

#include <map>
#include <memory>
#include <string_view>

#include "platform/Displays.h"
#include "platform/MainLoop.h"
#include "platform/NotificationCenter.h"
#include "platform/Screens.h"

class QObject;
class QRect;
class QScreen;

namespace velmo::platform::linux_impl {

// The display list and the screens through Qt's screens of the graphical application; without one
// (a program or test that made only a core application) there are no screens and the display list
// cannot be read. Qt's coordinates (origin top left, y down) are turned into the program's (origin at
// the primary screen's lower-left corner, y up). A display counts as built in when its connector is a
// laptop panel's (eDP, LVDS, DSI or DPI). Qt gives a program without a window of its own no vertical
// blank to wait for, so the display link is a precise timer of the main loop at the screen's refresh
// rate, timed on the monotonic clock.
class QtScreens : public Screens, public Displays {
public:
    QtScreens(std::shared_ptr<NotificationCenter> notifications, std::shared_ptr<MainLoop> mainLoop);
    ~QtScreens() override;

    std::vector<Screen> screens() const override;
    std::optional<Screen> mainScreen() const override;
    Point pointerLocation() const override;
    std::shared_ptr<DisplayLink> makeDisplayLink(DisplayId display, FrameHandler onFrame) override;

    std::optional<std::uint32_t> activeDisplayCount() const override;
    std::optional<std::vector<DisplayId>> activeDisplays(std::uint32_t capacity) const override;
    bool isBuiltin(DisplayId display) const override;
    // False in a Wayland session: XWayland's DPMS does not reach the outputs.
    bool isSleepAvailableInSession() const override;
    // Asked of the X server of DISPLAY.
    bool canSleep() const override;

    // Whether a connector of this name drives a panel built into the computer.
    static bool isBuiltinConnector(std::string_view name);

    // For the program's own windows. The Qt screen of the display, or nothing when it is gone.
    QScreen* screenOf(DisplayId display) const;
    // A rectangle of the program's plane in Qt's desktop coordinates, rounded to whole pixels.
    QRect toDesktop(const Rect& rect) const;

private:
    DisplayId idOf(QScreen* screen) const;
    Screen describe(QScreen* screen) const;
    void watch(QScreen* screen);
    void announce();

    std::shared_ptr<NotificationCenter> notifications_;
    std::shared_ptr<MainLoop> mainLoop_;
    std::unique_ptr<QObject> context_;
    // Ids live as long as their screen object: a display that comes back gets a new one.
    mutable std::map<const QScreen*, DisplayId> ids_;
    mutable DisplayId nextId_ = 1;
};

}  // namespace velmo::platform::linux_impl
