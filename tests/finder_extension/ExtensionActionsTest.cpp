/*
 * Runs the extension's menu actions against the simulated platform and checks what they leave
 * behind. The fixture switches the actions on and writes three small files; choose then sets the
 * selection, opens the item menu and performs the action. Results are read back from the simulated
 * pasteboard, lock flags, file viewer, defaults suite and alert list, all of which the extension
 * shares with the test. Alert wordings are compared mostly word for word, so a changed message
 * must be changed here too.
 */
#include <cerrno>
#include <chrono>
#include <system_error>

#include "ExtensionFixture.h"

using namespace std::chrono_literals;
using namespace velmo;
using namespace velmo::test;
using Kind = platform::FinderMenuKind;
namespace fs = std::filesystem;

namespace {

// Digest of the three bytes "abc", which the fixture writes to a.txt; the contents and this value
// have to change together.
constexpr const char* kAbcSha256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// Members with initializers are set before the constructor body runs, so a, b and c already hold
// their paths when the files are written, although they are declared further down.
struct ExtensionActions : ExtensionFixture {
    ExtensionActions() {
        switchEverythingOn();
        testkit::writeFile(a, "abc");
        testkit::writeFile(b, "b");
        testkit::writeFile(c, "c");
        sim.pasteboard->setString("before");
    }

    // Opens the item menu on the items, then chooses the action.
    void choose(ContextAction action, std::vector<fs::path> items,
                std::optional<fs::path> target = std::nullopt) {
        select(std::move(items), std::move(target));
        // The extension is built on first use and then kept for later calls in the same test.
        // Since it gets a copy of the clock when built, a test that replaces the clock has to do
        // so before the first choose, or call make again.
        if (!extension) extension = make();
        extension->menu(Kind::contextualMenuForItems);
        extension->perform(action);
    }
    // The pasteboard still holds what was on it before the action.
    void expectPasteboardUntouched(std::int64_t changeCount) {
        // The text alone would miss a clear followed by the same text being written back; the
        // change count shows that as well.
        EXPECT_EQ(sim.pasteboard->string(), "before");
        EXPECT_EQ(sim.pasteboard->changeCount(), changeCount);
    }

    fs::path a = home / "a.txt";
    fs::path b = home / "b.txt";
    fs::path c = home / "c.txt";
    // Belongs to the derived fixture, so this reference is released before the base fixture's
    // simulated platform and temporary folder go away.
    std::shared_ptr<FinderSync> extension;
};

// The standard leaves the exact wording of what() to the library. Building the expected text
// through the same exception type keeps the comparison exact without fixing that wording here.
std::string errorText(const char* what, const fs::path& item, int error) {
    return fs::filesystem_error(what, item, std::error_code(error, std::generic_category())).what();
}

}  // namespace

TEST_F(ExtensionActions, CopiedTextIsTheItemsAsGivenOneLineEach) {
    const fs::path spaced = home / "my notes.txt";
    const fs::path folder = home / "Projects";
    testkit::writeFile(spaced);
    fs::create_directory(folder);
    struct Row {
        ContextAction action;
        std::vector<fs::path> items;
        std::string expected;
    };
    const std::string h = home.string();
    // Paths are copied as given: "x/.." stays in the text although no folder x exists. A trailing
    // slash leaves an empty last component, yet the filename copied is still "Projects". In the
    // URL rows the folder gains a final slash that its path does not have, so it has to exist on
    // disk to be told from a file. The space after \xe9 also ends that hex escape.
    const std::vector<Row> rows = {
        {ContextAction::copyPath, {a, b}, h + "/a.txt\n" + h + "/b.txt"},
        {ContextAction::copyPath, {home / "x" / ".." / "a.txt"}, h + "/x/../a.txt"},
        // A name that is not UTF-8 cannot be text: its URL keeps the bytes.
        {ContextAction::copyPath, {a, home / "caf\xe9 1.txt"}, h + "/a.txt\nfile://" + h + "/caf%E9%201.txt"},
        {ContextAction::copyFilename, {a, folder / ""}, "a.txt\nProjects"},
        {ContextAction::copyFileURL, {spaced}, "file://" + h + "/my%20notes.txt"},
        {ContextAction::copyFileURL, {a, folder}, "file://" + h + "/a.txt\nfile://" + h + "/Projects/"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.expected);
        choose(row.action, row.items);
        EXPECT_EQ(sim.pasteboard->string(), row.expected);
    }
    EXPECT_TRUE(alerts->alerts.empty());
}

