#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Host.h"
#include "tweaks/common/EventTapServiceError.h"
#include "tweaks/common/InstalledEventTap.h"

namespace velmo {

// What one tweak service adds to the tap frame: its handling of events and its rewrite state.
class EventTapClient {
public:
    enum class Reset { activation, stop, tapDisabled };

    // The tweak's handler: true passes the event on, changed in place or not; false drops it.
    virtual bool handle(platform::EventType type, platform::InputEvent& event) = 0;
    // Forgets the rewrite in progress: on activation, once tap and source exist and before the source
    // runs, on every stop, and when the system disabled the tap, which may have let the release of a
    // rewritten press go by unseen (the rewrite would otherwise hold on until that key's next release).
    virtual void resetRewriteState(Reset when) = 0;

protected:
    ~EventTapClient() = default;
};

// The texts and the tap of one tweak service.
struct EventTapServiceConfiguration {
    std::string logCategory;
    std::string startedMessage;
    std::string stoppedMessage;
    EventTapServiceError::Messages errorMessages;
    platform::EventMask mask = 0;
    // The session tap, else the annotated-session tap, each placed before the taps already there.
    std::vector<platform::EventTapLocation> locations = {platform::EventTapLocation::session,
                                                         platform::EventTapLocation::annotatedSession};
    platform::EventTapPlacement placement = platform::EventTapPlacement::headInsert;
};

// The tap frame that every tweak service shares: permissions, installing and removing the tap, keeping
// it alive when the system disables it, and handing every other event to the tweak. It is the tap's
// handler; the tap holds it without owning it and is removed, at the latest, when the frame goes.
// Main thread only.
class EventTapFrame final : public platform::EventTapHandler {
public:
    static constexpr std::string_view disabledTapMessage =
        "Event tap was disabled; attempting automatic recovery";

    EventTapFrame(const platform::Host& host, EventTapServiceConfiguration configuration,
                  EventTapClient& client);
    ~EventTapFrame();
    EventTapFrame(const EventTapFrame&) = delete;
    EventTapFrame& operator=(const EventTapFrame&) = delete;

    bool isActive() const;
    // Whether the session grants a rewriting tap at all.
    bool isAvailableInSession() const {
        return taps_->isAvailableInSession(platform::EventTapUse::rewriteInput);
    }
    void setOnEmergencyDeactivation(std::function<void()> callback) { *emergency_ = std::move(callback); }
    // Throws EventTapServiceError; nothing when a tap is installed.
    void activate();
    // Stops the tap (if any) and logs that the service stopped, running or not.
    void stop();
    bool recoverIfNeeded();

    bool handleTapEvent(platform::EventType type, platform::InputEvent& event) override;

    const platform::Logger& logger() const { return logger_; }
    const std::shared_ptr<platform::MainLoop>& mainLoop() const { return mainLoop_; }
    const std::optional<InstalledEventTap>& installedTap() const { return tap_; }

private:
    std::shared_ptr<platform::EventTaps> taps_;
    std::shared_ptr<platform::Permissions> permissions_;
    std::shared_ptr<platform::MainLoop> mainLoop_;
    EventTapServiceConfiguration configuration_;
    EventTapClient& client_;
    platform::Logger logger_;
    std::optional<InstalledEventTap> tap_;
    // Shared with the posted emergency notices, which find it gone with the service.
    std::shared_ptr<std::function<void()>> emergency_ = std::make_shared<std::function<void()>>();
};

// A tweak service on the tap frame, fulfilling the view model's contract (Servicing, a
// PermissionedEventTapServicing). The tweak derives from it and supplies handle and resetRewriteState.
template <class Servicing>
class EventTapService : public Servicing, protected EventTapClient {
public:
    bool isAvailableInSession() const override { return frame_.isAvailableInSession(); }
    bool isActive() const override { return frame_.isActive(); }
    void setOnEmergencyDeactivation(std::function<void()> callback) override {
        frame_.setOnEmergencyDeactivation(std::move(callback));
    }
    void activate() override { frame_.activate(); }
    void deactivate() override { frame_.stop(); }
    void cleanup() override { frame_.stop(); }
    bool recoverIfNeeded() override { return frame_.recoverIfNeeded(); }

    const EventTapFrame& frame() const { return frame_; }

protected:
    EventTapService(const platform::Host& host, EventTapServiceConfiguration configuration)
        : frame_(host, std::move(configuration), *this) {}

    const platform::Logger& logger() const { return frame_.logger(); }
    const std::shared_ptr<platform::MainLoop>& mainLoop() const { return frame_.mainLoop(); }

private:
    EventTapFrame frame_;
};

}  // namespace velmo
