#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "core/GlobalShortcutError.h"
#include "core/KeyboardShortcut.h"
#include "core/ShortcutAction.h"
#include "platform/HotKeys.h"

namespace velmo {

// Registers the global shortcuts of the actions as system-wide hot keys and runs the bound handler
// when one is pressed. Main thread only.
class GlobalShortcutManager : public std::enable_shared_from_this<GlobalShortcutManager> {
public:
    // Installs the press handler; when that fails (no hot keys here) every registration is refused.
    static std::shared_ptr<GlobalShortcutManager> make(std::shared_ptr<platform::HotKeys> hotKeys);
    ~GlobalShortcutManager();
    GlobalShortcutManager(const GlobalShortcutManager&) = delete;
    GlobalShortcutManager& operator=(const GlobalShortcutManager&) = delete;

    // Registers the shortcut for the action, replacing the action's previous one. Throws
    // GlobalShortcutError: invalid (no or unknown modifier, unnamed key), alreadyAssigned (another
    // action has the combination), unavailable (refused by the system; the previous shortcut of the
    // action is registered again, so it keeps working).
    void registerShortcut(const KeyboardShortcut& shortcut, ShortcutAction action);
    // Removes the action's hot key, if it has one.
    void unregister(ShortcutAction action);
    // Removes every hot key; the handlers stay.
    void unregisterAll();

    const std::map<ShortcutAction, KeyboardShortcut>& registeredShortcuts() const {
        return registeredShortcuts_;
    }
    bool hasPressHandler() const { return handlerRef_.has_value(); }

    // Runs the handler of the action whose hot-key identifier this is, if any.
    void invoke(std::uint32_t identifier);

    // Written by the owner: what each action does when its shortcut is pressed.
    std::map<ShortcutAction, std::function<void()>> handlers;

private:
    explicit GlobalShortcutManager(std::shared_ptr<platform::HotKeys> hotKeys);
    // Registers without the checks of the public call. Returns whether the system accepted.
    bool registerHotKey(const KeyboardShortcut& shortcut, ShortcutAction action);

    std::shared_ptr<platform::HotKeys> hotKeys_;
    std::optional<platform::HotKeys::HandlerRef> handlerRef_;
    std::map<ShortcutAction, platform::HotKeys::HotKeyRef> hotKeyRefs_;
    std::map<ShortcutAction, KeyboardShortcut> registeredShortcuts_;
};

}  // namespace velmo