TEST_F(ExtensionActions, ChecksumsOfEveryFileOrNothing) {
    // Each file gives a block of name, SHA-256, SHA-512 and MD5, with one blank line between
    // blocks and no newline after the last.
    choose(ContextAction::checksum, {a, b});
    const auto text = sim.pasteboard->string().value_or("");
    EXPECT_TRUE(text.starts_with(std::string("a.txt\nSHA-256: ") + kAbcSha256 + "\nSHA-512: ")) << text;
    EXPECT_NE(text.find("\nMD5: 900150983cd24fb0d6963f7d28e17f72\n\nb.txt\nSHA-256: "), std::string::npos)
        << text;
    EXPECT_FALSE(text.ends_with("\n"));

    // The second cannot be read: the alert names its error, and the third is never opened (the clock is
    // read no more often than for the first file alone).
    int readings = 0;
    // The time stands still, so no deadline can pass; the lambda only counts how often it is
    // asked.
    clock = [&readings] {
        ++readings;
        return std::chrono::steady_clock::time_point{};
    };
    // The extension used above still holds the real clock, so a new one is made to pick up the
    // counting clock.
    extension = make();
    choose(ContextAction::checksum, {a});
    const int forOneFile = readings;
    // The successful run has just put checksums on the pasteboard. The text is restored first and
    // the count taken afterwards, because setting the text is itself a change.
    sim.pasteboard->setString("before");
    const auto before = sim.pasteboard->changeCount();
    const fs::path gone = home / "gone.txt";
    choose(ContextAction::checksum, {a, gone, c});
    EXPECT_EQ(alertTexts(), std::vector<std::string>{errorText("open", gone, ENOENT)});
    expectPasteboardUntouched(before);
    // The counter is never reset: with n readings for a.txt alone, the second run adds n for a.txt
    // again and none for the missing file, giving 2n. Opening c.txt would push it higher.
    EXPECT_EQ(readings, 2 * forOneFile);
}

TEST_F(ExtensionActions, AChecksumPastTwoMinutesStops) {
    auto now = std::chrono::steady_clock::time_point{};
    // Each reading moves the time on by a minute, so the third is already two minutes after the
    // first and the limit is reached without waiting.
    clock = [&now] { return now += 1min; };
    extension = make();
    // Replaces the three bytes of "abc" with 3 MiB (3 << 20 = 3,145,728 bytes), giving the
    // checksum far more to work through before it can finish.
    testkit::writeFile(a, std::string(3 << 20, 'x'));
    const auto before = sim.pasteboard->changeCount();
    choose(ContextAction::checksum, {a});
    EXPECT_EQ(alertTexts(),
              std::vector<std::string>{"Proses dihentiin setelah 2 menit biar file manager nggak macet."});
    expectPasteboardUntouched(before);
}

TEST_F(ExtensionActions, TheFolderTreeOfTheFirstItem) {
    const fs::path folder = home / "Projects";
    testkit::writeFile(folder / "readme.md");
    // Two items are selected, but the text has to end with the folder's only file, so nothing
    // about a.txt may follow it.
    choose(ContextAction::copyFolderTree, {folder, a});
    const auto tree = sim.pasteboard->string().value_or("");
    // Only the start and the end are compared, which leaves the characters that draw the branches
    // free to change.
    EXPECT_TRUE(tree.starts_with("Projects/\n") && tree.ends_with(" readme.md")) << tree;

    sim.pasteboard->setString("before");
    const auto before = sim.pasteboard->changeCount();
    // A missing folder and an empty selection fail with different messages, and neither may touch
    // the pasteboard.
    choose(ContextAction::copyFolderTree, {home / "gone"});
    choose(ContextAction::copyFolderTree, {});
    EXPECT_EQ(alertTexts(), (std::vector<std::string>{"Susunan foldernya belum bisa dibaca.",
                                                      "Pilih file atau folder terlebih dahulu."}));
    expectPasteboardUntouched(before);
}

