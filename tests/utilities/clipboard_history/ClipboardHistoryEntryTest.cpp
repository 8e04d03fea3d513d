/*
 * Pins down the JSON form in which clipboard history is written and read back. Entries are encoded
 * to one compact array, and decoding gives either a list or nothing: a single malformed entry
 * rejects the whole document instead of being skipped. The last test covers the optional limits on
 * count and age, which shorten the result but not the checking.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "utilities/clipboard_history/ClipboardHistoryEntry.h"

using velmo::ClipboardHistoryEntry;
using velmo::ClipboardHistoryKind;
using velmo::decodeClipboardHistory;
using velmo::encodeClipboardHistory;
using velmo::support::ReferenceDate;
using velmo::support::Uuid;

namespace {

TEST(ClipboardHistoryEntry, EncodesFiveKeysAndRoundTripsExactly) {
    // The values are picked to be hard to carry through text: fractions with no exact binary form,
    // a date before the reference date, a space in a path, and a string with a newline, quotes and
    // non-ASCII characters.
    const std::vector<ClipboardHistoryEntry> entries{
        {Uuid::random(), ReferenceDate{787654321.123456789}, ClipboardHistoryKind::files, "a.txt, b c.txt",
         {"/home/u/a.txt", "/home/u/b c.txt"}},
        {Uuid::random(), ReferenceDate{0.1}, ClipboardHistoryKind::link, "https://example.org", {}},
        {Uuid::random(), ReferenceDate{-5}, ClipboardHistoryKind::text, "Zeile 1\n\"zitiert\" \u00e9\u2603", {}},
    };
    const std::string json = encodeClipboardHistory(entries);
    // The third value contains a newline itself, so this also requires the encoder to escape it.
    EXPECT_EQ(json.find('\n'), std::string::npos);  // compact

    const auto document = nlohmann::json::parse(json);
    ASSERT_TRUE(document.is_array());
    ASSERT_EQ(document.size(), 3u);
    const auto& first = document[0];
    EXPECT_EQ(first.size(), 5u);
    EXPECT_EQ(first["id"], entries[0].id.text());
    EXPECT_EQ(first["createdAt"].get<double>(), 787654321.123456789);
    EXPECT_EQ(first["kind"], "files");
    EXPECT_EQ(first["value"], "a.txt, b c.txt");
    EXPECT_EQ(first["filePaths"], (nlohmann::json{"/home/u/a.txt", "/home/u/b c.txt"}));

    const auto decoded = decodeClipboardHistory(json);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, entries);
    EXPECT_EQ(decodeClipboardHistory("[]"), std::vector<ClipboardHistoryEntry>{});
}

TEST(ClipboardHistoryEntry, DecodingIgnoresOtherKeysAndTakesWholeNumbers) {
    const auto decoded = decodeClipboardHistory(
        R"([{"extra":{"a":[1,{"b":null}]},"id":"0f8fad5b-d9cb-469f-a165-70867728950e","createdAt":12,)"
        R"("kind":"text","value":"v","filePaths":[],"more":[true]}])");
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->size(), 1u);
    // The id is given in lower case above and comes back in upper case, so ids compare equal by
    // text whatever case the document used.
    EXPECT_EQ((*decoded)[0].id.text(), "0F8FAD5B-D9CB-469F-A165-70867728950E");
    EXPECT_EQ((*decoded)[0].createdAt.secondsSinceReferenceDate, 12.0);
}

TEST(ClipboardHistoryEntry, OneBadEntryMakesTheDocumentUnreadable) {
    const std::string good =
        R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","createdAt":1.5,"kind":"text","value":"v","filePaths":[]})";
    // The good entry must decode alone first; otherwise the failures below could come from it and
    // not from the bad one.
    ASSERT_TRUE(decodeClipboardHistory("[" + good + "]"));
    for (const std::string& bad : {
             std::string(R"({"createdAt":1.5,"kind":"text","value":"v","filePaths":[]})"),  // no id
             std::string(R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","kind":"text","value":"v","filePaths":[]})"),
             std::string(R"({"id":"not-a-uuid","createdAt":1.5,"kind":"text","value":"v","filePaths":[]})"),
             std::string(R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","createdAt":"1.5","kind":"text","value":"v","filePaths":[]})"),
             std::string(R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","createdAt":1.5,"kind":"image","value":"v","filePaths":[]})"),
             std::string(R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","createdAt":1.5,"kind":"text","value":3,"filePaths":[]})"),
             std::string(R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","createdAt":1.5,"kind":"text","value":"v","filePaths":[1]})"),
             std::string(R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","createdAt":1.5,"kind":"text","value":"v","filePaths":"/a"})"),
             std::string(R"([])"),
         })
        EXPECT_FALSE(decodeClipboardHistory("[" + good + "," + bad + "]")) << bad;
    // Here the outer shape is wrong: no text, an object, a missing closing bracket, text after the
    // array, and null.
    for (const std::string& bad : {std::string(""), std::string("{}"), "[" + good, "[" + good + "] x", std::string("null")})
        EXPECT_FALSE(decodeClipboardHistory(bad)) << bad;
}

TEST(ClipboardHistoryEntry, DecodingKeepsOnlyTheFirstRecentEntriesAndStillChecksTheRest) {
    // The value is pasted in without escaping, so it must hold no quotes or backslashes.
    const auto entry = [](double createdAt, const std::string& value) {
        return R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","createdAt":)" + std::to_string(createdAt) +
               R"(,"kind":"text","value":")" + value + R"(","filePaths":[]})";
    };
    const std::string list = "[" + entry(30, "a") + "," + entry(5, "old") + "," + entry(20, "b") + "," +
                             entry(10, "c") + "]";
    // With room for 2 and a limit of 10, "a" (30) is taken, "old" (5) is dropped without using up
    // a place, "b" (20) fills the second, and "c" (10) finds no room.
    const auto decoded = decodeClipboardHistory(list, 2, 10);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->size(), 2u);
    EXPECT_EQ((*decoded)[0].value, "a");
    EXPECT_EQ((*decoded)[1].value, "b");
    EXPECT_EQ(decodeClipboardHistory(list, 5, 10)->size(), 3u);  // one created at the limit is kept
    // The count of 1 is already reached by "a", yet the broken entry after it still fails the
    // document.
    EXPECT_FALSE(decodeClipboardHistory("[" + entry(30, "a") + R"(,{"id":"x"}])", 1));
}

}  // namespace
