#pragma once

#include <memory>

#include "core/FinderContext.h"
#include "tweaks/common/EventTapService.h"
#include "tweaks/finder_backspace/FinderBackspaceServicing.h"

namespace velmo {

// Delete Key to Trash: Delete pressed alone in a Finder file view becomes Command-Delete, Finder's Move
// to Trash. The key-up gets Command too, and the repeats of the held key are dropped, so one press
// moves the selection once. Main thread only.
class FinderBackspaceService : public EventTapService<FinderBackspaceServicing> {
public:
    static constexpr platform::EventMask eventMask = platform::eventMaskBit(platform::EventType::keyDown) |
                                                     platform::eventMaskBit(platform::EventType::keyUp);
    static const EventTapServiceError::Messages errorMessages;

    static std::shared_ptr<FinderBackspaceService> make(
        const platform::Host& host, std::shared_ptr<FinderContextProviding> contextProvider);

    bool handle(platform::EventType type, platform::InputEvent& event) override;

    // A Delete key-down was converted and its key-up is still to come.
    bool isConvertingDeletePress() const { return isConvertingDeletePress_; }

protected:
    void resetRewriteState(Reset) override { isConvertingDeletePress_ = false; }

private:
    FinderBackspaceService(const platform::Host& host,
                           std::shared_ptr<FinderContextProviding> contextProvider);

    bool isConvertingDeletePress_ = false;
    std::shared_ptr<FinderContextProviding> contextProvider_;
};

}  // namespace velmo
