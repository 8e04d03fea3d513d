#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/MainLoop.h"
#include "platform/Pasteboard.h"
#include "platform/SystemEvents.h"

namespace velmo {

// Auto-clear of the pasteboard: once on, whatever is copied is removed a minute after the last change,
// and at once when the machine goes to sleep or the session is locked. Main thread only; its timer,
// task and observers hold it weakly.
class ClipboardService : public std::enable_shared_from_this<ClipboardService> {
public:
    static constexpr std::chrono::seconds kPollInterval{1};
    static constexpr std::chrono::seconds kInterval{60};

    static std::shared_ptr<ClipboardService> make(std::shared_ptr<platform::MainLoop> mainLoop,
                                                  std::shared_ptr<platform::Pasteboard> pasteboard,
                                                  std::shared_ptr<platform::SystemEvents> systemEvents);
    ~ClipboardService();
    ClipboardService(const ClipboardService&) = delete;
    ClipboardService& operator=(const ClipboardService&) = delete;

    // Always stops first; on then starts auto-clear.
    void setAutoClear(bool on);
    void stop();

    bool isAutoClearActive() const { return isAutoClearActive_; }
    // The change count last seen. Whoever clears the pasteboard itself writes the new count here, so
    // that its clearing is not taken for a copy.
    std::int64_t observedChangeCount = 0;

private:
    ClipboardService(std::shared_ptr<platform::MainLoop> mainLoop,
                     std::shared_ptr<platform::Pasteboard> pasteboard,
                     std::shared_ptr<platform::SystemEvents> systemEvents);

    void start();
    void inspect();
    void clearNow();

    std::shared_ptr<platform::MainLoop> mainLoop_;
    std::shared_ptr<platform::Pasteboard> pasteboard_;
    std::shared_ptr<platform::SystemEvents> systemEvents_;

    platform::Cancellable pollTimer_;
    platform::Cancellable clearTask_;
    std::vector<platform::ObserverToken> systemEventObservers_;
    bool isAutoClearActive_ = false;
};

}  // namespace velmo
