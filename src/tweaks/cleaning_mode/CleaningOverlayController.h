#pragma once

#include <memory>
#include <vector>

#include "platform/MainLoop.h"
#include "platform/NotificationCenter.h"
#include "platform/OverlayWindows.h"
#include "platform/Screens.h"

namespace velmo {

// The notice windows of Cleaning Mode and Cat Mode, one per screen: full covers each screen in black
// and hides the pointer; compact is a small panel in the top-right corner of each screen's usable
// area that lets the mouse through. While shown, a screen-parameters notice rebuilds the windows for
// the screens now connected, once the change has settled on the main loop. Main thread only.
class CleaningOverlayController : public std::enable_shared_from_this<CleaningOverlayController> {
public:
    static constexpr double compactWidth = 310;
    static constexpr double compactHeight = 90;
    // From the right and top edges of the usable area.
    static constexpr double compactMargin = 20;

    static std::shared_ptr<CleaningOverlayController> make(
        std::shared_ptr<platform::OverlayWindows> overlays, std::shared_ptr<platform::Screens> screens,
        std::shared_ptr<platform::NotificationCenter> notifications,
        std::shared_ptr<platform::MainLoop> mainLoop);
    ~CleaningOverlayController();

    // Shows a window on every screen. True when there is at least one and every one is visible;
    // otherwise nothing stays shown.
    bool show(int autoExitMinutes, bool compact);
    // Closes the windows, stops following the screens and shows the pointer again.
    void hide();
    // A window per screen now connected, in place of the current ones. True when every screen got one.
    bool rebuildWindows();
    // At least one of the windows is on screen.
    bool hasVisibleWindow() const;

    const std::vector<platform::OverlayWindowRef>& windows() const { return windows_; }
    bool isCursorHidden() const { return isCursorHidden_; }
    bool isFollowingScreens() const { return static_cast<bool>(screenObserver_); }
    int autoExitMinutes() const { return autoExitMinutes_; }
    bool compact() const { return compact_; }

    // In the screens' plane, where y grows upwards: the top of the usable area is its maximum y.
    static platform::Rect frameFor(const platform::Screen& screen, bool compact);
    static platform::OverlayContent contentFor(int autoExitMinutes, bool compact);

private:
    CleaningOverlayController(std::shared_ptr<platform::OverlayWindows> overlays,
                              std::shared_ptr<platform::Screens> screens,
                              std::shared_ptr<platform::NotificationCenter> notifications,
                              std::shared_ptr<platform::MainLoop> mainLoop);
    void closeWindows();
    void scheduleRebuild();

    std::shared_ptr<platform::OverlayWindows> overlays_;
    std::shared_ptr<platform::Screens> screens_;
    std::shared_ptr<platform::NotificationCenter> notifications_;
    std::shared_ptr<platform::MainLoop> mainLoop_;
    std::vector<platform::OverlayWindowRef> windows_;
    platform::ObserverToken screenObserver_;
    bool rebuildPending_ = false;
    bool isCursorHidden_ = false;
    int autoExitMinutes_ = 3;
    bool compact_ = false;
};

}  // namespace velmo
