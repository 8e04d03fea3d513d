#pragma once

#include <map>
#include <memory>

#include "platform/OverlayWindows.h"

class QObject;
class QScreen;

namespace velmo {

class CleaningOverlayWindow;

// Overlay windows as Qt widgets on the screens Qt knows. The pointer is hidden with an application
// override cursor, which applies over the program's own windows: the full covers, which take the
// whole of every screen. Screen changes (a screen added or removed, a frame or usable area changed)
// are told once per turn of the event loop. Build it once the application object exists.
class QtOverlayWindows : public platform::OverlayWindows {
public:
    QtOverlayWindows();
    ~QtOverlayWindows() override;

    std::vector<platform::OverlayScreen> screens() const override;
    std::optional<platform::OverlayWindowRef> open(const platform::OverlayScreen& screen,
                                                   const platform::OverlayRect& frame,
                                                   const platform::OverlayContent& content) override;
    bool isVisible(platform::OverlayWindowRef window) const override;
    void close(platform::OverlayWindowRef window) override;
    void setCursorHidden(bool hidden) override;
    platform::ObserverToken addScreensObserver(ScreensHandler handler) override;
    void removeScreensObserver(platform::ObserverToken token) override;

    // The widget of an open window, for tests; nothing once it is closed.
    CleaningOverlayWindow* widget(platform::OverlayWindowRef window) const;
    bool isCursorHidden() const { return cursorHidden_; }

private:
    void watch(QScreen* screen);
    void screensChanged();

    std::unique_ptr<QObject> context_;
    std::map<std::uint64_t, std::unique_ptr<CleaningOverlayWindow>> windows_;
    std::uint64_t nextWindow_ = 1;
    std::shared_ptr<std::map<std::uint64_t, ScreensHandler>> observers_ =
        std::make_shared<std::map<std::uint64_t, ScreensHandler>>();
    std::uint64_t nextObserver_ = 1;
    bool notifyPending_ = false;
    bool cursorHidden_ = false;
};

}  // namespace velmo
