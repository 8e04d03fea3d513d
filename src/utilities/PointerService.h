#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/MainLoop.h"
#include "platform/PointerControl.h"
#include "platform/Screens.h"
#include "platform/SystemEvents.h"

namespace velmo {

// Hides the mouse pointer while it rests and centres it on the primary screen after the machine wakes
// or the session is unlocked. Main thread only; its callbacks hold it weakly.
class PointerService : public std::enable_shared_from_this<PointerService> {
public:
    static constexpr std::chrono::seconds kIdleInterval{5};

    static std::shared_ptr<PointerService> make(std::shared_ptr<platform::MainLoop> mainLoop,
                                                std::shared_ptr<platform::PointerControl> pointer,
                                                std::shared_ptr<platform::SystemEvents> systemEvents,
                                                std::shared_ptr<platform::Screens> screens);
    ~PointerService();
    PointerService(const PointerService&) = delete;
    PointerService& operator=(const PointerService&) = delete;

    // On watches the mouse and hides the pointer after it rested for the idle interval; off stops
    // watching and shows the pointer if this service hid it.
    void setHideWhenIdle(bool on);
    // On centres the pointer at each wake and unlock; off stops.
    void setCenterAfterWake(bool on);

    // Why this session lets no program hide or move the pointer (switching on then does nothing);
    // nothing where it does.
    std::optional<std::string> sessionUnavailableText() const;
    static constexpr const char* kSessionUnavailableText =
        "Nggak bisa di sesi desktop ini: ngatur pointer butuh sesi X11, bukan Wayland.";

    bool hidesWhenIdle() const { return hidesWhenIdle_; }
    bool centersAfterWake() const { return centersAfterWake_; }
    bool cursorHidden() const { return cursorHidden_; }

private:
    PointerService(std::shared_ptr<platform::MainLoop> mainLoop,
                   std::shared_ptr<platform::PointerControl> pointer,
                   std::shared_ptr<platform::SystemEvents> systemEvents,
                   std::shared_ptr<platform::Screens> screens);

    void installMonitor();
    void removeMonitor();
    void armIdleTimer();
    void pointerMoved();
    void center();
    void removeSystemEventObservers();

    std::shared_ptr<platform::MainLoop> mainLoop_;
    std::shared_ptr<platform::PointerControl> pointer_;
    std::shared_ptr<platform::SystemEvents> systemEvents_;
    std::shared_ptr<platform::Screens> screens_;

    platform::Cancellable idleTimer_;
    // One monitor sees motion in every window, this program's too.
    std::optional<platform::ObserverToken> globalMonitor_;
    bool cursorHidden_ = false;
    std::vector<platform::ObserverToken> systemEventObservers_;
    bool hidesWhenIdle_ = false;
    bool centersAfterWake_ = false;
};

}  // namespace velmo
