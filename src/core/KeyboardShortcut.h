#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace velmo {

// A global shortcut: a virtual key code (the codes of the key-name table) with a set of modifiers.
// Stored as the JSON object {"keyCode": number, "modifiers": number}.
struct KeyboardShortcut {
    // The modifier set as bits: command 1, option 2, control 4, shift 8.
    struct Modifiers {
        std::uint32_t rawValue = 0;

        static constexpr std::uint32_t command = 1;
        static constexpr std::uint32_t option = 2;
        static constexpr std::uint32_t control = 4;
        static constexpr std::uint32_t shift = 8;
        static constexpr std::uint32_t known = command | option | control | shift;

        bool contains(std::uint32_t bit) const { return (rawValue & bit) == bit; }
        // At least one modifier and no bit besides the four known ones: a set with an unknown bit
        // would register as a bare key.
        bool isValid() const { return rawValue != 0 && (rawValue & ~known) == 0; }
        bool operator==(const Modifiers&) const = default;
    };

    std::uint32_t keyCode = 0;
    Modifiers modifiers;

    KeyboardShortcut() = default;
    KeyboardShortcut(std::uint32_t key, std::uint32_t modifierBits) : keyCode(key), modifiers{modifierBits} {}

    // The way Linux desktops write a shortcut: the modifiers, then the key's name, or "Key " and the
    // decimal code when the key has none ("Super+Alt+C").
    std::string displayName() const;
    // "Super+", "Ctrl+", "Alt+", "Shift+" for each modifier set, in that order (Command is the Super key,
    // Option is Alt).
    static std::string modifiersDisplayName(std::uint32_t modifierBits);
    // Whether a shortcut may use this: valid modifiers and a key of the key-name table.
    bool isValid() const { return modifiers.isValid() && keyName(keyCode).has_value(); }

    // The name of a key code; the table is also the one list of keys a shortcut may use.
    static std::optional<std::string_view> keyName(std::uint32_t keyCode);

    nlohmann::json toJSON() const;
    // Both members are required and must be numbers that fit 32 unsigned bits.
    static std::optional<KeyboardShortcut> fromJSON(const nlohmann::json& json);

    bool operator==(const KeyboardShortcut&) const = default;
};

// Shortcuts under names (action raw values), stored as one JSON object of the shortcut objects.
using NamedShortcuts = std::map<std::string, KeyboardShortcut>;

nlohmann::json toJSON(const NamedShortcuts& shortcuts);
// Nothing unless the value is an object whose every member is a readable shortcut. The names are
// not checked here.
std::optional<NamedShortcuts> namedShortcutsFromJSON(const nlohmann::json& json);

}  // namespace velmo
