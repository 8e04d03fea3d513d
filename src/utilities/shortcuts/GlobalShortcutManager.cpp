/*
 * Carries a shortcut from request to working hot key and a press from the system to its handler. A
 * request is checked, the action's old hot key is removed, and the new one waits in pending_ under
 * a fresh serial until the system answers. The serial tells a current answer from an outdated one;
 * a grant fills hotKeyRefs_ and registeredShortcuts_ together, and a refusal asks for the old
 * shortcut again. Completions run after the maps are updated, so they may call back into the
 * manager.
 */
#include "utilities/shortcuts/GlobalShortcutManager.h"

#include <string>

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

// Requests still waiting have no entry in hotKeyRefs_; a hot key granted to one later is given
// back by the callback made in submit.
GlobalShortcutManager::~GlobalShortcutManager() {
    for (const auto& [action, ref] : hotKeyRefs_) hotKeys_->unregisterHotKey(ref);
    if (handlerRef_) hotKeys_->removeHandler(*handlerRef_);
}

void GlobalShortcutManager::registerShortcut(const KeyboardShortcut& shortcut, ShortcutAction action,
                                             Completion completion) {
    using Error = GlobalShortcutError;
    // All checks come before the first change, so a throw leaves the existing shortcut and any
    // waiting request as they were.
    if (!shortcut.isValid()) throw Error(Error::Case::invalid);
    for (const auto& [other, registered] : registeredShortcuts_)
        if (other != action && registered == shortcut) throw Error(Error::Case::alreadyAssigned);
    // Waiting requests count as taken too; otherwise two actions could ask for one combination
    // before either was answered.
    for (const auto& [other, pending] : pending_)
        if (other != action && pending.shortcut == shortcut) throw Error(Error::Case::alreadyAssigned);
    if (!handlerRef_) {
        if (completion) completion(ShortcutRegistration::unavailable);
        return;
    }
    dropPending(action);
    // Looked up after dropPending, because the completion that it runs may change the map.
    const auto current = registeredShortcuts_.find(action);
    // Asking for the shortcut already in force succeeds without going to the system.
    if (current != registeredShortcuts_.end() && current->second == shortcut) {
        if (completion) completion(ShortcutRegistration::registered);
        return;
    }
    // Copied, because unregister erases the entry that current points to.
    std::optional<KeyboardShortcut> previous;
    if (current != registeredShortcuts_.end()) previous = current->second;
    unregister(action);
    submit(shortcut, action, previous, std::move(completion));
}

void GlobalShortcutManager::submit(const KeyboardShortcut& shortcut, ShortcutAction action,
                                   std::optional<KeyboardShortcut> previous, Completion completion) {
    const std::uint64_t serial = nextSerial_++;
    // Stored before the system is asked: an answer given inside registerHotKey would otherwise
    // find nothing pending, and its hot key would be given back.
    pending_[action] = {serial, shortcut, std::move(completion)};
    // Weak both ways: the facility keeps the completion until it answers.
    hotKeys_->registerHotKey(
        *handlerRef_, {shortcut.keyCode, shortcut.modifiers.rawValue}, hotKeyIdentifier(action),
        std::string(shortcutActionTitle(action)),
        [weak = weak_from_this(), hotKeys = std::weak_ptr(hotKeys_), action, serial,
         previous](std::optional<platform::HotKeys::HotKeyRef> ref) {
            if (const auto self = weak.lock()) {
                self->answered(action, serial, ref, previous);
            } else if (const auto facility = hotKeys.lock(); facility && ref) {
                facility->unregisterHotKey(*ref);  // granted after the manager went
            }
        });
}

void GlobalShortcutManager::answered(ShortcutAction action, std::uint64_t serial,
                                     std::optional<platform::HotKeys::HotKeyRef> ref,
                                     const std::optional<KeyboardShortcut>& previous) {
    const auto it = pending_.find(action);
    // If request 1 is replaced by request 2 for the same action, the answer to 1 finds serial 2
    // here and must not touch the newer request.
    if (it == pending_.end() || it->second.serial != serial) {
        // Superseded: the answer is dropped, and a hot key it brought is given back.
        if (ref) hotKeys_->unregisterHotKey(*ref);
        return;
    }
    // Taken out before the completion runs, so the action no longer counts as pending and the
    // completion may start a new request.
    Pending request = std::move(it->second);
    pending_.erase(it);
    if (ref) {
        hotKeyRefs_[action] = *ref;
        registeredShortcuts_[action] = request.shortcut;
        if (request.completion) request.completion(ShortcutRegistration::registered);
        return;
    }
    // A failed change leaves the old shortcut working; its own refusal is not reported.
    if (previous) submit(*previous, action, std::nullopt, {});
    // Runs after the old shortcut was asked for again, so a completion that registers something
    // else supersedes that request. In the reverse order the old shortcut would overwrite the new
    // request.
    if (request.completion) request.completion(ShortcutRegistration::unavailable);
}

void GlobalShortcutManager::dropPending(ShortcutAction action) {
    const auto it = pending_.find(action);
    if (it == pending_.end()) return;
    // Moved out and erased before the call; a request made by the completion would otherwise be
    // the entry erased.
    auto completion = std::move(it->second.completion);
    pending_.erase(it);
    if (completion) completion(ShortcutRegistration::superseded);
}

void GlobalShortcutManager::unregister(ShortcutAction action) {
    dropPending(action);
    if (const auto it = hotKeyRefs_.find(action); it != hotKeyRefs_.end()) {
        // Copied, since erasing the entry invalidates the iterator.
        const auto ref = it->second;
        hotKeyRefs_.erase(it);
        hotKeys_->unregisterHotKey(ref);
    }
    registeredShortcuts_.erase(action);
}

void GlobalShortcutManager::unregisterAll() {
    // Going through unregister also ends waiting requests, whose completions hear superseded.
    for (auto action : allShortcutActions) unregister(action);
}

void GlobalShortcutManager::invoke(std::uint32_t identifier) {
    // Only the identifier selects the action.
    for (auto action : allShortcutActions) {
        if (hotKeyIdentifier(action) != identifier) continue;
        // An action without a handler, or with an empty one, ignores the press; calling an empty
        // std::function would throw.
        if (const auto it = handlers.find(action); it != handlers.end() && it->second) {
            auto handler = it->second;  // the handler may replace its own entry
            handler();
        }
        return;
    }
}

}  // namespace velmo
