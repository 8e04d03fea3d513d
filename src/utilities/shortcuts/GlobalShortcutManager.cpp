#include "utilities/shortcuts/GlobalShortcutManager.h"

namespace velmo {

std::shared_ptr<GlobalShortcutManager> GlobalShortcutManager::make(
    std::shared_ptr<platform::HotKeys> hotKeys) {
    auto manager = std::shared_ptr<GlobalShortcutManager>(new GlobalShortcutManager(std::move(hotKeys)));
    // Presses arrive on the main loop; the handler holds the manager weakly.
    manager->handlerRef_ = manager->hotKeys_->installHandler(
        [weak = std::weak_ptr<GlobalShortcutManager>(manager)](std::uint32_t identifier) {
            if (auto self = weak.lock()) self->invoke(identifier);
        });
    return manager;
}

GlobalShortcutManager::GlobalShortcutManager(std::shared_ptr<platform::HotKeys> hotKeys)
    : hotKeys_(std::move(hotKeys)) {}

GlobalShortcutManager::~GlobalShortcutManager() {
    for (const auto& [action, ref] : hotKeyRefs_) hotKeys_->unregisterHotKey(ref);
    if (handlerRef_) hotKeys_->removeHandler(*handlerRef_);
}

void GlobalShortcutManager::registerShortcut(const KeyboardShortcut& shortcut, ShortcutAction action) {
    using Error = GlobalShortcutError;
    if (!shortcut.isValid()) throw Error(Error::Case::invalid);
    if (!handlerRef_) throw Error(Error::Case::unavailable);
    const auto current = registeredShortcuts_.find(action);
    if (current != registeredShortcuts_.end() && current->second == shortcut) return;
    for (const auto& [other, registered] : registeredShortcuts_)
        if (other != action && registered == shortcut) throw Error(Error::Case::alreadyAssigned);

    std::optional<KeyboardShortcut> previous;
    if (current != registeredShortcuts_.end()) previous = current->second;
    unregister(action);
    if (registerHotKey(shortcut, action)) return;
    // A failed change leaves the old shortcut working.
    if (previous) registerHotKey(*previous, action);
    throw Error(Error::Case::unavailable);
}

bool GlobalShortcutManager::registerHotKey(const KeyboardShortcut& shortcut, ShortcutAction action) {
    const auto ref = hotKeys_->registerHotKey(*handlerRef_, {shortcut.keyCode, shortcut.modifiers.rawValue},
                                              hotKeyIdentifier(action));
    if (!ref) return false;
    hotKeyRefs_[action] = *ref;
    registeredShortcuts_[action] = shortcut;
    return true;
}

void GlobalShortcutManager::unregister(ShortcutAction action) {
    if (const auto it = hotKeyRefs_.find(action); it != hotKeyRefs_.end()) {
        const auto ref = it->second;
        hotKeyRefs_.erase(it);
        hotKeys_->unregisterHotKey(ref);
    }
    registeredShortcuts_.erase(action);
}

void GlobalShortcutManager::unregisterAll() {
    for (auto action : allShortcutActions) unregister(action);
}

void GlobalShortcutManager::invoke(std::uint32_t identifier) {
    // Only the identifier selects the action.
    for (auto action : allShortcutActions) {
        if (hotKeyIdentifier(action) != identifier) continue;
        if (const auto it = handlers.find(action); it != handlers.end() && it->second) {
            auto handler = it->second;  // the handler may replace its own entry
            handler();
        }
        return;
    }
}

}  // namespace velmo
