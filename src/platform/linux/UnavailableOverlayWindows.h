#pragma once

#include "platform/OverlayWindows.h"

namespace velmo::platform::linux_impl {

// Overlay windows where the program has no widgets to make them with: no screen is known and no
// window can be made, so whatever needs one reports that it is not available.
class UnavailableOverlayWindows : public OverlayWindows {
public:
    std::vector<OverlayScreen> screens() const override { return {}; }
    std::optional<OverlayWindowRef> open(const OverlayScreen&, const OverlayRect&,
                                         const OverlayContent&) override {
        return std::nullopt;
    }
    bool isVisible(OverlayWindowRef) const override { return false; }
    void close(OverlayWindowRef) override {}
    void setCursorHidden(bool) override {}
    ObserverToken addScreensObserver(ScreensHandler) override { return {}; }
    void removeScreensObserver(ObserverToken) override {}
};

}  // namespace velmo::platform::linux_impl
