/*
 * Checks the numbers and texts that shortcuts are stored and shown with, so that a changed table
 * or a looser parser fails here. The action test goes from action to identifier and raw text and
 * back again. The shortcut tests build values from a key code and a modifier mask, then follow
 * them through display name, validity and JSON. Parsing and validity are separate steps: fromJSON
 * judges shape and number range, while isValid judges whether the key and modifiers can serve as a
 * shortcut.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

#include "core/KeyboardShortcut.h"
#include "core/ShortcutAction.h"

using namespace velmo;
using json = nlohmann::json;
using M = KeyboardShortcut::Modifiers;

TEST(ShortcutAction, HasFixedIdentifiersAndRawValues) {
    EXPECT_EQ(hotKeyIdentifier(ShortcutAction::closeAllFinderWindows), 14u);
    EXPECT_EQ(hotKeyIdentifier(ShortcutAction::pickColor), 10u);
    EXPECT_EQ(hotKeyIdentifier(ShortcutAction::cycleAudioOutput), 13u);
    EXPECT_EQ(hotKeyIdentifier(ShortcutAction::showMenuBarAccess), 16u);
    std::set<std::uint32_t> identifiers;
    for (auto action : allShortcutActions) {
        identifiers.insert(hotKeyIdentifier(action));
        EXPECT_EQ(shortcutActionFromRawValue(rawValue(action)), action);
    }
    // Sixteen distinct values with a smallest of 1 and a largest of 16 leave no room for a gap or
    // a duplicate, so a new action has to change these figures.
    EXPECT_EQ(identifiers.size(), 16u);
    EXPECT_EQ(*identifiers.begin(), 1u);
    EXPECT_EQ(*identifiers.rbegin(), 16u);
    EXPECT_EQ(rawValue(ShortcutAction::toggleAutoClearClipboard), "toggleAutoClearClipboard");
    // A text that is no action's raw value gives nullopt.
    EXPECT_EQ(shortcutActionFromRawValue("ClearClipboard"), std::nullopt);
}

TEST(KeyboardShortcut, DisplayNamesPutModifiersInTheirFixedOrder) {
    struct Case {
        std::uint32_t key, modifiers;
        std::string name;
    };
    // The order in the mask does not matter: control | shift | command still reads Super, Ctrl,
    // Shift. Codes without a name fall back to "Key" and the number, as 36 and 200 do.
    const Case cases[] = {
        {8, M::command | M::option, "Super+Alt+C"},
        {49, M::command | M::option, "Super+Alt+Space"},
        {40, M::control | M::shift | M::command, "Super+Ctrl+Shift+K"},
        {40, M::command | M::option | M::control | M::shift, "Super+Ctrl+Alt+Shift+K"},
        {200, M::command, "Super+Key 200"},
        {36, M::command, "Super+Key 36"},
        {42, M::option, "Alt+\\"},
        {50, M::control, "Ctrl+`"},
        {126, M::shift, "Shift+↑"},
        {71, M::command, "Super+Clear"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KeyboardShortcut(c.key, c.modifiers).displayName(), c.name) << c.key;
}

TEST(KeyboardShortcut, TheKeyNameTableIsTheListOfUsableKeys) {
    int named = 0;
    // has_value() adds 0 or 1, so the sum counts the named codes below 256.
    for (std::uint32_t code = 0; code < 256; ++code) named += KeyboardShortcut::keyName(code).has_value();
    EXPECT_EQ(named, 94);
    for (std::uint32_t unnamed : {10u, 36u, 48u, 52u, 54u, 55u, 56u, 63u, 64u, 127u})
        EXPECT_FALSE(KeyboardShortcut::keyName(unnamed)) << unnamed;
    // Codes 82 and 29 share one name, so a name alone does not lead back to a single code.
    EXPECT_EQ(KeyboardShortcut::keyName(82), "0");
    EXPECT_EQ(KeyboardShortcut::keyName(29), "0");
    // Named as a PC keyboard labels them: the keys the X key table maps here.
    EXPECT_EQ(KeyboardShortcut::keyName(51), "Backspace");
    EXPECT_EQ(KeyboardShortcut::keyName(114), "Insert");
    EXPECT_EQ(KeyboardShortcut::keyName(117), "Delete");

    // A valid shortcut needs a named key and a known modifier; the next two lines take away one of
    // these each.
    EXPECT_TRUE(KeyboardShortcut(49, M::command).isValid());
    EXPECT_FALSE(KeyboardShortcut(49, 0).isValid());
    EXPECT_FALSE(KeyboardShortcut(36, M::command).isValid());
    // A bit besides the four known ones would make a bare global key.
    EXPECT_FALSE(KeyboardShortcut(49, 16).isValid());
    // A known modifier does not make up for an unknown bit beside it.
    EXPECT_FALSE(KeyboardShortcut(49, M::command | 0x100).isValid());
}

TEST(KeyboardShortcut, JSONHasKeyCodeAndModifiersBothRequired) {
    // Command and shift are the bits 8 and 1 in some order, hence 9.
    EXPECT_EQ(KeyboardShortcut::fromJSON(json::parse(R"({"keyCode": 40, "modifiers": 9})")),
              KeyboardShortcut(40, M::command | M::shift));
    EXPECT_EQ(KeyboardShortcut(40, 9).toJSON().dump(), R"({"keyCode":40,"modifiers":9})");
    const KeyboardShortcut original(126, M::control | M::option);
    EXPECT_EQ(KeyboardShortcut::fromJSON(json::parse(original.toJSON().dump())), original);
    // Whole numbers written with a zero fraction part still count.
    EXPECT_EQ(KeyboardShortcut::fromJSON(json::parse(R"({"keyCode": 40.0, "modifiers": 9e0})")),
              KeyboardShortcut(40, 9));
    // Both ends of the unsigned 32-bit range are accepted, negative zero counting as 0. Such a
    // mask has unknown bits, so parsing succeeds where isValid would not.
    EXPECT_EQ(KeyboardShortcut::fromJSON(json::parse(R"({"keyCode": -0.0, "modifiers": 4294967295.0})")),
              KeyboardShortcut(0, 4294967295u));

    // Each of these gives an empty result instead of an exception. 4294967296 is one past the
    // 32-bit range, and 1e300 has to be refused before any conversion to an integer, which would
    // be undefined.
    for (const char* bad :
         {R"({"keyCode": 40})", R"({"modifiers": 9})", R"({"keyCode": "40", "modifiers": 9})",
          R"({"keyCode": -1, "modifiers": 9})", R"({"keyCode": 4294967296, "modifiers": 9})",
          R"({"keyCode": 40.5, "modifiers": 9})", R"({"keyCode": 40, "modifiers": null})", R"([40, 9])",
          R"({"keyCode": 4294967296.0, "modifiers": 9})", R"({"keyCode": -1.0, "modifiers": 9})",
          R"({"keyCode": 1e300, "modifiers": 9})", R"({"keyCode": 18446744073709551615, "modifiers": 9})"})
        EXPECT_FALSE(KeyboardShortcut::fromJSON(json::parse(bad))) << bad;
    // Unknown members are ignored.
    EXPECT_TRUE(KeyboardShortcut::fromJSON(json::parse(R"({"keyCode": 40, "modifiers": 9, "x": 1})")));
}
