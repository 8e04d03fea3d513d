#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/SessionAvailability.h"

namespace velmo::platform {

// A system-wide key combination: a virtual key code of the program's key table and modifier bits
// (command 1, option 2, control 4, shift 8).
struct HotKeyCombination {
    std::uint32_t keyCode = 0;
    std::uint32_t modifiers = 0;
    bool operator==(const HotKeyCombination&) const = default;
};

// Global hot keys: combinations that reach the program whichever application is in front. Where the
// session binds none at all (isAvailableInSession() false), every registration is refused whatever
// the combination.
class HotKeys : public SessionAvailability {
public:
    using HandlerRef = std::uint64_t;
    using HotKeyRef = std::uint64_t;
    // Hears the identifier given at registration, on the main loop, after the press was taken in.
    using PressHandler = std::function<void(std::uint32_t identifier)>;
    // Hears the hot key's reference, or nothing when the combination cannot be had.
    using RegistrationCompletion = std::function<void(std::optional<HotKeyRef>)>;

    virtual ~HotKeys() = default;

    // Installs a handler for the presses of the hot keys registered with it. Nothing when global hot
    // keys are unavailable here.
    virtual std::optional<HandlerRef> installHandler(PressHandler handler) = 0;
    // Removes the handler; presses already taken in are not delivered any more.
    virtual void removeHandler(HandlerRef handler) = 0;
    // Registers the combination system-wide; the description (what the key does, in English) is shown
    // where the desktop lists the program's shortcuts. The completion hears nothing when the
    // combination cannot be had: the system or another application holds it, it is registered
    // already, its key does not exist here, or the desktop refused it. Where the system answers at once
    // the completion runs before this returns; a desktop that asks elsewhere answers later, on the main
    // loop, and not at all once the facility is gone.
    virtual void registerHotKey(HandlerRef handler, HotKeyCombination combination, std::uint32_t identifier,
                                const std::string& description, RegistrationCompletion completion) = 0;
    virtual void unregisterHotKey(HotKeyRef hotKey) = 0;
};

}  // namespace velmo::platform
