#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/HotKeys.h"
#include "platform/MainLoop.h"
#include "platform/linux/X11Session.h"

namespace velmo::platform::linux_impl {

// Global hot keys on X11. It opens its own connection to the display (so it works whatever Qt's
// platform is), grabs each combination on the root window for every Num Lock and Caps Lock state,
// and delivers a press on the main loop. Command is the Super key, Option is Alt. Without an X
// display, and in a Wayland session (whose XWayland grabs mostly never fire), hot keys are
// unavailable: no handler can be installed. When the connection to the display is lost they become
// unavailable and the program goes on.
class X11HotKeys : public HotKeys {
public:
    // Build on the main thread. Without a display name, $DISPLAY is used.
    explicit X11HotKeys(std::shared_ptr<MainLoop> mainLoop,
                        std::optional<std::string> displayName = std::nullopt,
                        const SessionEnvironment& session = SessionEnvironment::current());
    ~X11HotKeys() override;
    X11HotKeys(const X11HotKeys&) = delete;
    X11HotKeys& operator=(const X11HotKeys&) = delete;

    bool isAvailable() const;

    std::optional<HandlerRef> installHandler(PressHandler handler) override;
    void removeHandler(HandlerRef handler) override;
    // Answers before returning.
    void registerHotKey(HandlerRef handler, HotKeyCombination combination, std::uint32_t identifier,
                        const std::string& description, RegistrationCompletion completion) override;
    void unregisterHotKey(HotKeyRef hotKey) override;

    // The X keysym of a key code of the program's key table; 0 when the key has none here.
    static unsigned long keysymFor(std::uint32_t keyCode);

private:
    std::optional<HotKeyRef> grabCombination(HandlerRef handler, HotKeyCombination combination,
                                             std::uint32_t identifier);

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace velmo::platform::linux_impl
