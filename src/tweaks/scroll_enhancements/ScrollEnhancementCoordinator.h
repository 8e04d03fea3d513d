#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "platform/Host.h"
#include "tweaks/common/EventTapServiceError.h"
#include "tweaks/common/InstalledEventTap.h"
#include "tweaks/scroll_enhancements/ScrollEnhancementKind.h"
#include "tweaks/scroll_enhancements/ScrollEnhancementPolicy.h"
#include "tweaks/scroll_enhancements/SmoothScrollAxis.h"

namespace velmo {

// The one scroll-wheel tap of Smooth Scrolling and Reverse Scroll, and the glide. The tap exists while
// either tweak is on. A wheel event to be smoothed is dropped and replayed, in small steps, as pixel
// events on the display link of the screen under the pointer; the steps carry the program's marker, so
// that the tap lets them through. A click, a modifier change, trackpad scrolling, a change of the
// screens and a tap the system disabled end a glide at once. Main thread only; hold it in a shared_ptr
// (make).
class ScrollEnhancementCoordinator : public platform::EventTapHandler,
                                     public std::enable_shared_from_this<ScrollEnhancementCoordinator> {
public:
    // Written into the source user data of every event the glide posts: "VLMOSCRL".
    static constexpr std::int64_t syntheticEventMarker = 0x564C4D4F5343524C;
    static constexpr platform::EventMask eventMask =
        platform::eventMaskBit(platform::EventType::scrollWheel) |
        platform::eventMaskBit(platform::EventType::leftMouseDown) |
        platform::eventMaskBit(platform::EventType::rightMouseDown) |
        platform::eventMaskBit(platform::EventType::otherMouseDown) |
        platform::eventMaskBit(platform::EventType::flagsChanged);
    static const EventTapServiceError::Messages errorMessages;

    static std::shared_ptr<ScrollEnhancementCoordinator> make(const platform::Host& host);
    ~ScrollEnhancementCoordinator();
    ScrollEnhancementCoordinator(const ScrollEnhancementCoordinator&) = delete;
    // Whether the session grants the wheel tap at all.
    bool isAvailableInSession() const {
        return taps_->isAvailableInSession(platform::EventTapUse::rewriteInput);
    }
    ScrollEnhancementCoordinator& operator=(const ScrollEnhancementCoordinator&) = delete;

    // Switches a kind on, making the tap when none works. Throws EventTapServiceError; a kind that
    // this call added is taken back then.
    void enable(ScrollEnhancementKind kind);
    // Switches a kind off; the tap goes with the last kind.
    void disable(ScrollEnhancementKind kind);
    // Makes the shared tap work again (re-enable, else rebuild) for an enabled kind.
    bool recoverIfNeeded(ScrollEnhancementKind kind);
    // The kind is on and the shared tap works.
    bool isActive(ScrollEnhancementKind kind) const;
    // Called on the main loop when the system disabled the tap and it could not be enabled again.
    void setEmergencyHandler(ScrollEnhancementKind kind, std::function<void()> handler);

    bool handleTapEvent(platform::EventType type, platform::InputEvent& event) override;

    // The parts of the event handling, each on its own.
    ScrollWheelInput wheelInput(const platform::InputEvent& event) const;
    // Starts or extends the glide with the event as the template of its steps. False when there is no
    // screen to drive it.
    bool queueSmoothScroll(double verticalPixels, double horizontalPixels, const platform::InputEvent& event);
    // One display-link frame of the glide.
    void emitSmoothStep(const platform::DisplayLinkFrame& frame);
    void stopAnimation();
    // Negates the line, fixed-point and point deltas of both axes.
    static void reverse(platform::InputEvent& event);

    const std::set<ScrollEnhancementKind>& enabledKinds() const { return enabledKinds_; }
    const std::optional<InstalledEventTap>& installedTap() const { return tap_; }
    platform::EventTapLocation postingLocation() const { return postingLocation_; }
    bool isAnimating() const { return displayLink_ != nullptr; }
    std::optional<double> lastFrameTime() const { return lastFrameTime_; }
    const std::optional<platform::InputEvent>& scrollTemplate() const { return scrollTemplate_; }
    const SmoothScrollAxis& verticalScroll() const { return verticalScroll_; }
    const SmoothScrollAxis& horizontalScroll() const { return horizontalScroll_; }

private:
    explicit ScrollEnhancementCoordinator(const platform::Host& host);
    bool isTapWorking() const { return tap_ && tap_->isWorking(); }
    void createTap();
    void tearDown();
    void startObservingScreens();

    std::shared_ptr<platform::EventTaps> taps_;
    std::shared_ptr<platform::Permissions> permissions_;
    std::shared_ptr<platform::MainLoop> mainLoop_;
    std::shared_ptr<platform::NotificationCenter> notifications_;
    std::shared_ptr<platform::Screens> screens_;
    std::shared_ptr<platform::RunningApplicationLookup> applications_;
    platform::Logger logger_;

    std::set<ScrollEnhancementKind> enabledKinds_;
    std::map<ScrollEnhancementKind, std::function<void()>> emergencyHandlers_;
    std::optional<InstalledEventTap> tap_;
    std::shared_ptr<platform::DisplayLink> displayLink_;
    std::optional<double> lastFrameTime_;
    std::optional<platform::InputEvent> scrollTemplate_;
    SmoothScrollAxis verticalScroll_;
    SmoothScrollAxis horizontalScroll_;
    platform::EventTapLocation postingLocation_ = platform::EventTapLocation::annotatedSession;
    platform::ObserverToken screenObserver_;
};

}  // namespace velmo
