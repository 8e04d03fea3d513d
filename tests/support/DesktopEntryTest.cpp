/*
 * Feeds literal text to two line-based parsers, one for desktop entries and one for unit files,
 * and compares what their lookups return. A parse gives either a whole document or nothing, so one
 * bad line refuses all of the text. The tests therefore assert the parsed result before they look
 * into it, and the lookups then report a missing key as an empty optional or an empty list.
 */
#include <gtest/gtest.h>

#include "support/DesktopEntry.h"
#include "support/UnitFile.h"

using velmo::support::DesktopEntry;
using velmo::support::UnitFile;

TEST(DesktopEntry, ReadsGroupsKeysEscapesAndBooleans) {
    // The group header ends in CR LF and the other lines in LF, so both endings must be taken.
    // Spaces around the equals sign and at the end of a value are dropped.
    const auto entry = DesktopEntry::parse(
        "# comment\n\n[Desktop Entry]\r\nType=Application\nName = Spaced  \nComment=a\\sb\\nc\\\\d\n"
        "Hidden=true\nTerminal=false\nNoDisplay=yes\nName=second\n[Desktop Action New]\nName=New\n");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->groups(), (std::vector<std::string>{"Desktop Entry", "Desktop Action New"}));
    EXPECT_EQ(entry->value("Name"), "Spaced");  // a repeated key keeps its first value
    EXPECT_EQ(entry->value("Comment"), "a b\nc\\d");
    // The same key in another group is no repetition: each group keeps its own first value.
    EXPECT_EQ(entry->value("Name", "Desktop Action New"), "New");
    EXPECT_EQ(entry->boolean("Hidden"), true);
    EXPECT_EQ(entry->boolean("Terminal"), false);
    // The key is present, but "yes" is neither true nor false, so the answer is empty rather than
    // false.
    EXPECT_EQ(entry->boolean("NoDisplay"), std::nullopt);
    EXPECT_EQ(entry->value("Missing"), std::nullopt);
}

TEST(DesktopEntry, RefusesWhatIsNoDesktopEntry) {
    // Each text breaks one rule. The third has a good Desktop Entry group, but another group
    // stands before it; the seventh fails on the underscore in its key; the last holds bytes that
    // are not UTF-8.
    for (const char* text : {
             "",
             "# only a comment\n",
             "[Other Group]\nName=x\n[Desktop Entry]\nName=y\n",
             "Name=before any group\n[Desktop Entry]\n",
             "[Desktop Entry]\nthis line is nothing\n",
             "[Desktop Entry]\n[Broken\n",
             "[Desktop Entry]\nName_x=bad key\n",
             "[Desktop Entry]\n=no key\n",
             "[Desktop Entry]\nName[=open locale\n",
             "[Desktop Entry]\n[Desktop Entry]\n",
             "[Desktop Entry]\nName=\xff\xfe\n",
         })
        EXPECT_FALSE(DesktopEntry::parse(text)) << text;
}

TEST(DesktopEntry, PicksTheNameForTheLocale) {
    const auto entry = DesktopEntry::parse(
        "[Desktop Entry]\nName=Plain\nName[sr]=sr\nName[sr_YU]=sr_YU\nName[sr@Latn]=sr@Latn\n"
        "Name[sr_YU@Latn]=sr_YU@Latn\nName[de]=de\n");
    ASSERT_TRUE(entry);
    // The encoding part is ignored and the most specific name wins. For sr_CS@Latn there is no
    // entry with that country, so the language with its modifier is taken before the bare
    // language; with no match at all the unmarked key answers.
    const std::pair<const char*, const char*> cases[] = {
        {"sr_YU.UTF-8@Latn", "sr_YU@Latn"},
        {"sr_YU", "sr_YU"},
        {"sr_CS@Latn", "sr@Latn"},
        {"sr_CS.UTF-8", "sr"},
        {"de_AT.UTF-8", "de"},
        {"fr_FR", "Plain"},
        {"C", "Plain"},
        {"", "Plain"},
    };
    for (const auto& [locale, expected] : cases)
        EXPECT_EQ(entry->localizedValue("Name", locale), expected) << locale;
}

TEST(DesktopEntry, SplitsAndUnquotesExec) {
    using Words = std::vector<std::string>;
    // Field codes are removed, not filled in: a word that is only a code disappears, while
    // --name=%c keeps its prefix and a quoted empty string stays an argument. In the third row the
    // string rule first turns a\\"b into a\"b, then the quoting rule gives a"b. In the fifth, \s
    // becomes a space before the split, so /a and b are two words.
    const std::pair<const char*, std::optional<Words>> cases[] = {
        {R"(Exec=/usr/bin/tool --flag %U)", Words{"/usr/bin/tool", "--flag"}},
        {R"(Exec="/opt/My Tools/run" "two words" %f)", Words{"/opt/My Tools/run", "two words"}},
        // Quotes, backtick, dollar and backslash escaped inside quotes; the backslash written twice
        // because the string rule comes first.
        {R"(Exec="/opt/a\\"b\\$c\\\\d" x)", Words{R"(/opt/a"b$c\d)", "x"}},
        {R"(Exec=tool 100%% --name=%c "" %i)", Words{"tool", "100%", "--name=", ""}},
        {R"(Exec=/a\sb c)", Words{"/a", "b", "c"}},
        {R"(Exec="/never closed)", std::nullopt},
    };
    for (const auto& [line, expected] : cases) {
        const auto entry = DesktopEntry::parse(std::string("[Desktop Entry]\n") + line + "\n");
        ASSERT_TRUE(entry) << line;
        EXPECT_EQ(entry->execArguments(), expected) << line;
    }
    // An entry without Exec gives the same empty result as one whose quote is never closed.
    EXPECT_EQ(DesktopEntry::parse("[Desktop Entry]\nName=x\n")->execArguments(), std::nullopt);
}

TEST(UnitFile, ReadsSectionsRepeatedKeysCommentsAndContinuedLines) {
    // A continued line is joined with its backslash turned into a space and the next line's
    // indentation dropped, hence the two spaces before --one and --two. The comment between them
    // is skipped without ending the setting.
    const auto unit = UnitFile::parse(
        "# comment\n; also a comment\n[Unit]\nDescription = A  tool \n\n[Service]\n"
        "ExecStart=/bin/a \\\n  --one \\\n# left out\n  --two\nExecStart=/bin/b\nEnvironment=X=1\n");
    ASSERT_TRUE(unit);
    EXPECT_EQ(unit->values("Unit", "Description"), std::vector<std::string>{"A  tool"});
    EXPECT_EQ(unit->values("Service", "ExecStart"),
              (std::vector<std::string>{"/bin/a  --one  --two", "/bin/b"}));
    // Only the first equals sign separates key from value.
    EXPECT_EQ(unit->values("Service", "Environment"), std::vector<std::string>{"X=1"});
    EXPECT_TRUE(unit->values("Unit", "ExecStart").empty());

    // A backslash on the last line ends the setting.
    EXPECT_EQ(UnitFile::parse("[Service]\nExecStart=/bin/c \\")->values("Service", "ExecStart"),
              std::vector<std::string>{"/bin/c"});

    // In order: a setting before any section, a line without an equals sign, an unclosed header,
    // an empty key, a space inside a key, and bytes that are not UTF-8.
    for (const char* text :
         {"ExecStart=/bin/x\n[Service]\n", "[Service]\nnot a setting\n", "[Service\n", "[Service]\n=value\n",
          "[Service]\nExec Start=/bin/x\n", "[Service]\nA=\xc3\x28\n"})
        EXPECT_FALSE(UnitFile::parse(text)) << text;
}
