#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace velmo {

// The utilities that can be bound to a global shortcut. The raw value is the case name.
enum class ShortcutAction {
    clearClipboard,
    toggleAutoClearClipboard,
    startScreenSaver,
    sleepDisplays,
    showDesktop,
    centerAllWindows,
    minimizeAll,
    minimizeAllExceptActive,
    isolateWindow,
    closeAllFinderWindows,
    pickColor,
    toggleSoundMute,
    toggleMicrophoneMute,
    cycleAudioOutput,
    showClipboardHistory,
    showMenuBarAccess,
};

inline constexpr std::array<ShortcutAction, 16> allShortcutActions = {
    ShortcutAction::clearClipboard,
    ShortcutAction::toggleAutoClearClipboard,
    ShortcutAction::startScreenSaver,
    ShortcutAction::sleepDisplays,
    ShortcutAction::showDesktop,
    ShortcutAction::centerAllWindows,
    ShortcutAction::minimizeAll,
    ShortcutAction::minimizeAllExceptActive,
    ShortcutAction::isolateWindow,
    ShortcutAction::closeAllFinderWindows,
    ShortcutAction::pickColor,
    ShortcutAction::toggleSoundMute,
    ShortcutAction::toggleMicrophoneMute,
    ShortcutAction::cycleAudioOutput,
    ShortcutAction::showClipboardHistory,
    ShortcutAction::showMenuBarAccess,
};

std::string_view rawValue(ShortcutAction action);
// The action's English title, as the Shortcuts page names it; the desktop shows it beside the shortcut.
std::string_view shortcutActionTitle(ShortcutAction action);
// The action of a raw value; nothing for an unknown text.
std::optional<ShortcutAction> shortcutActionFromRawValue(std::string_view raw);
// The fixed hot-key identifier of the action. It is not the case position: closeAllFinderWindows
// has 14 and the four actions after it 10 to 13, as stored registrations have always had them.
std::uint32_t hotKeyIdentifier(ShortcutAction action);

}  // namespace velmo
