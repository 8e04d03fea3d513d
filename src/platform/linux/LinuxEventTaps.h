#pragma once

#include "platform/EventTaps.h"

namespace velmo::platform::linux_impl {

// This OS offers the program no way into the stream of other programs' input events, so every tap is
// refused (as when the system refuses a tap) and posted events go nowhere.
class LinuxEventTaps : public EventTaps {
public:
    std::optional<EventTapRef> createTap(EventTapLocation, EventTapPlacement, EventTapOptions, EventMask,
                                         EventTapHandler*) override {
        return std::nullopt;
    }
    std::optional<RunLoopSourceRef> createRunLoopSource(EventTapRef) override { return std::nullopt; }
    void addSourceToMainRunLoop(RunLoopSourceRef) override {}
    void removeSourceFromMainRunLoop(RunLoopSourceRef) override {}
    void setTapEnabled(EventTapRef, bool) override {}
    bool isTapEnabled(EventTapRef) const override { return false; }
    bool isPortValid(EventTapRef) const override { return false; }
    void invalidatePort(EventTapRef) override {}
    void post(EventTapLocation, const InputEvent&) override {}
};

}  // namespace velmo::platform::linux_impl
