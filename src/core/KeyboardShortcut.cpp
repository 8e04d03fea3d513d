#include "core/KeyboardShortcut.h"

#include <array>
#include <limits>
#include <nlohmann/json.hpp>
#include <utility>

#include "support/Json.h"

namespace velmo {

namespace {

// The names of the ANSI layout's virtual key codes, as a PC keyboard labels them (the X key table maps
// Backspace to 51, Delete to 117 and Insert to 114). Return (36), Tab (48), the modifier keys and key 10
// have none, so they cannot be used.
// clang-format off
constexpr std::array<std::pair<std::uint32_t, std::string_view>, 94> kKeyNames = {{
    {0, "A"},     {1, "S"},      {2, "D"},      {3, "F"},      {4, "H"},       {5, "G"},
    {6, "Z"},     {7, "X"},      {8, "C"},      {9, "V"},      {11, "B"},      {12, "Q"},
    {13, "W"},    {14, "E"},     {15, "R"},     {16, "Y"},     {17, "T"},      {18, "1"},
    {19, "2"},    {20, "3"},     {21, "4"},     {22, "6"},     {23, "5"},      {24, "="},
    {25, "9"},    {26, "7"},     {27, "-"},     {28, "8"},     {29, "0"},      {30, "]"},
    {31, "O"},    {32, "U"},     {33, "["},     {34, "I"},     {35, "P"},      {37, "L"},
    {38, "J"},    {39, "'"},     {40, "K"},     {41, ";"},     {42, "\\"},     {43, ","},
    {44, "/"},    {45, "N"},     {46, "M"},     {47, "."},     {49, "Space"},  {50, "`"},
    {51, "Backspace"}, {53, "Esc"},
    // Keypad: the same names as the main keys.
    {65, "."},    {67, "*"},     {69, "+"},     {71, "Clear"}, {75, "/"},      {76, "Enter"},
    {78, "-"},    {81, "="},     {82, "0"},     {83, "1"},     {84, "2"},      {85, "3"},
    {86, "4"},    {87, "5"},     {88, "6"},     {89, "7"},     {91, "8"},      {92, "9"},
    // Function keys.
    {96, "F5"},   {97, "F6"},    {98, "F7"},    {99, "F3"},    {100, "F8"},    {101, "F9"},
    {103, "F11"}, {105, "F13"},  {106, "F16"},  {107, "F14"},  {109, "F10"},   {111, "F12"},
    {113, "F15"}, {118, "F4"},   {120, "F2"},   {122, "F1"},
    // Navigation.
    {114, "Insert"}, {115, "Home"}, {116, "Page Up"}, {117, "Delete"}, {119, "End"},
    {121, "Page Down"}, {123, "←"}, {124, "→"}, {125, "↓"}, {126, "↑"},
}};
// clang-format on

std::optional<std::uint32_t> uint32Member(const nlohmann::json& json, const char* name) {
    const auto it = json.find(name);
    if (it == json.end()) return std::nullopt;
    // A whole number written with a fraction part ("40.0") still names the key.
    const auto v = support::wholeNumber(*it);
    if (!v || *v < 0 || *v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(*v);
}

}  // namespace

std::optional<std::string_view> KeyboardShortcut::keyName(std::uint32_t keyCode) {
    for (const auto& [code, name] : kKeyNames)
        if (code == keyCode) return name;
    return std::nullopt;
}

std::string KeyboardShortcut::modifiersDisplayName(std::uint32_t modifierBits) {
    std::string text;
    if (modifierBits & Modifiers::command) text += "Super+";
    if (modifierBits & Modifiers::control) text += "Ctrl+";
    if (modifierBits & Modifiers::option) text += "Alt+";
    if (modifierBits & Modifiers::shift) text += "Shift+";
    return text;
}

std::string KeyboardShortcut::displayName() const {
    std::string text = modifiersDisplayName(modifiers.rawValue);
    if (auto name = keyName(keyCode))
        text += *name;
    else
        text += "Key " + std::to_string(keyCode);
    return text;
}

nlohmann::json KeyboardShortcut::toJSON() const {
    // nlohmann keeps object members sorted, which writes "keyCode" before "modifiers".
    return nlohmann::json{{"keyCode", keyCode}, {"modifiers", modifiers.rawValue}};
}

std::optional<KeyboardShortcut> KeyboardShortcut::fromJSON(const nlohmann::json& json) {
    if (!json.is_object()) return std::nullopt;
    const auto key = uint32Member(json, "keyCode");
    const auto mods = uint32Member(json, "modifiers");
    if (!key || !mods) return std::nullopt;
    return KeyboardShortcut(*key, *mods);
}

nlohmann::json toJSON(const NamedShortcuts& shortcuts) {
    nlohmann::json map = nlohmann::json::object();
    for (const auto& [name, shortcut] : shortcuts) map[name] = shortcut.toJSON();
    return map;
}

std::optional<NamedShortcuts> namedShortcutsFromJSON(const nlohmann::json& json) {
    if (!json.is_object()) return std::nullopt;
    NamedShortcuts result;
    for (const auto& [name, value] : json.items()) {
        auto shortcut = KeyboardShortcut::fromJSON(value);
        if (!shortcut) return std::nullopt;
        result.emplace(name, *shortcut);
    }
    return result;
}

}  // namespace velmo
