#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace velmo::platform {

// A system-wide key combination: a virtual key code of the program's key table and modifier bits
// (command 1, option 2, control 4, shift 8).
struct HotKeyCombination {
    std::uint32_t keyCode = 0;
    std::uint32_t modifiers = 0;
    bool operator==(const HotKeyCombination&) const = default;
};

// Global hot keys: combinations that reach the program whichever application is in front.
class HotKeys {
public:
    using HandlerRef = std::uint64_t;
    using HotKeyRef = std::uint64_t;
    // Hears the identifier given at registration, on the main loop, after the press was taken in.
    using PressHandler = std::function<void(std::uint32_t identifier)>;

    virtual ~HotKeys() = default;

    // Installs a handler for the presses of the hot keys registered with it. Nothing when global hot
    // keys are unavailable here.
    virtual std::optional<HandlerRef> installHandler(PressHandler handler) = 0;
    // Removes the handler; presses already taken in are not delivered any more.
    virtual void removeHandler(HandlerRef handler) = 0;
    // Registers the combination system-wide. Nothing when it cannot be had: the system or another
    // application holds it, it is registered already, or its key does not exist here.
    virtual std::optional<HotKeyRef> registerHotKey(HandlerRef handler, HotKeyCombination combination,
                                                    std::uint32_t identifier) = 0;
    virtual void unregisterHotKey(HotKeyRef hotKey) = 0;
};

}  // namespace velmo::platform