// A mixed selection is locked as a whole rather than flipped item by item: {true, false} ends as
// {true, true}, and only {true, true} ends as {false, false}. An item whose flag is nullopt counts
// as not locked.
TEST_F(ExtensionActions, LockingLocksUnlessEveryItemIsLocked) {
    struct Row {
        const char* name;
        std::optional<bool> a, b;
        bool expected;
    };
    for (const auto& row : std::vector<Row>{{"none locked", std::nullopt, false, true},
                                            {"one locked", true, false, true},
                                            {"both locked", true, true, false}}) {
        SCOPED_TRACE(row.name);
        // The flags are set again for each row because the toggle before has changed them.
        sim.fileLocks->setFlag(a, row.a);
        sim.fileLocks->setFlag(b, row.b);
        choose(ContextAction::toggleLock, {a, b});
        EXPECT_EQ(sim.fileLocks->isLocked(a), row.expected);
        EXPECT_EQ(sim.fileLocks->isLocked(b), row.expected);
    }
    EXPECT_TRUE(alerts->alerts.empty());
}

TEST_F(ExtensionActions, ALockFailingOnTheThirdItemRestoresTheFirstTwo) {
    sim.fileLocks->failSetting(c);
    std::string expected;
    // Asks the simulated locks for their own error first, so the alert can be compared with the
    // exact text. This failed attempt is not recorded, as the list of sets at the end shows.
    try {
        sim.fileLocks->setLocked(c, true);
    } catch (const fs::filesystem_error& error) {
        expected = error.what();
    }
    // Stops here if nothing was thrown; otherwise the comparison below would be made against an
    // empty text.
    ASSERT_FALSE(expected.empty());

    choose(ContextAction::toggleLock, {a, b, c});
    EXPECT_EQ(alertTexts(), std::vector<std::string>{expected});
    EXPECT_EQ(sim.fileLocks->isLocked(a), false);
    EXPECT_EQ(sim.fileLocks->isLocked(b), false);
    using Set = std::pair<fs::path, bool>;
    // The undo runs backwards: a and b are locked, c fails, then b is unlocked before a. The
    // failed set of c leaves no entry.
    EXPECT_EQ(sim.fileLocks->sets(), (std::vector<Set>{{a, true}, {b, true}, {b, false}, {a, false}}));
}

// The flag of a.txt can be read and that of b.txt cannot, yet nothing is set: all flags have to be
// read before the first one is changed.
TEST_F(ExtensionActions, ALockFlagThatCannotBeReadChangesNothing) {
    sim.fileLocks->failReading(b);
    choose(ContextAction::toggleLock, {a, b});
    choose(ContextAction::toggleLock, {});
    // Has to be an ASSERT, since the next lines index both alerts and would run past the end of a
    // shorter list.
    ASSERT_EQ(alerts->alerts.size(), 2u);
    EXPECT_NE(alerts->alerts[0].informativeText.find("read lock"), std::string::npos);
    EXPECT_EQ(alerts->alerts[1].informativeText, "Pilih file atau folder terlebih dahulu.");
    EXPECT_TRUE(sim.fileLocks->sets().empty());
}

TEST_F(ExtensionActions, ACutLeavesTheFilesAndTheNewestChangeCount) {
    choose(ContextAction::cut, {a, b});
    EXPECT_EQ(sim.pasteboard->fileURLs(), (std::vector<fs::path>{a, b}));
    const auto first = sim.pasteboard->changeCount();
    // The stored number is the change count after the files were written, so it has to be read
    // once the write is done. Any later change to the pasteboard makes the two differ.
    EXPECT_EQ(suite()->integer(FinderSuiteKeys::cutPastePendingChangeCount), first);

    choose(ContextAction::cut, {c});
    EXPECT_GT(sim.pasteboard->changeCount(), first);
    EXPECT_EQ(suite()->integer(FinderSuiteKeys::cutPastePendingChangeCount), sim.pasteboard->changeCount());
    EXPECT_TRUE(alerts->alerts.empty());
}

