#pragma once

#include <memory>

#include "tweaks/common/EventTapService.h"
#include "tweaks/common/PermissionedEventTapServicing.h"
#include "tweaks/fine_media_controls/FineMediaControlsPolicy.h"

namespace velmo {

// Fine Volume & Brightness: gives the volume and brightness keys Shift and Option before the system acts
// on them (FineMediaControlsPolicy). Every event passes; none is dropped. Main thread only.
class FineMediaControlsService : public EventTapService<PermissionedEventTapServicing> {
public:
    static constexpr platform::EventMask eventMask =
        platform::eventMaskBit(FineMediaControlsPolicy::systemDefinedEventType);
    static const EventTapServiceError::Messages errorMessages;

    static std::shared_ptr<FineMediaControlsService> make(const platform::Host& host);

    bool handle(platform::EventType type, platform::InputEvent& event) override;

protected:
    // Nothing is rewritten across events.
    void resetRewriteState(Reset) override {}

private:
    explicit FineMediaControlsService(const platform::Host& host);
};

}  // namespace velmo
