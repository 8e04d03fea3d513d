#pragma once

#include <QDBusConnection>
#include <memory>
#include <string>

#include "platform/HotKeys.h"
#include "platform/MainLoop.h"

namespace velmo::platform::linux_impl {

// Global hot keys through the desktop portal's GlobalShortcuts, for Wayland sessions where no client
// may grab keys. The portal binds a whole set at once, in a session: every change closes the session
// and creates the next one with the whole set (changes made in one turn of the main loop share one),
// and the desktop's answer grants each shortcut or not. A shortcut's id holds its identifier and its
// trigger ("14-LOGO+SHIFT+w"), because a desktop keeps the key it once stored for a known id.
// Activations arrive on the main loop; a held key's repeats before its release are dropped. Without a
// portal or a desktop that binds shortcuts every registration is refused, and the session says that it
// offers no hot keys once the portal has answered. Main thread only.
class PortalHotKeys : public HotKeys {
public:
    explicit PortalHotKeys(std::shared_ptr<MainLoop> mainLoop);
    PortalHotKeys(std::shared_ptr<MainLoop> mainLoop, QDBusConnection sessionBus);
    ~PortalHotKeys() override;
    PortalHotKeys(const PortalHotKeys&) = delete;
    PortalHotKeys& operator=(const PortalHotKeys&) = delete;

    std::optional<HandlerRef> installHandler(PressHandler handler) override;
    void removeHandler(HandlerRef handler) override;
    void registerHotKey(HandlerRef handler, HotKeyCombination combination, std::uint32_t identifier,
                        const std::string& description, RegistrationCompletion completion) override;
    void unregisterHotKey(HotKeyRef hotKey) override;
    // Whether the portal offers GlobalShortcuts, asked once when the object is made.
    std::optional<bool> isAvailableInSession() const override;

    // The trigger the desktop is asked for: LOGO (Command), ALT, CTRL, SHIFT, then the key's X keysym
    // name, joined by "+". Empty for a key without a keysym.
    static std::string triggerFor(HotKeyCombination combination);

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace velmo::platform::linux_impl
