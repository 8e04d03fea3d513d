#include "core/ShortcutAction.h"

namespace velmo {

namespace {

struct Entry {
    std::string_view raw;
    std::uint32_t identifier;
};

// In case order.
constexpr std::array<Entry, 16> kEntries = {{
    {"clearClipboard", 1},
    {"toggleAutoClearClipboard", 2},
    {"startScreenSaver", 3},
    {"sleepDisplays", 4},
    {"showDesktop", 5},
    {"centerAllWindows", 6},
    {"minimizeAll", 7},
    {"minimizeAllExceptActive", 8},
    {"isolateWindow", 9},
    {"closeAllFinderWindows", 14},
    {"pickColor", 10},
    {"toggleSoundMute", 11},
    {"toggleMicrophoneMute", 12},
    {"cycleAudioOutput", 13},
    {"showClipboardHistory", 15},
    {"showMenuBarAccess", 16},
}};

}  // namespace

std::string_view rawValue(ShortcutAction action) { return kEntries[static_cast<std::size_t>(action)].raw; }

std::optional<ShortcutAction> shortcutActionFromRawValue(std::string_view raw) {
    for (auto action : allShortcutActions)
        if (rawValue(action) == raw) return action;
    return std::nullopt;
}

std::uint32_t hotKeyIdentifier(ShortcutAction action) {
    return kEntries[static_cast<std::size_t>(action)].identifier;
}

}  // namespace velmo
