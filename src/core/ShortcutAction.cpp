/*
 * Answers an action's raw value, title and hot-key identifier from one constant table. The
 * enumerator's number is the row index and is not range-checked, so a new case needs its row at
 * the same position. The way back from a text walks the header's list of actions, which must name
 * the case as well.
 */
#include "core/ShortcutAction.h"

namespace velmo {

namespace {

struct Entry {
    std::string_view raw;
    std::uint32_t identifier;
    std::string_view title;
};

// In case order.
constexpr std::array<Entry, 16> kEntries = {{
    {"clearClipboard", 1, "Clear Clipboard"},
    {"toggleAutoClearClipboard", 2, "Auto Clear Clipboard"},
    {"startScreenSaver", 3, "Start Screen Saver"},
    {"sleepDisplays", 4, "Sleep Displays"},
    {"showDesktop", 5, "Show Desktop"},
    {"centerAllWindows", 6, "Center All Windows"},
    {"minimizeAll", 7, "Minimize All"},
    {"minimizeAllExceptActive", 8, "Minimize All Except Active"},
    {"isolateWindow", 9, "Isolate Window"},
    {"closeAllFinderWindows", 14, "Close All File Manager Windows"},
    {"pickColor", 10, "Pick Color"},
    {"toggleSoundMute", 11, "Mute Sound"},
    {"toggleMicrophoneMute", 12, "Mute Microphone"},
    {"cycleAudioOutput", 13, "Cycle Audio Output"},
    {"showClipboardHistory", 15, "Open Clipboard History"},
    {"showMenuBarAccess", 16, "Panel Access"},
}};

}  // namespace

std::string_view rawValue(ShortcutAction action) { return kEntries[static_cast<std::size_t>(action)].raw; }

std::string_view shortcutActionTitle(ShortcutAction action) {
    return kEntries[static_cast<std::size_t>(action)].title;
}

// The whole text must match, letter case included: "pickColor" is found, "pickcolor" is not.
std::optional<ShortcutAction> shortcutActionFromRawValue(std::string_view raw) {
    for (auto action : allShortcutActions)
        if (rawValue(action) == raw) return action;
    return std::nullopt;
}

// For closeAllFinderWindows, number 9 counted from zero, this reads row 9 and gives 14.
std::uint32_t hotKeyIdentifier(ShortcutAction action) {
    return kEntries[static_cast<std::size_t>(action)].identifier;
}

}  // namespace velmo