TEST_F(ExtensionActions, ACutIsMarkedAsOneAndKeepsACountOnlyWhereOtherProgramsShareIt) {
    choose(ContextAction::cut, {a});
    EXPECT_EQ(sim.pasteboard->lastFileIntent, platform::PasteboardFileIntent::cut);

    // Where each program counts for itself, the count would match the application's by chance only;
    // an older cut's count goes too.
    sim.pasteboard->sessionWideCount = false;
    choose(ContextAction::cut, {b});
    EXPECT_EQ(sim.pasteboard->fileURLs(), std::vector<fs::path>{b});
    EXPECT_EQ(sim.pasteboard->lastFileIntent, platform::PasteboardFileIntent::cut);
    EXPECT_FALSE(suite()->contains(FinderSuiteKeys::cutPastePendingChangeCount));
    EXPECT_TRUE(alerts->alerts.empty());
}

TEST_F(ExtensionActions, ACutThePasteboardRefusesLeavesNoPendingCount) {
    sim.pasteboard->failWrites = true;
    const int clears = sim.pasteboard->clearCount();
    choose(ContextAction::cut, {a});
    choose(ContextAction::cut, {});
    EXPECT_EQ(alertTexts(), (std::vector<std::string>{"File belum bisa disiapin buat dipindah.",
                                                      "Pilih file atau folder terlebih dahulu."}));
    // One clear for two attempts: the refused write had already cleared the pasteboard, while the
    // empty selection is turned away before reaching it.
    EXPECT_EQ(sim.pasteboard->clearCount(), clears + 1);
    EXPECT_FALSE(suite()->contains(FinderSuiteKeys::cutPastePendingChangeCount));
}

TEST_F(ExtensionActions, AnImageCopyTakesTheNextNumberAndIsRevealed) {
    const fs::path photo = home / "photo.png";
    testkit::writeFile(photo, platform::sim::SimImageCodec::fileContents("png", 1, {4, 3}));
    // Takes the plain name, so the new copy has to become "-2" and leave the earlier one alone.
    testkit::writeFile(home / "meta-removed-photo.png", "an earlier copy");
    choose(ContextAction::removeImageMetadata, {photo});
    const fs::path copy = home / "meta-removed-photo-2.png";
    EXPECT_TRUE(fs::exists(copy));
    EXPECT_EQ(sim.fileViewer->reveals(), std::vector<std::vector<fs::path>>{{copy}});
    EXPECT_TRUE(alerts->alerts.empty());
}

// Unlike locking, a failure here undoes nothing: the copy of the photo stays on disk. Revealing
// waits until all items have succeeded, so the finished copy is not shown.
TEST_F(ExtensionActions, AnImageCopyFailingOnTheSecondItemKeepsTheFirstUnrevealed) {
    const fs::path photo = home / "photo.png";
    testkit::writeFile(photo, platform::sim::SimImageCodec::fileContents("png", 1, {4, 3}));
    choose(ContextAction::removeImageMetadata, {photo, a, c});
    EXPECT_EQ(alertTexts(), std::vector<std::string>{"Format gambar ini belum bisa dibersihin metadatanya."});
    EXPECT_TRUE(fs::exists(home / "meta-removed-photo.png"));
    EXPECT_FALSE(fs::exists(home / "meta-removed-c.txt"));
    EXPECT_TRUE(sim.fileViewer->reveals().empty());

    // The photo is still readable but its copy can no longer be encoded, which has a message of
    // its own. The earlier alert is still in the list, hence back().
    sim.imageCodec->failEncoding(true);
    choose(ContextAction::removeImageMetadata, {photo});
    EXPECT_EQ(alerts->alerts.back().informativeText, "Salinan gambar tanpa metadata belum bisa dibuat.");
}
