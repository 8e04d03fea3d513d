/*
 * Checks the settings object against a simulated defaults store. Constructing the object reads the
 * stored values, repairs those it can't use and writes the result back, so many tests plant raw
 * values first and then look at both the object and the store. Setters and apply write through to
 * the same store, and a second object built on it shows what was really kept. The tests also hold
 * the rules between values: hiding the Dock icon depends on two other flags, and no two actions
 * share a shortcut. A refused document must leave everything as it was.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/AppSettings.h"
#include "platform/sim/SimDefaults.h"

using namespace velmo;
using platform::Data;
using platform::PropertyValue;
using M = KeyboardShortcut::Modifiers;
using Keys = AppSettings::Keys;

namespace {

Data bytes(std::string_view text) { return Data(text.begin(), text.end()); }
std::string text(const Data& data) { return std::string(data.begin(), data.end()); }

// GoogleTest builds a new fixture for each test, so each one starts with an empty store. Objects
// made within one test share it, which is how a reload is imitated.
struct SettingsTest : ::testing::Test {
    std::shared_ptr<platform::sim::SimDefaults> defaults =
        std::make_shared<platform::sim::SimDefaults>("com.quintel.Velmo");

    // Construction has side effects: it also writes the repaired values back. Plant raw values
    // before calling this.
    AppSettings load() { return AppSettings(defaults); }
    // Needs a stored shortcut map, so call it only after a settings object has been built on these
    // defaults. The map is kept as JSON bytes, not as a string value.
    std::string storedShortcuts() const { return text(*defaults->data(Keys::shortcutAssignments)); }
};

}  // namespace

TEST_F(SettingsTest, EmptyDefaultsGiveTheDefaultsAndEveryKeyIsWrittenAtOnce) {
    // Planted so that its removal can be seen below. It is the one key that loading deletes
    // instead of writing.
    defaults->set(Keys::legacyPlaySounds, true);
    AppSettings settings(defaults);
    EXPECT_EQ(settings.cleaningModeAutoExitMinutes(), 3);
    EXPECT_FALSE(settings.launchAtLogin());
    EXPECT_TRUE(settings.runInBackground());
    EXPECT_TRUE(settings.showMenuBarIcon());
    EXPECT_TRUE(settings.hideDockIconOnWindowClose());
    EXPECT_TRUE(settings.automaticUpdates());
    EXPECT_FALSE(settings.clipboardHistoryEnabled());
    EXPECT_FALSE(settings.restoreReverseScroll());
    EXPECT_TRUE(settings.shortcutAssignments().empty());
    EXPECT_FALSE(settings.isUpdating());
    EXPECT_FALSE(settings.operationMessage());
    EXPECT_FALSE(settings.operationFailed());

    const auto stored = defaults->dictionaryRepresentation();
    // The size check catches a key written beyond the list, and the loop catches one from the list
    // that wasn't written.
    EXPECT_EQ(stored.size(), AppSettings::storedKeys.size());
    for (auto key : AppSettings::storedKeys) EXPECT_TRUE(stored.count(std::string(key))) << key;
    EXPECT_FALSE(defaults->contains(Keys::legacyPlaySounds));
    EXPECT_EQ(defaults->integer(Keys::cleaningModeAutoExitMinutes), 3);
    EXPECT_EQ(defaults->boolean(Keys::automaticUpdates), true);
    EXPECT_EQ(storedShortcuts(), "{}");
}

TEST_F(SettingsTest, MinutesOutsideTheTableOrOfAnotherTypeBecomeThreeAndAreWrittenBack) {
    // The type counts as well as the value: 5.0 and "5" fall back to 3 although 5 itself is
    // allowed, and true isn't taken as 1. The last entry, 2 to the power of 40, doesn't fit in an
    // int. 15 and 1 are there to show that allowed values pass through unchanged.
    const std::vector<std::pair<PropertyValue, int>> cases = {
        {PropertyValue(4), 3},   {PropertyValue("5"), 3}, {PropertyValue(5.0), 3},
        {PropertyValue(0), 3},   {PropertyValue(-1), 3},  {PropertyValue(true), 3},
        {PropertyValue(15), 15}, {PropertyValue(1), 1},   {PropertyValue(std::int64_t{1} << 40), 3},
    };
    for (const auto& [stored, expected] : cases) {
        defaults->set(Keys::cleaningModeAutoExitMinutes, stored);
        EXPECT_EQ(load().cleaningModeAutoExitMinutes(), expected);
        // Comparing the whole property value checks the type too. A stored "5" must have become
        // the integer 3, not the string "3".
        EXPECT_EQ(defaults->object(Keys::cleaningModeAutoExitMinutes), PropertyValue(expected));
    }
}

TEST_F(SettingsTest, FlagsOfAnotherTypeAreReadTheWayTheDefaultsReadABoolean) {
    // "NO" and "YES" are each planted where the default is the opposite, so a fallback to the
    // default can't pass for a correct reading. The same goes for the 0 below.
    defaults->set(Keys::runInBackground, "NO");
    defaults->set(Keys::showMenuBarIcon, 0);
    defaults->set(Keys::launchAtLogin, "YES");
    defaults->set(Keys::restoreFinderBackspace, 2);
    // The default is true, but it counts only when the key is absent. A value of an unsuitable
    // type doesn't bring it back.
    defaults->set(Keys::automaticUpdates, Data{1});
    AppSettings settings(defaults);
    EXPECT_FALSE(settings.runInBackground());
    EXPECT_FALSE(settings.showMenuBarIcon());
    EXPECT_TRUE(settings.launchAtLogin());
    EXPECT_TRUE(settings.restoreFinderBackspace());
    EXPECT_FALSE(settings.automaticUpdates());  // something is stored, and data reads as false
    // Written back as Booleans.
    EXPECT_EQ(defaults->boolean(Keys::runInBackground), false);
    EXPECT_EQ(defaults->boolean(Keys::launchAtLogin), true);
}

TEST_F(SettingsTest, HidingTheDockIconNeedsTheBackgroundAndTheMenuBarIcon) {
    // This pair has to be planted in the store before loading, because the setters would not let
    // it come about.
    defaults->set(Keys::runInBackground, false);
    defaults->set(Keys::hideDockIconOnWindowClose, true);
    AppSettings settings(defaults);
    EXPECT_FALSE(settings.runInBackground());
    EXPECT_TRUE(settings.hideDockIconOnWindowClose());  // loaded as stored
    // Loading accepts the pair, the setter doesn't: asking for true while the app doesn't run in
    // the background stores false instead.
    settings.setHideDockIconOnWindowClose(true);
    EXPECT_FALSE(settings.hideDockIconOnWindowClose());
    EXPECT_EQ(defaults->boolean(Keys::hideDockIconOnWindowClose), false);

    settings.setRunInBackground(true);
    settings.setHideDockIconOnWindowClose(true);
    EXPECT_TRUE(settings.hideDockIconOnWindowClose());
    // Turning off either flag that hiding depends on turns hiding off too, in the object and in
    // the store.
    settings.setShowMenuBarIcon(false);
    EXPECT_FALSE(settings.hideDockIconOnWindowClose());
    EXPECT_EQ(defaults->boolean(Keys::showMenuBarIcon), false);
    EXPECT_EQ(defaults->boolean(Keys::hideDockIconOnWindowClose), false);
    // Bringing the icon back doesn't bring hiding back. The earlier choice is gone and has to be
    // made again.
    settings.setShowMenuBarIcon(true);
    EXPECT_FALSE(settings.hideDockIconOnWindowClose());
    // Hiding must be on again here, or the next call would have nothing to turn off.
    settings.setHideDockIconOnWindowClose(true);
    settings.setRunInBackground(false);
    EXPECT_FALSE(settings.hideDockIconOnWindowClose());
    EXPECT_EQ(defaults->boolean(Keys::runInBackground), false);
}

TEST_F(SettingsTest, AutoExitMinutesTakeOnlyTheAllowedValues) {
    AppSettings settings(defaults);
    // The values lie below, between and above the allowed ones: 4 falls between 3 and 5, and 16 is
    // one past 15. Both the object and the store must still say 3 afterwards.
    for (int bad : {0, 4, 16, -3}) {
        settings.setCleaningModeAutoExitMinutes(bad);
        EXPECT_EQ(settings.cleaningModeAutoExitMinutes(), 3);
        EXPECT_EQ(defaults->integer(Keys::cleaningModeAutoExitMinutes), 3);
    }
    settings.setCleaningModeAutoExitMinutes(10);
    EXPECT_EQ(settings.cleaningModeAutoExitMinutes(), 10);
    EXPECT_EQ(defaults->integer(Keys::cleaningModeAutoExitMinutes), 10);
}

TEST_F(SettingsTest, AStoredShortcutMapLoadsWhenEveryEntryIsValid) {
    // Modifiers of 3 stand for command and option together. The two entries share them but differ
    // in key code, so they don't clash.
    defaults->set(
        Keys::shortcutAssignments,
        bytes(R"({"pickColor":{"keyCode":8,"modifiers":3},"showDesktop":{"keyCode":2,"modifiers":3}})"));
    AppSettings settings(defaults);
    EXPECT_EQ(settings.shortcutAssignments(),
              (ShortcutAssignments{{ShortcutAction::pickColor, KeyboardShortcut(8, 3)},
                                   {ShortcutAction::showDesktop, KeyboardShortcut(2, 3)}}));
    // Comparing parsed JSON leaves key order and spacing of the stored text open.
    EXPECT_EQ(nlohmann::json::parse(storedShortcuts()),
              nlohmann::json::parse(
                  R"({"pickColor":{"keyCode":8,"modifiers":3},"showDesktop":{"keyCode":2,"modifiers":3}})"));
}

TEST_F(SettingsTest, ABadShortcutMapLoadsEmptyAndIsWrittenBackEmpty) {
    // The map is taken whole or not at all. In several cases pickColor alone would be valid, yet
    // it is dropped along with the bad entry. 17 is 16 + 1, where 16 is the unknown bit. The last
    // case holds the same text as a valid map but as a string value, and only data is read.
    const std::vector<PropertyValue> cases = {
        // two actions on one combination
        bytes(R"({"pickColor":{"keyCode":8,"modifiers":3},"showDesktop":{"keyCode":8,"modifiers":3}})"),
        // one entry without modifiers, one with an unknown modifier bit
        bytes(R"({"pickColor":{"keyCode":8,"modifiers":3},"showDesktop":{"keyCode":2,"modifiers":0}})"),
        bytes(R"({"pickColor":{"keyCode":8,"modifiers":3},"showDesktop":{"keyCode":2,"modifiers":17}})"),
        // no action of that name, a key without a name
        bytes(R"({"pickColour":{"keyCode":8,"modifiers":3}})"),
        bytes(R"({"pickColor":{"keyCode":36,"modifiers":1}})"),
        // not a map of shortcuts, not JSON, not data
        bytes(R"({"pickColor":{"keyCode":8}})"),
        bytes(R"([{"keyCode":8,"modifiers":3}])"),
        bytes("{\"pickColor\":"),
        PropertyValue(R"({"pickColor":{"keyCode":8,"modifiers":3}})"),
    };
    for (const auto& stored : cases) {
        // This replaces the "{}" that the previous round wrote back, so each case starts from its
        // own bad value.
        defaults->set(Keys::shortcutAssignments, stored);
        EXPECT_TRUE(load().shortcutAssignments().empty());
        EXPECT_EQ(storedShortcuts(), "{}");
    }
}

TEST_F(SettingsTest, AssigningAShortcutThatAnotherActionHasIsRefusedAndNothingIsStored) {
    AppSettings settings(defaults);
    // The combination has to be taken before the second action can be refused for it.
    settings.assignShortcut(KeyboardShortcut(8, M::command | M::option), ShortcutAction::pickColor);
    const std::string before = storedShortcuts();
    // A try block instead of EXPECT_THROW, because the case and the message of the error are
    // checked as well.
    try {
        settings.assignShortcut(KeyboardShortcut(8, M::command | M::option), ShortcutAction::showDesktop);
        FAIL() << "a duplicate was accepted";
    } catch (const GlobalShortcutError& error) {
        EXPECT_EQ(error.errorCase(), GlobalShortcutError::Case::alreadyAssigned);
        EXPECT_STREQ(error.what(), "Shortcut ini udah dipake buat aksi lain di Velmo. Coba kombinasi lain.");
    }
    // Here the fault lies in the shortcut itself and not in a clash: its only modifier bit, 16, is
    // unknown. The error type is the same.
    EXPECT_THROW(settings.assignShortcut(KeyboardShortcut(8, 16), ShortcutAction::showDesktop),
                 GlobalShortcutError);
    EXPECT_EQ(settings.shortcutAssignments().size(), 1u);
    EXPECT_EQ(storedShortcuts(), before);

    // The same action may keep its own combination; none removes the entry.
    settings.assignShortcut(KeyboardShortcut(8, M::command | M::option), ShortcutAction::pickColor);
    // Removing the entry frees the combination. Without this step the next call would throw as it
    // did above.
    settings.assignShortcut(std::nullopt, ShortcutAction::pickColor);
    settings.assignShortcut(KeyboardShortcut(8, M::command | M::option), ShortcutAction::showDesktop);
    // A second object on the same store shows that both the removal and the new assignment were
    // written.
    EXPECT_EQ(AppSettings(defaults).shortcutAssignments(),
              (ShortcutAssignments{{ShortcutAction::showDesktop, KeyboardShortcut(8, 3)}}));
}

TEST_F(SettingsTest, ApplyTakesADocumentOverWithTheDefaultsOfAbsentMembers) {
    AppSettings settings(defaults);
    // These three are set to the opposite of their defaults, and the document below leaves them
    // absent. That way a value that was merely kept can be told from one that apply put back to
    // its default.
    settings.restoreReverseScroll = true;
    settings.clipboardHistoryEnabled = true;
    settings.automaticUpdates = false;
    AppSettingsSnapshot document;
    document.cleaningModeAutoExitMinutes = 15;
    document.launchAtLogin = true;
    document.runInBackground = false;
    document.showMenuBarIcon = true;
    document.hideDockIconOnWindowClose = true;  // not possible without running in the background
    document.restoreFinderCutPaste = true;
    // Documents name actions by string. apply turns the name into a ShortcutAction, which is what
    // the settings object uses as its key.
    document.shortcutAssignments = std::map<std::string, KeyboardShortcut>{{"sleepDisplays", {122, 5}}};
    // The impossible Dock setting is no reason to refuse the document. apply takes the rest and
    // turns hiding off.
    settings.apply(document);

    EXPECT_EQ(settings.cleaningModeAutoExitMinutes(), 15);
    EXPECT_TRUE(settings.launchAtLogin());
    EXPECT_FALSE(settings.runInBackground());
    EXPECT_FALSE(settings.hideDockIconOnWindowClose());
    EXPECT_TRUE(settings.restoreFinderCutPaste());
    EXPECT_FALSE(settings.restoreReverseScroll());
    EXPECT_FALSE(settings.clipboardHistoryEnabled());
    EXPECT_TRUE(settings.automaticUpdates());
    EXPECT_EQ(settings.shortcutAssignments(),
              (ShortcutAssignments{{ShortcutAction::sleepDisplays, KeyboardShortcut(122, 5)}}));
    // Written through: a fresh store reads the same values.
    AppSettings reloaded(defaults);
    EXPECT_EQ(reloaded.snapshot(), settings.snapshot());
    EXPECT_EQ(defaults->boolean(Keys::hideDockIconOnWindowClose), false);
}

TEST_F(SettingsTest, ARefusedDocumentChangesNothing) {
    AppSettings settings(defaults);
    // The starting state differs from the defaults, so a refusal that reset the settings would
    // show up too.
    settings.setCleaningModeAutoExitMinutes(5);
    settings.assignShortcut(KeyboardShortcut(40, 9), ShortcutAction::clearClipboard);
    const auto before = settings.snapshot();
    const auto stored = defaults->dictionaryRepresentation();

    // This document would be accepted as it stands, and its values differ from the current ones.
    // Each bad case spoils one copy, so a document applied halfway before the refusal would be
    // noticed.
    AppSettingsSnapshot good;
    good.cleaningModeAutoExitMinutes = 1;
    good.launchAtLogin = true;
    good.restoreReverseScroll = true;
    good.shortcutAssignments = std::map<std::string, KeyboardShortcut>{{"pickColor", {8, 1}}};
    using Case = AppSettingsSnapshotError::Case;
    // One case: the document, the error case it must raise and the message shown for it.
    struct Bad {
        AppSettingsSnapshot document;
        Case expected;
        std::string text;
    };
    std::vector<Bad> bad;
    // Copies the good document, lets the caller change the copy and returns it, so that good stays
    // intact for the next case. The parameter is auto because each lambda passed in has a type of
    // its own.
    auto with = [&](auto change) {
        auto document = good;
        change(document);
        return document;
    };
    const std::string versionText = "File backup ini dari versi Velmo yang belum didukung.";
    const std::string minutesText = "Durasi Cleaning Mode di file backup nggak valid.";
    const std::string shortcutText = "Ada shortcut di file backup yang nggak valid atau saling bentrok.";
    bad.push_back({with([](auto& d) { d.schemaVersion = 2; }), Case::unsupportedVersion, versionText});
    // With two faults at once the version is reported, so it has to be checked before the minutes.
    bad.push_back({with([](auto& d) {
                       d.schemaVersion = 2;
                       d.cleaningModeAutoExitMinutes = 4;
                   }),
                   Case::unsupportedVersion, versionText});
    bad.push_back(
        {with([](auto& d) { d.cleaningModeAutoExitMinutes = 4; }), Case::invalidAutoExit, minutesText});
    bad.push_back(
        {with([](auto& d) { d.cleaningModeAutoExitMinutes = 0; }), Case::invalidAutoExit, minutesText});
    // In turn: two actions on one combination, no modifiers, an unknown modifier bit (0x21 is 0x20
    // + 1), a key code without a name, and an action name with the wrong capital. Each makes the
    // document fail with the same case and text.
    for (const auto& map : {
             std::map<std::string, KeyboardShortcut>{{"pickColor", {8, 1}}, {"showDesktop", {8, 1}}},
             std::map<std::string, KeyboardShortcut>{{"pickColor", {8, 0}}},
             std::map<std::string, KeyboardShortcut>{{"pickColor", {8, 0x21}}},
             std::map<std::string, KeyboardShortcut>{{"pickColor", {36, 1}}},
             std::map<std::string, KeyboardShortcut>{{"PickColor", {8, 1}}},
         })
        bad.push_back(
            {with([&](auto& d) { d.shortcutAssignments = map; }), Case::invalidShortcut, shortcutText});

    int announcements = 0;
    // Connected after the set-up calls above, so their changes aren't counted. A refusal must not
    // announce anything, which means apply has to finish its checks before it touches a value.
    auto connection = settings.objectWillChange.connect([&] { ++announcements; });
    for (const auto& [document, expected, message] : bad) {
        try {
            settings.apply(document);
            // Unlike FAIL, this records the failure and goes on, so the remaining documents are
            // still tried.
            ADD_FAILURE() << "accepted";
        } catch (const AppSettingsSnapshotError& error) {
            EXPECT_EQ(error.errorCase(), expected);
            EXPECT_EQ(error.localizedDescription(), message);
        }
        // Object and store are compared separately, since a change could reach one without the
        // other. The same settings object serves for all the cases, so the state must hold through
        // the whole series.
        EXPECT_EQ(settings.snapshot(), before);
        EXPECT_EQ(defaults->dictionaryRepresentation(), stored);
    }
    EXPECT_EQ(announcements, 0);
}

TEST_F(SettingsTest, ResetRestoresEveryStoredValueButLeavesTheResultLine) {
    AppSettings settings(defaults);
    // Starts from a snapshot of untouched settings, taken from a store of its own. The calls after
    // it then move several values away from their defaults.
    settings.apply(AppSettings(std::make_shared<platform::sim::SimDefaults>("other")).snapshot());
    settings.setCleaningModeAutoExitMinutes(10);
    settings.setShowMenuBarIcon(false);
    settings.assignShortcut(KeyboardShortcut(40, 9), ShortcutAction::clearClipboard);
    settings.restoreSmoothScrolling = true;
    // The message, its failure flag and the updating flag describe an operation and are no
    // preferences, so reset has to leave all three alone.
    settings.operationMessage = std::string("Backup udah disimpan.");
    settings.operationFailed = true;
    settings.isUpdating = true;
    settings.reset();

    // The expected result comes from an object on an empty store instead of a written list, so it
    // follows the defaults if they change.
    EXPECT_EQ(settings.snapshot(),
              AppSettings(std::make_shared<platform::sim::SimDefaults>("fresh")).snapshot());
    EXPECT_EQ(settings.operationMessage(), "Backup udah disimpan.");
    EXPECT_TRUE(settings.operationFailed());
    EXPECT_TRUE(settings.isUpdating());
    EXPECT_EQ(defaults->integer(Keys::cleaningModeAutoExitMinutes), 3);
    EXPECT_EQ(defaults->boolean(Keys::showMenuBarIcon), true);
    EXPECT_EQ(storedShortcuts(), "{}");
}

TEST_F(SettingsTest, TheSnapshotCarriesEveryStoredValueAndSurvivesItsJSONForm) {
    AppSettings settings(defaults);
    settings.setCleaningModeAutoExitMinutes(2);
    settings.restoreFineMediaControls = true;
    settings.assignShortcut(KeyboardShortcut(49, 3), ShortcutAction::showClipboardHistory);
    const auto snapshot = settings.snapshot();
    EXPECT_EQ(snapshot.schemaVersion, 1);
    EXPECT_EQ(snapshot.cleaningModeAutoExitMinutes, 2);
    EXPECT_EQ(snapshot.restoreFineMediaControls, true);
    EXPECT_EQ(snapshot.automaticUpdates, true);
    // snapshot() leaves these two absent, unlike automaticUpdates, which it fills in even though
    // this test never sets it.
    EXPECT_FALSE(snapshot.playSounds);
    EXPECT_FALSE(snapshot.finderMenuActions);
    EXPECT_EQ(snapshot.shortcutAssignments,
              (std::map<std::string, KeyboardShortcut>{{"showClipboardHistory", KeyboardShortcut(49, 3)}}));
    // decode returns an optional, so this fails both when the text can't be read and when a value
    // is lost on the way.
    EXPECT_EQ(AppSettingsSnapshot::decode(snapshot.encoded()), snapshot);

    // A separate store stands for another installation: the values reach it only through the
    // encoded text, as with a backup file.
    AppSettings other(std::make_shared<platform::sim::SimDefaults>("other"));
    other.apply(*AppSettingsSnapshot::decode(snapshot.encoded()));
    EXPECT_EQ(other.snapshot(), snapshot);
}
