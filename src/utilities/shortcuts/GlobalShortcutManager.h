#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "core/GlobalShortcutError.h"
#include "core/KeyboardShortcut.h"
#include "core/ShortcutAction.h"
#include "platform/HotKeys.h"

namespace velmo {

// What became of a registration.
enum class ShortcutRegistration {
    registered,
    unavailable,  // refused by the system, or no hot keys here
    superseded,   // a newer request for the action, or its removal, came before the answer
};

// Registers the global shortcuts of the actions as system-wide hot keys and runs the bound handler
// when one is pressed. Main thread only.
class GlobalShortcutManager : public std::enable_shared_from_this<GlobalShortcutManager> {
public:
    using Completion = std::function<void(ShortcutRegistration)>;

    // Installs the press handler; when that fails (no hot keys here) every registration is refused.
    static std::shared_ptr<GlobalShortcutManager> make(std::shared_ptr<platform::HotKeys> hotKeys);
    ~GlobalShortcutManager();
    GlobalShortcutManager(const GlobalShortcutManager&) = delete;
    GlobalShortcutManager& operator=(const GlobalShortcutManager&) = delete;

    // Registers the shortcut for the action, replacing the action's previous one. Throws
    // GlobalShortcutError at once: invalid (no or unknown modifier, unnamed key), alreadyAssigned
    // (another action has the combination or asks for it). The system's answer comes through the
    // completion, which may run before this returns: unavailable leaves the previous shortcut of the
    // action registered again, so it keeps working. The completion of a request that a newer one
    // for the action replaces hears superseded, and its answer is dropped.
    void registerShortcut(const KeyboardShortcut& shortcut, ShortcutAction action, Completion completion = {});
    // Removes the action's hot key, if it has one, and drops its pending request.
    void unregister(ShortcutAction action);
    // Removes every hot key; the handlers stay.
    void unregisterAll();

    const std::map<ShortcutAction, KeyboardShortcut>& registeredShortcuts() const {
        return registeredShortcuts_;
    }
    bool hasPressHandler() const { return handlerRef_.has_value(); }
    // Whether the action waits for the system's answer.
    bool isPending(ShortcutAction action) const { return pending_.count(action) != 0; }

    // Runs the handler of the action whose hot-key identifier this is, if any.
    void invoke(std::uint32_t identifier);

    // Written by the owner: what each action does when its shortcut is pressed.
    std::map<ShortcutAction, std::function<void()>> handlers;

private:
    struct Pending {
        std::uint64_t serial = 0;
        KeyboardShortcut shortcut;
        Completion completion;
    };

    explicit GlobalShortcutManager(std::shared_ptr<platform::HotKeys> hotKeys);
    // Asks the system for the hot key; on a refusal the previous shortcut, if any, is asked for again.
    void submit(const KeyboardShortcut& shortcut, ShortcutAction action,
                std::optional<KeyboardShortcut> previous, Completion completion);
    void answered(ShortcutAction action, std::uint64_t serial, std::optional<platform::HotKeys::HotKeyRef> ref,
                  const std::optional<KeyboardShortcut>& previous);
    void dropPending(ShortcutAction action);

    std::shared_ptr<platform::HotKeys> hotKeys_;
    std::optional<platform::HotKeys::HandlerRef> handlerRef_;
    std::map<ShortcutAction, platform::HotKeys::HotKeyRef> hotKeyRefs_;
    std::map<ShortcutAction, KeyboardShortcut> registeredShortcuts_;
    std::map<ShortcutAction, Pending> pending_;
    std::uint64_t nextSerial_ = 1;
};

}  // namespace velmo
