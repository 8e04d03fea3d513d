#pragma once

#include "platform/OverlayWindows.h"

namespace velmo::platform::linux_impl {

// Overlay windows where the program has no widgets to make them with: no window can be made, so
// whatever needs one reports that it is not available.
class UnavailableOverlayWindows : public OverlayWindows {
public:
    std::optional<OverlayWindowRef> open(DisplayId, const Rect&, const OverlayContent&) override {
        return std::nullopt;
    }
    bool isVisible(OverlayWindowRef) const override { return false; }
    void close(OverlayWindowRef) override {}
    void setCursorHidden(bool) override {}
};

}  // namespace velmo::platform::linux_impl
