/*
 * Checks how a settings snapshot is turned into JSON and read back. A helper builds one complete
 * document, and the tests then remove, replace or add members and feed the result to fromJSON, or
 * raw text to decode. Reading judges only shape and type: required members must be there with the
 * right type, optional ones may be absent, and unknown ones are skipped. Whether the values make
 * sense is left to apply, so a readable document can still be refused later.
 */
#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>

#include "core/AppSettingsSnapshot.h"

using namespace velmo;
using json = nlohmann::json;

namespace {

// A complete document as an export of default settings writes it.
json exportedDefaults() {
    // The eight optional members set here would otherwise stay absent from the document.
    // playSounds is left unset on purpose, since the export test expects it to be missing.
    AppSettingsSnapshot s;
    s.restoreFinderOpenWithReturn = false;
    s.restoreFineMediaControls = false;
    s.restoreSmoothScrolling = false;
    s.restoreReverseScroll = false;
    s.automaticUpdates = true;
    s.clipboardHistoryEnabled = false;
    // An empty map and an empty list count as present. They come out as {} and [], which is
    // different from leaving the member absent.
    s.shortcutAssignments = std::map<std::string, KeyboardShortcut>{};
    s.finderMenuActions = std::vector<std::string>{};
    return s.toJSON();
}

}  // namespace

TEST(AppSettingsSnapshot, AnExportOfDefaultsHasEveryMemberButPlaySoundsInAlphabeticalOrder) {
    // The document goes through fromJSON before it is encoded, so the order and values checked
    // below come from a snapshot that was read, not just built.
    AppSettingsSnapshot s = *AppSettingsSnapshot::fromJSON(exportedDefaults());
    const std::string text = s.encoded();
    EXPECT_EQ(text.find("playSounds"), std::string::npos);
    // These are the eight required members and the eight optional ones that exportedDefaults sets,
    // already sorted. The loop relies on that order, so a new member has to go in at its
    // alphabetical place.
    const char* members[] = {"automaticUpdates",
                             "cleaningModeAutoExitMinutes",
                             "clipboardHistoryEnabled",
                             "finderMenuActions",
                             "hideDockIconOnWindowClose",
                             "launchAtLogin",
                             "restoreFinderBackspace",
                             "restoreFinderCutPaste",
                             "restoreFinderOpenWithReturn",
                             "restoreFineMediaControls",
                             "restoreReverseScroll",
                             "restoreSmoothScrolling",
                             "runInBackground",
                             "schemaVersion",
                             "shortcutAssignments",
                             "showMenuBarIcon"};
    // Zero works as the start because the text opens with a brace, so even the first member is
    // found at a position above 0.
    std::size_t last = 0;
    for (const char* member : members) {
        // The quotes are part of the search, so a name can't match inside a longer one.
        const auto at = text.find("\"" + std::string(member) + "\"");
        // A missing member has to stop the test here. npos is the largest size_t, so it would pass
        // the order check below and then make the members after it fail.
        ASSERT_NE(at, std::string::npos) << member;
        EXPECT_GT(at, last) << member;
        last = at;
    }
    EXPECT_NE(text.find("\"schemaVersion\": 1"), std::string::npos);
    EXPECT_NE(text.find("\"cleaningModeAutoExitMinutes\": 3"), std::string::npos);
    EXPECT_NE(text.find("\"shortcutAssignments\": {}"), std::string::npos);
    EXPECT_NE(text.find("\"finderMenuActions\": []"), std::string::npos);
}

TEST(AppSettingsSnapshot, AnEarlierVersionsFileIsReadWithItsOptionalMembersAbsent) {
    json document = exportedDefaults();
    // The eight members that exportedDefaults had to set are exactly the ones a file may lack.
    for (const char* member : {"restoreFinderOpenWithReturn", "restoreFineMediaControls",
                               "restoreSmoothScrolling", "restoreReverseScroll", "automaticUpdates",
                               "clipboardHistoryEnabled", "shortcutAssignments", "finderMenuActions"})
        document.erase(member);
    document["playSounds"] = true;
    // nlohmann reads this braced list as the array [1,2]. A member the snapshot doesn't know must
    // not make the file unreadable.
    document["unknownMember"] = {1, 2};
    // This puts one erased member back as null. For an optional member null means the same as
    // absent, while for a required one it is an error.
    document["restoreSmoothScrolling"] = nullptr;
    const auto s = AppSettingsSnapshot::fromJSON(document);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->playSounds, true);
    // On an optional this tests presence, not the value. A member holding false would fail here.
    EXPECT_FALSE(s->automaticUpdates);
    EXPECT_FALSE(s->restoreSmoothScrolling);
    EXPECT_FALSE(s->shortcutAssignments);
    EXPECT_EQ(AppSettingsSnapshot::fromJSON(s->toJSON()), s);
}

