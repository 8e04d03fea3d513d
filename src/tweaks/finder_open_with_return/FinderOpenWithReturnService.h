#pragma once

#include <memory>

#include "core/FinderContext.h"
#include "tweaks/common/EventTapService.h"
#include "tweaks/common/PermissionedEventTapServicing.h"

namespace velmo {

// Open Files with Return: Return pressed alone in a Finder file view becomes Command-O, which opens the
// selection. The key-up becomes Command-O too, and the repeats of the held key are dropped, so holding
// Return opens the selection once. Main thread only.
class FinderOpenWithReturnService : public EventTapService<PermissionedEventTapServicing> {
public:
    static constexpr platform::EventMask eventMask = platform::eventMaskBit(platform::EventType::keyDown) |
                                                     platform::eventMaskBit(platform::EventType::keyUp);
    static const EventTapServiceError::Messages errorMessages;

    static std::shared_ptr<FinderOpenWithReturnService> make(
        const platform::Host& host, std::shared_ptr<FinderContextProviding> contextProvider);

    bool handle(platform::EventType type, platform::InputEvent& event) override;

    // A Return key-down was converted and its key-up is still to come.
    bool isOpening() const { return isOpening_; }

protected:
    void resetRewriteState(Reset) override { isOpening_ = false; }

private:
    FinderOpenWithReturnService(const platform::Host& host,
                                std::shared_ptr<FinderContextProviding> contextProvider);

    bool isOpening_ = false;
    std::shared_ptr<FinderContextProviding> contextProvider_;
};

}  // namespace velmo
