/*
 * Checks when writing to a PlistFileDefaults replaces its plist file and when the file must stay
 * as it is. The usual path is to put a known state on disk, take a FileState, write, and compare a
 * second FileState with isUntouched; values are then read back, so a skipped write cannot hide a
 * wrong answer. A second PlistFileDefaults on the same folder and name plays another process,
 * which shows whether cached values go stale. The last test drives a store whose writes are held
 * in memory until the outermost hold is released.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>

#include "platform/linux/PlistFileDefaults.h"
#include "support/SafeFile.h"
#include "testkit/TempDir.h"

using namespace velmo::platform;
using velmo::platform::linux_impl::PlistFileDefaults;
using velmo::testkit::TempDir;

namespace {

// What tells a replaced file from one left alone. The inode changes when a new file takes the old
// one's place, even with equal bytes, and the time also shows a write made in place.
struct FileState {
    ino_t inode = 0;
    timespec modified{};
    std::string contents;
};

// A missing file fails the test but does not stop it: the zeroed stat then gives inode 0 and time
// 0, and the contents come back empty.
FileState stateOf(const std::filesystem::path& file) {
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st), 0) << file;
    return {st.st_ino, st.st_mtim, velmo::support::readFile(file).value_or("")};
}

// timespec has no equality operator in C or C++, so its two parts are compared one by one, down to
// the nanosecond.
bool isUntouched(const FileState& before, const FileState& after) {
    return before.inode == after.inode && before.modified.tv_sec == after.modified.tv_sec &&
           before.modified.tv_nsec == after.modified.tv_nsec && before.contents == after.contents;
}

// The value goes in as raw XML under "k". The second key is there to show that a rewrite carries
// over what it was not asked to change.
std::string documentWith(const std::string& valueXml) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<plist version=\"1.0\"><dict><key>k</key>" +
           valueXml + "<key>other</key><string>kept</string></dict></plist>\n";
}

// 2024-05-06T07:08:09.123456Z
const Date kSampleDate = Date(std::chrono::seconds(1714979289) + std::chrono::microseconds(123456));

}  // namespace

// Runs each row on a folder of its own: the file is written by hand, read, set once, and checked
// for both the rewrite and the value that is left.
TEST(PlistFileDefaultsUnchangedWriteTest, StoringWhatTheFileHoldsLeavesItUntouched) {
    struct Case {
        const char* name;
        std::string fileValue;  // as the file holds it
        PropertyValue value;    // what is set
        bool rewritten;
    };
    // The type counts as well as the value: integer 1 is rewritten when true is set. Plain
    // equality is not enough either, since -0.0 == 0.0 holds for doubles and that row still
    // expects a rewrite.
    const Case cases[] = {
        {"same boolean", "<true/>", true, false},
        {"text for a boolean", "<string>YES</string>", true, true},
        {"integer 2 for a boolean", "<integer>2</integer>", true, true},
        {"integer 1 for a boolean", "<integer>1</integer>", true, true},
        {"same integer", "<integer>1</integer>", 1, false},
        {"other integer", "<integer>1</integer>", 2, true},
        {"real for an integer", "<real>1</real>", 1, true},
        {"same real", "<real>0.5</real>", 0.5, false},
        {"negative zero for zero", "<real>-0.0</real>", 0.0, true},
        {"same text", "<string>a</string>", "a", false},
        {"date to the second", "<date>2024-05-06T07:08:09Z</date>", kSampleDate, false},
        {"same array", "<array><integer>1</integer><string>x</string></array>", PropertyArray{1, "x"}, false},
        {"array with another type inside", "<array><integer>1</integer></array>", PropertyArray{true}, true},
        {"same dictionary", "<dict><key>a</key><false/></dict>", PropertyDictionary{{"a", false}}, false},
        {"dictionary with another key", "<dict><key>a</key><false/></dict>", PropertyDictionary{{"b", false}},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        PlistFileDefaults defaults("com.quintel.Velmo", dir.path());
        ASSERT_FALSE(velmo::support::writeFileAtomically(defaults.file(), documentWith(c.fileValue)));
        // Proves that the hand-written document can be read and holds "k" before anything is set,
        // so a later change is not down to a malformed file.
        ASSERT_TRUE(defaults.object("k"));
        const FileState before = stateOf(defaults.file());

        defaults.set("k", c.value);

        // Works both ways: a needless rewrite fails the row, and so does a rewrite that did not
        // happen.
        EXPECT_EQ(!isUntouched(before, stateOf(defaults.file())), c.rewritten);
        auto stored = defaults.object("k");
        ASSERT_TRUE(stored);
        // The variant's index must match too, so a boolean cannot come back as an integer.
        EXPECT_EQ(stored->storage.index(), c.value.storage.index());
        // A date loses its fraction in the file: 07:08:09.123456 is set, and 07:08:09 is expected
        // back.
        const PropertyValue expected =
            c.value.is<Date>() ? PropertyValue(std::chrono::floor<std::chrono::seconds>(kSampleDate)) : c.value;
        EXPECT_EQ(*stored, expected);
        // Equality cannot see the sign of zero, so the row that sets 0.0 over -0.0 needs the sign
        // bit checked by itself.
        if (const auto* real = stored->as<double>()) {
            EXPECT_FALSE(std::signbit(*real));
        }
        EXPECT_EQ(defaults.object("other"), PropertyValue("kept"));
    }
}

TEST(PlistFileDefaultsUnchangedWriteTest, SettingAgainOrRemovingAnAbsentKeyWritesNothing) {
    TempDir dir;
    PlistFileDefaults defaults("com.quintel.Velmo", dir.path());
    defaults.set("flag", true);
    defaults.set("when", kSampleDate);
    const FileState first = stateOf(defaults.file());

    defaults.set("flag", true);
    defaults.set("when", kSampleDate);  // kept to the second, as the file has it
    defaults.remove("absent");
    EXPECT_TRUE(isUntouched(first, stateOf(defaults.file())));
    EXPECT_EQ(defaults.object("flag"), PropertyValue(true));

    defaults.set("flag", false);
    const FileState second = stateOf(defaults.file());
    // The new inode shows the replacement even if both writes fall within one tick of the file
    // system's clock.
    EXPECT_NE(second.inode, first.inode);
    EXPECT_EQ(defaults.object("flag"), PropertyValue(false));

    defaults.remove("flag");
    // Compared with the file just replaced, not with the first one, whose inode number may be free
    // for reuse by now.
    EXPECT_NE(stateOf(defaults.file()).inode, second.inode);
    EXPECT_FALSE(defaults.object("flag"));
}

TEST(PlistFileDefaultsUnchangedWriteTest, AFileOpenedToOthersIsRewrittenOwnerOnlyEvenWhenUnchanged) {
    TempDir dir;
    PlistFileDefaults defaults("com.quintel.Velmo", dir.path());
    defaults.set("flag", true);
    // Changes the mode alone; value, bytes and inode stay, so nothing but the permissions can call
    // for the next write.
    ASSERT_EQ(::chmod(defaults.file().c_str(), 0644), 0);

    defaults.set("flag", true);
    EXPECT_EQ(velmo::testkit::modeOf(defaults.file()), 0600u);
    EXPECT_EQ(defaults.object("flag"), PropertyValue(true));
}

TEST(PlistFileDefaultsUnchangedWriteTest, AnUnchangedWriteStillSeesAnotherWritersKeys) {
    TempDir dir;
    PlistFileDefaults ours("com.quintel.Velmo", dir.path());
    PlistFileDefaults theirs("com.quintel.Velmo", dir.path());
    ours.set("flag", true);
    // Fills the cache of "ours" before "theirs" adds a key, so an answer from the old cache would
    // lack "added".
    ASSERT_EQ(ours.object("flag"), PropertyValue(true));
    theirs.set("added", 7);

    // Nothing to write; the cache takes what was read under the lock, so it must not miss "added".
    ours.set("flag", true);
    EXPECT_EQ(ours.dictionaryRepresentation(), (PropertyDictionary{{"flag", true}, {"added", 7}}));
}

TEST(PlistFileDefaultsUnchangedWriteTest, SeveralChangesAtOnceReplaceTheFileOnceAndKeepOtherWritersKeys) {
    TempDir dir;
    PlistFileDefaults defaults("com.quintel.Velmo", dir.path());
    PlistFileDefaults otherProcess("com.quintel.Velmo", dir.path());
    defaults.set("gone", 1);
    otherProcess.set("theirs", "kept");
    const FileState before = stateOf(defaults.file());

    // Applied in order, so "a" ends as false. An empty optional removes "gone", and "\xff" is not
    // valid UTF-8, so "bad" is left out without stopping the others.
    const DefaultsChanges changes = {{"a", true}, {"b", 2}, {"gone", std::nullopt}, {"bad", "\xff"}, {"a", false}};
    defaults.setMany(changes);
    const FileState after = stateOf(defaults.file());
    EXPECT_NE(after.inode, before.inode);
    EXPECT_EQ(otherProcess.dictionaryRepresentation(),
              (PropertyDictionary{{"a", false}, {"b", 2}, {"theirs", "kept"}}));

    // The same changes again: nothing to store, no rewrite.
    defaults.setMany(changes);
    EXPECT_TRUE(isUntouched(after, stateOf(defaults.file())));
}

TEST(PlistFileDefaultsUnchangedWriteTest, HeldWritesAreSeenAtOnceAndStoredOnceEachWhenTheHoldEnds) {
    TempDir dir;
    const auto home = dir.path().string();
    linux_impl::PlistFileDefaultsStore store(
        Locations::fromMap({{"HOME", home}, {"XDG_CONFIG_HOME", (dir.path() / "config").string()}}));
    auto standard = store.standard();
    // Shares the suite's file with the store but not its hold, so it shows what has really reached
    // the disk.
    PlistFileDefaults otherProcess(std::string(kAppGroupSuiteName), dir.path() / "config/velmo");
    otherProcess.set("theirs", "kept");

    store.holdWrites();
    store.holdWrites();  // holds nest
    standard->setMany({{"a", true}, {"b", 2}});
    standard->set("c", "three");
    auto suite = store.suite(kAppGroupSuiteName);  // opened while held: held too
    suite->set("mine", 1);
    // Reads must answer from the held values, as the standard file does not even exist yet.
    EXPECT_EQ(standard->integer("b"), 2);
    EXPECT_EQ(suite->integer("mine"), 1);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "config/velmo/com.quintel.Velmo.plist"));
    EXPECT_FALSE(otherProcess.contains("mine"));

    store.releaseWrites();
    EXPECT_FALSE(otherProcess.contains("mine"));  // the outer hold still stands
    store.releaseWrites();
    PlistFileDefaults readBack("com.quintel.Velmo", dir.path() / "config/velmo");
    EXPECT_EQ(readBack.dictionaryRepresentation(), (PropertyDictionary{{"a", true}, {"b", 2}, {"c", "three"}}));
    // The held suite is merged into the file on release: "theirs", written before the hold, is
    // still there.
    EXPECT_EQ(otherProcess.dictionaryRepresentation(), (PropertyDictionary{{"mine", 1}, {"theirs", "kept"}}));

    // From here on each write reaches the file at once.
    const FileState before = stateOf(readBack.file());
    standard->set("d", 4);
    EXPECT_FALSE(isUntouched(before, stateOf(readBack.file())));
    store.releaseWrites();  // an unmatched release changes nothing
    EXPECT_EQ(readBack.integer("d"), 4);
}
