#pragma once

#include <map>
#include <memory>

#include "platform/OverlayWindows.h"

namespace velmo::platform::linux_impl {
class QtScreens;
}

namespace velmo {

class CleaningOverlayWindow;

// Overlay windows as Qt widgets on the screens that QtScreens reports, whose display ids and plane it
// maps to Qt's screens and desktop coordinates. The pointer is hidden with an application override
// cursor, which applies over the program's own windows: the full covers, which take the whole of
// every screen. Build it once the application object exists.
class QtOverlayWindows : public platform::OverlayWindows {
public:
    explicit QtOverlayWindows(std::shared_ptr<platform::linux_impl::QtScreens> screens);
    ~QtOverlayWindows() override;

    std::optional<platform::OverlayWindowRef> open(platform::DisplayId display, const platform::Rect& frame,
                                                   const platform::OverlayContent& content) override;
    bool isVisible(platform::OverlayWindowRef window) const override;
    void close(platform::OverlayWindowRef window) override;
    void setCursorHidden(bool hidden) override;

    // The widget of an open window, for tests; nothing once it is closed.
    CleaningOverlayWindow* widget(platform::OverlayWindowRef window) const;
    bool isCursorHidden() const { return cursorHidden_; }

private:
    std::shared_ptr<platform::linux_impl::QtScreens> screens_;
    std::map<std::uint64_t, std::unique_ptr<CleaningOverlayWindow>> windows_;
    std::uint64_t nextWindow_ = 1;
    bool cursorHidden_ = false;
};

}  // namespace velmo
