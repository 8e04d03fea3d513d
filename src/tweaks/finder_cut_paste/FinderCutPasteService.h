#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/FinderContext.h"
#include "platform/Defaults.h"
#include "platform/Pasteboard.h"
#include "tweaks/common/EventTapService.h"
#include "tweaks/finder_cut_paste/FinderCutPasteServicing.h"

namespace velmo {

// Cut and paste of files by keyboard in Finder: Command-X in a file view becomes Command-C and is
// remembered as a pending cut; the next Command-V in a file view, while the pasteboard still holds what
// the cut put there, becomes Command-Option-V (Move Item Here). A confirmed cut is shared through the
// suite with the Finder extension, the Services cut and the queued Finder paste. Main thread only; hold
// it in a shared_ptr (make).
class FinderCutPasteService : public EventTapService<FinderCutPasteServicing>,
                              public std::enable_shared_from_this<FinderCutPasteService> {
public:
    // A rewritten key press whose key-up must be rewritten to match.
    enum class ActiveTransform {
        cutToCopy,   // Command-X became Command-C
        pasteToMove  // Command-V became Command-Option-V
    };

    // The time Finder gets to put the copied files on the pasteboard.
    static constexpr std::chrono::milliseconds confirmationDelay{150};
    static constexpr platform::EventMask eventMask = platform::eventMaskBit(platform::EventType::keyDown) |
                                                     platform::eventMaskBit(platform::EventType::keyUp);
    // Command held and none of Shift, Control, Option and Fn.
    static constexpr platform::EventFlags commandOnlyExcluded =
        platform::EventFlag::shift | platform::EventFlag::control | platform::EventFlag::option |
        platform::EventFlag::fn;

    static const EventTapServiceError::Messages errorMessages;

    // Without state defaults the tweak works all the same but shares nothing.
    static std::shared_ptr<FinderCutPasteService> make(
        const platform::Host& host, std::shared_ptr<FinderContextProviding> contextProvider,
        std::shared_ptr<platform::Pasteboard> pasteboard, std::shared_ptr<platform::Defaults> stateDefaults);

    bool handle(platform::EventType type, platform::InputEvent& event) override;

    std::optional<ActiveTransform> activeTransform() const { return activeTransform_; }
    std::int64_t cutSequence() const { return cutSequence_; }
    std::optional<std::int64_t> pendingCutGeneration() const { return pendingCutGeneration_; }
    std::optional<std::int64_t> cutClipboardChangeCount() const { return cutClipboardChangeCount_; }
    bool isCutPending() const { return pendingCutGeneration_.has_value(); }

protected:
    void resetRewriteState(Reset when) override;

private:
    FinderCutPasteService(const platform::Host& host, std::shared_ptr<FinderContextProviding> contextProvider,
                          std::shared_ptr<platform::Pasteboard> pasteboard,
                          std::shared_ptr<platform::Defaults> stateDefaults);

    bool handleKeyDown(platform::InputEvent& event);
    void handleKeyUp(platform::InputEvent& event);
    void syncPendingCutFromSharedState();
    void beginCutTracking();
    void confirmCut(std::int64_t generation, std::int64_t countBefore);
    void clearPendingCut();

    std::optional<ActiveTransform> activeTransform_;
    std::int64_t cutSequence_ = 0;
    // The cut's generation (0 for a cut taken over from the shared suite) while a cut is pending.
    std::optional<std::int64_t> pendingCutGeneration_;
    // The pasteboard's change count that the pending cut produced, once confirmed.
    std::optional<std::int64_t> cutClipboardChangeCount_;
    std::shared_ptr<FinderContextProviding> contextProvider_;
    std::shared_ptr<platform::Pasteboard> pasteboard_;
    std::shared_ptr<platform::Defaults> stateDefaults_;
};

}  // namespace velmo