TEST(AppSettingsSnapshot, MissingRequiredMembersAndWrongTypesMakeItUnreadable) {
    for (const char* required : {"schemaVersion", "cleaningModeAutoExitMinutes", "launchAtLogin",
                                 "runInBackground", "showMenuBarIcon", "hideDockIconOnWindowClose",
                                 "restoreFinderBackspace", "restoreFinderCutPaste"}) {
        json document = exportedDefaults();
        // Each required name is tried twice: first gone, then put back as null by operator[]. Both
        // have to make the document unreadable.
        document.erase(required);
        EXPECT_FALSE(AppSettingsSnapshot::fromJSON(document)) << required;
        document[required] = nullptr;
        EXPECT_FALSE(AppSettingsSnapshot::fromJSON(document)) << required;
    }
    // Numbers must be whole and in range: 3.5 has a fraction, 1e16 is whole but too large for a
    // float, and 9223372036854775808 is one more than the largest int64. Booleans and numbers
    // don't stand in for each other, so 1 is no launchAtLogin. The first shortcutAssignments entry
    // is an array instead of an object, the second has a shortcut without modifiers.
    const std::vector<std::pair<const char*, json>> wrong = {
        {"schemaVersion", "1"},
        {"cleaningModeAutoExitMinutes", 3.5},
        {"cleaningModeAutoExitMinutes", 1e16},
        {"schemaVersion", std::uint64_t{9223372036854775808u}},
        {"launchAtLogin", 1},
        {"playSounds", "yes"},
        {"automaticUpdates", 0},
        {"shortcutAssignments", json::array()},
        {"shortcutAssignments", json{{"pickColor", json{{"keyCode", 8}}}}},
        {"finderMenuActions", json{1, 2}},
        {"finderMenuActions", "copyPath"},
    };
    for (const auto& [member, value] : wrong) {
        // A fresh document for each entry keeps the one replaced value as the only thing wrong
        // with it.
        json document = exportedDefaults();
        document[member] = value;
        EXPECT_FALSE(AppSettingsSnapshot::fromJSON(document)) << member << " " << value.dump();
    }
    // "[]" and "null" are valid JSON but no object, so parsing alone isn't enough for decode to
    // succeed.
    for (const char* text : {"", "[]", "not json", "{\"schemaVersion\": 1", "null"})
        EXPECT_FALSE(AppSettingsSnapshot::decode(text)) << text;
}

TEST(AppSettingsSnapshot, AReadableDocumentMayHoldValuesThatApplyRefuses) {
    json document = exportedDefaults();
    document["schemaVersion"] = 2;
    document["cleaningModeAutoExitMinutes"] = 4;
    // The snapshot keeps action names as plain strings, so a name without a matching action
    // survives reading. Modifiers of 0 pass as well, though apply refuses them.
    document["shortcutAssignments"] = json{{"noSuchAction", json{{"keyCode", 8}, {"modifiers", 0}}}};
    const auto s = AppSettingsSnapshot::fromJSON(document);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->schemaVersion, 2);
    EXPECT_EQ(s->cleaningModeAutoExitMinutes, 4);
    EXPECT_EQ(s->shortcutAssignments->at("noSuchAction"), KeyboardShortcut(8, 0));

    // Whole numbers written as floats read as those numbers.
    document["schemaVersion"] = 1.0;
    // Negative zero equals 0, so it reads as the integer 0.
    document["cleaningModeAutoExitMinutes"] = -0.0;
    const auto floats = AppSettingsSnapshot::fromJSON(document);
    ASSERT_TRUE(floats);
    EXPECT_EQ(floats->schemaVersion, 1);
    EXPECT_EQ(floats->cleaningModeAutoExitMinutes, 0);
    // This is just inside the range for floats: 9.0e15 is read exactly, while 1e16 in the test
    // above is refused.
    document["cleaningModeAutoExitMinutes"] = 9.0e15;
    EXPECT_EQ(AppSettingsSnapshot::fromJSON(document)->cleaningModeAutoExitMinutes, 9000000000000000);
    // The value is stored as an integer here, so the tighter limit for floats doesn't apply and
    // the whole int64 range is open.
    document["schemaVersion"] = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(AppSettingsSnapshot::fromJSON(document)->schemaVersion, std::numeric_limits<std::int64_t>::max());
}
