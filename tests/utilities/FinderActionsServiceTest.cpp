/*
 * Runs the file actions on a temporary folder with a simulated host. perform works on given paths
 * and returns a line for the user or throws; pickAndPerform first asks a panel for the items where
 * the action needs some, then hands the line or the exception to a callback. The service tests use
 * recorders for the terminal and the hidden files toggle, and the last tests check the real
 * classes for these two. Side effects such as reveals, locks and posted keys are read back from
 * the SimHost that the service shares.
 */
#include <gtest/gtest.h>

#include <functional>
#include <system_error>

#include "core/FinderContext.h"
#include "platform/sim/SimHost.h"
#include "testkit/TempDir.h"
#include "utilities/UtilityError.h"
#include "utilities/finder_actions/FinderActionsService.h"
#include "utilities/finder_actions/NativeFinderHiddenFilesToggler.h"
#include "utilities/finder_actions/WorkspaceTerminalOpener.h"

namespace velmo {
namespace {

namespace fs = std::filesystem;
using platform::OpenPanelOptions;
using platform::PanelContent;
using platform::sim::SimHost;
using platform::sim::SimImageCodec;
using testkit::TempDir;
using testkit::writeFile;

// Keeps the folders it is asked to open, so a test can tell which ones reached the terminal and
// how often, without starting one.
class RecordingTerminal : public TerminalOpening {
public:
    void open(const fs::path& folder) override { folders.push_back(folder); }
    std::vector<fs::path> folders;
};

// Counts each call before deciding whether to throw, so a failed toggle counts too. With failure
// set it throws that text as an unavailable error; otherwise it reports whatever reach the test
// has chosen.
class RecordingToggler : public FinderHiddenFilesToggling {
public:
    HiddenFilesReach toggle() override {
        ++toggles;
        if (failure) throw UtilityError::unavailable(*failure);
        return reach;
    }
    int toggles = 0;
    std::optional<std::string> failure;
    HiddenFilesReach reach = HiddenFilesReach::openWindows;
};

// The text of whatever the call throws; empty when it throws nothing.
std::string failureOf(const std::function<void()>& call) {
    // Catches std::exception and not just UtilityError, because file system errors pass through
    // the service as they are. An exception with an empty text would look like success here.
    try {
        call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return {};
}

// Lists the direct entries only, and sorts them because directory_iterator promises no order.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Gives each test its own folder of texts, subfolders and images, and a pasteboard that holds
// "before". Finding that word afterwards shows that an action copied nothing.
class FinderActionsServiceTest : public ::testing::Test {
protected:
    FinderActionsServiceTest() {
        // The blank documents are looked up relative to the program: bin/velmo goes with
        // share/velmo, where the loop below puts them. Each holds just its own extension as text,
        // by which a copy can later be traced to its template.
        sim.appInfo->setProgramPath(dir / "bin" / "velmo");
        for (const char* extension : {"docx", "xlsx", "pptx"})
            writeFile(dir / "share" / "velmo" / (std::string("Blank.") + extension), extension);
        writeFile(dir / "a.txt", "alpha");
        writeFile(dir / "b c.txt", "beta");
        // Also brings "folder one" into being, as the parent of the file. "folder two" is made
        // without contents, since a later test lists exactly what the actions put there.
        writeFile(dir / "folder one" / "inner.txt");
        fs::create_directory(dir / "folder two");
        writeFile(dir / "one.jpg", SimImageCodec::fileContents("jpeg", 1, {4, 3}));
        writeFile(dir / "two.png", SimImageCodec::fileContents("png", 1, {4, 3}));
        sim.pasteboard->setString("before");
    }

    std::optional<std::string> pasteboardText() const { return sim.pasteboard->string(); }

    // The order of these members matters: sim is built from dir, and the service from sim,
    // terminal and toggler. Destruction runs backwards, so the folder goes last.
    TempDir dir;
    SimHost sim{dir.path()};
    std::shared_ptr<RecordingTerminal> terminal = std::make_shared<RecordingTerminal>();
    std::shared_ptr<RecordingToggler> toggler = std::make_shared<RecordingToggler>();
    FinderActionsService service{sim.host(), terminal, toggler};
};

TEST(FinderAction, RawValuesAreTheCaseNamesInOrderAndNothingElseBuildsOne) {
    // Written out by hand, so that renaming or moving a case shows up as a failure.
    const std::vector<std::string> names = {
        "copyPath",        "copyFilename",      "copyFileURL",         "copyContents",
        "checksum",        "compareFiles",      "copyFolderTree",      "newTextFile",
        "newMarkdownFile", "newWordDocument",   "newExcelSpreadsheet", "newPowerPointPresentation",
        "openInTerminal",  "toggleHiddenFiles", "toggleLock",          "removeImageMetadata"};
    // Has to stop the test on a mismatch, as the loop below indexes both lists with one counter.
    ASSERT_EQ(allFinderActions.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(rawValue(allFinderActions[i]), names[i]);
        EXPECT_EQ(id(allFinderActions[i]), names[i]);
        // The way back from text to action has to be exact: the loop after this one shows that a
        // capital letter or a trailing blank is enough to find nothing.
        EXPECT_EQ(finderActionFromRawValue(names[i]), allFinderActions[i]);
    }
    for (const char* other : {"", "CopyPath", "copyPath ", "finderContextPaste"})
        EXPECT_FALSE(finderActionFromRawValue(other)) << other;
}

TEST_F(FinderActionsServiceTest, EachActionGivesItsLineAndWritesThePasteboardOnlyWhereItCopies) {
    const fs::path a = dir / "a.txt", bc = dir / "b c.txt", one = dir / "folder one",
                   two = dir / "folder two";
    // Only the blank in the name is written as %20 here. The path of the temporary folder goes in
    // unchanged, so the expectation holds as long as that path needs no escaping itself.
    const std::string aUrl = "file://" + a.string(), bcUrl = "file://" + (dir / "b%20c.txt").string();
    const struct {
        // The rows run in order on the same files: those that create documents fill "folder two"
        // one after the other, and the checks after the loop look at the sum of them. A new row
        // that writes there changes those lists too.
        FinderAction action;
        std::vector<fs::path> urls;
        std::string line;
        std::optional<std::string> copied;  // nothing: the pasteboard keeps "before"
    } rows[] = {
        {FinderAction::copyPath, {a, bc}, "Path udah dicopy.", a.string() + "\n" + bc.string()},
        {FinderAction::copyFilename, {bc, one}, "Nama file udah dicopy.", "b c.txt\nfolder one"},
        {FinderAction::copyFileURL,
         {a, bc, one},
         "File URL udah dicopy.",
         aUrl + "\n" + bcUrl + "\nfile://" + (dir / "folder%20one").string() + "/"},
        {FinderAction::copyContents, {a, bc}, "Isi file udah dicopy.", "alpha\nbeta"},
        {FinderAction::compareFiles,
         {a, a},
         "Semua file sama persis (byte-per-byte).",
         "Semua file sama persis (byte-per-byte)."},
        {FinderAction::copyFolderTree,
         {one, two},
         "Susunan folder udah dicopy.",
         "folder one/\n├── inner.txt"},
        {FinderAction::newTextFile, {two, one}, "File Untitled.txt udah dibuat.", std::nullopt},
        {FinderAction::newMarkdownFile, {two}, "File Untitled.md udah dibuat.", std::nullopt},
        {FinderAction::newWordDocument, {two}, "Dokumen Untitled.docx udah dibuat.", std::nullopt},
        {FinderAction::newExcelSpreadsheet, {two}, "Spreadsheet Untitled.xlsx udah dibuat.", std::nullopt},
        {FinderAction::newPowerPointPresentation,
         {two},
         "Presentasi Untitled.pptx udah dibuat.",
         std::nullopt},
        {FinderAction::openInTerminal, {one, two}, "Folder dibuka di Terminal.", std::nullopt},
        {FinderAction::toggleHiddenFiles,
         {},
         "Tampilan hidden files di file manager udah diubah.",
         std::nullopt},
        {FinderAction::toggleLock, {a}, "File dikunci.", std::nullopt},
        {FinderAction::removeImageMetadata,
         {dir / "one.jpg"},
         "Salinan gambar tanpa metadata udah dibuat.",
         std::nullopt},
    };
    for (const auto& row : rows) {
        // Put back for each row, or text copied by the row before could pass for a copy made by
        // this one.
        sim.pasteboard->setString("before");
        EXPECT_EQ(service.perform(row.action, row.urls), row.line) << rawValue(row.action);
        EXPECT_EQ(pasteboardText(), row.copied.value_or("before")) << rawValue(row.action);
    }
    // Folder actions took the first folder only.
    EXPECT_EQ(namesIn(one), std::vector<std::string>{"inner.txt"});
    // Five files and no numbered names, because the extensions differ. "folder one" was the second
    // choice for the text file and got nothing.
    EXPECT_EQ(namesIn(two), (std::vector<std::string>{"Untitled.docx", "Untitled.md", "Untitled.pptx",
                                                      "Untitled.txt", "Untitled.xlsx"}));
    // The text comes from the template, so the spreadsheet is a copy of Blank.xlsx and not an
    // empty file.
    EXPECT_EQ(testkit::readText(two / "Untitled.xlsx"), "xlsx");
    // Two folders were handed over, but only the first may open a terminal.
    EXPECT_EQ(terminal->folders, std::vector<fs::path>{one});
    EXPECT_EQ(toggler->toggles, 1);
    EXPECT_EQ(sim.fileLocks->isLocked(a), true);
    // Each new item was shown in the file manager.
    const std::vector<std::vector<fs::path>> reveals = {
        {two / "Untitled.txt"},  {two / "Untitled.md"},   {two / "Untitled.docx"},
        {two / "Untitled.xlsx"}, {two / "Untitled.pptx"}, {dir / "meta-removed-one.jpg"}};
    // The reveals follow the order of the rows. The image copy lies beside its original, with a
    // prefix to its name.
    EXPECT_EQ(sim.fileViewer->reveals(), reveals);
}

TEST_F(FinderActionsServiceTest, ChecksumsOfSeveralFilesAreSeparatedByAnEmptyLine) {
    writeFile(dir / "empty");
    EXPECT_EQ(service.perform(FinderAction::checksum, {dir / "empty", dir / "empty"}),
              "Checksum SHA-256, SHA-512, dan MD5 udah dicopy.");
    // These are the digests of zero bytes, the same for any empty file, so they don't depend on
    // the test's own hashing. Passing one file twice must give two equal blocks.
    const std::string one =
        "empty\nSHA-256: e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855\n"
        "SHA-512: "
        "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec"
        "2f63b931bd47417a81a538327af927da3e\n"
        "MD5: d41d8cd98f00b204e9800998ecf8427e";
    // Lines within a block are one newline apart and blocks two, with nothing after the last.
    EXPECT_EQ(pasteboardText(), one + "\n\n" + one);
}

TEST_F(FinderActionsServiceTest, WithoutItemsOnlyTheHiddenFilesToggleRuns) {
    for (const auto action : allFinderActions) {
        if (action == FinderAction::toggleHiddenFiles) continue;
        // The check for an empty selection comes before the work of each action, which is why the
        // terminal, the pasteboard and the file viewer are all untouched after the loop.
        EXPECT_EQ(failureOf([&] { service.perform(action, {}); }), "Pilih file atau folder terlebih dahulu.")
            << rawValue(action);
    }
    EXPECT_TRUE(terminal->folders.empty());
    EXPECT_EQ(toggler->toggles, 0);
    EXPECT_EQ(pasteboardText(), "before");
    EXPECT_TRUE(sim.fileViewer->reveals().empty());
    EXPECT_EQ(service.perform(FinderAction::toggleHiddenFiles, {}),
              "Tampilan hidden files di file manager udah diubah.");
}

// Where the file manager shows the change only in the windows it opens afterwards, the line says so,
// whichever way the action was started.
TEST_F(FinderActionsServiceTest, TheHiddenFilesLineSaysWhichWindowsShowTheChange) {
    const std::string newWindows =
        "Tampilan hidden files udah diubah buat jendela file manager yang baru dibuka; jendela yang udah "
        "kebuka tetep kayak tadi.";
    // The wording depends on the reach that the toggler returns. The default, openWindows, gives
    // the shorter line expected in the other tests.
    toggler->reach = HiddenFilesReach::newWindows;
    EXPECT_EQ(service.perform(FinderAction::toggleHiddenFiles, {}), newWindows);
    std::vector<std::string> lines;
    service.pickAndPerform(FinderAction::toggleHiddenFiles, [&](FinderActionsService::Outcome outcome) {
        // std::get throws if the outcome holds an exception, so an error can't slip through as a
        // line.
        lines.push_back(std::get<std::string>(outcome));
    });
    EXPECT_EQ(lines, std::vector<std::string>{newWindows});
    EXPECT_EQ(toggler->toggles, 2);
}

TEST_F(FinderActionsServiceTest, ComparisonNeedsTwoFilesAndStopsAtTheFirstDifference) {
    EXPECT_EQ(failureOf([&] { service.perform(FinderAction::compareFiles, {dir / "a.txt"}); }),
              "Pilih minimal dua file untuk dibandingkan.");
    EXPECT_EQ(pasteboardText(), "before");

    // The third file is missing: reading it would fail, so it is never read.
    EXPECT_EQ(service.perform(FinderAction::compareFiles, {dir / "a.txt", dir / "b c.txt", dir / "gone.txt"}),
              "File-nya nggak sama.");
    // A difference is a result and not a failure, so it replaces the pasteboard as well as being
    // returned.
    EXPECT_EQ(pasteboardText(), "File-nya nggak sama.");
    // Read it is, when the second is identical.
    EXPECT_THROW(
        service.perform(FinderAction::compareFiles, {dir / "a.txt", dir / "a.txt", dir / "gone.txt"}),
        std::filesystem::filesystem_error);
}

TEST_F(FinderActionsServiceTest, AFailurePartWayLeavesThePasteboardAsItWas) {
    // The length is given because the string would otherwise end at the leading zero byte and
    // leave the file empty.
    writeFile(dir / "blob.bin", std::string("\x00\x01", 2));
    const struct {
        // In the first two rows a good file comes first, so an action that wrote as it went would
        // already have changed the pasteboard. The service has to gather everything before it
        // writes. An empty failure text means that the wording isn't fixed, only that there must
        // be some.
        FinderAction action;
        std::vector<fs::path> urls;
        std::string failure;
    } rows[] = {
        {FinderAction::copyContents,
         {dir / "a.txt", dir / "blob.bin"},
         "File bukan dokumen teks yang didukung atau ukurannya lebih dari 10 MB."},
        {FinderAction::checksum, {dir / "a.txt", dir / "gone.txt"}, ""},
        {FinderAction::copyFolderTree, {dir / "gone"}, ""},
    };
    for (const auto& row : rows) {
        const auto failure = failureOf([&] { service.perform(row.action, row.urls); });
        EXPECT_FALSE(failure.empty()) << rawValue(row.action);
        if (!row.failure.empty()) {
            EXPECT_EQ(failure, row.failure);
        }
        EXPECT_EQ(pasteboardText(), "before") << rawValue(row.action);
    }
}

TEST_F(FinderActionsServiceTest, AMixedLockSelectionFollowsItsFirstItem) {
    const std::vector<fs::path> items = {dir / "a.txt", dir / "b c.txt", dir / "folder one"};
    // The first item is locked, the second is not, and the third has no flag set by the test. The
    // first decides the new state, unlocked, for all three; toggling each by itself would lock "b
    // c.txt".
    sim.fileLocks->setFlag(items[0], true);
    sim.fileLocks->setFlag(items[1], false);
    EXPECT_EQ(service.perform(FinderAction::toggleLock, items), "File dibuka kuncinya.");
    for (const auto& item : items) EXPECT_EQ(sim.fileLocks->isLocked(item), false) << item;
}

TEST_F(FinderActionsServiceTest, ImageCopiesAreRevealedInOrderAndKeptWhenALaterOneFails) {
    EXPECT_EQ(service.perform(FinderAction::removeImageMetadata, {dir / "two.png", dir / "one.jpg"}),
              "Salinan gambar tanpa metadata udah dibuat.");
    // One reveal holds both copies, in the order of the selection. Revealing each by itself would
    // give two lists of one.
    EXPECT_EQ(
        sim.fileViewer->reveals(),
        (std::vector<std::vector<fs::path>>{{dir / "meta-removed-two.png", dir / "meta-removed-one.jpg"}}));

    try {
        // one.jpg is finished before a.txt fails. Its copy stays on disk, but the reveal comes
        // only after the whole batch, so the count below is still 1.
        service.perform(FinderAction::removeImageMetadata, {dir / "one.jpg", dir / "a.txt"});
        // Reached only if nothing was thrown; without it a silent success would pass.
        ADD_FAILURE() << "a text file is no image";
    } catch (const UtilityError& error) {
        EXPECT_EQ(error.errorCase(), UtilityError::Case::unsupportedFile);
    }
    // The first call already made meta-removed-one.jpg, so this copy gets a number before the
    // extension instead of overwriting it.
    EXPECT_TRUE(fs::exists(dir / "meta-removed-one-2.jpg"));
    EXPECT_EQ(sim.fileViewer->reveals().size(), 1u);
}

TEST_F(FinderActionsServiceTest, PasteSendsCommandVToTheFrontFileManagerOnly) {
    // 42 is the number that the posted keys must carry further down, which shows that they go to
    // this application and not to the editor with 7.
    const platform::RunningApplication finder{std::string(FinderContext::finderBundleIdentifier), "Files",
                                              42};
    const platform::RunningApplication other{std::string("org.example.Editor"), "Editor", 7};
    const auto accessibility = std::string(FinderActionsService::accessibilityLine);
    // Each row has to fail with its text and post no key. Plain text on the pasteboard doesn't
    // count as files, and a file manager that isn't running gives the same message as one that
    // isn't in front.
    const struct {
        const char* name;
        bool files;
        bool mayPost;
        bool finderRuns;
        bool finderInFront;
        bool refuseEvents;
        std::string failure;
    } rows[] = {
        {"no files", false, true, true, true, false,
         "Belum ada file hasil Copy atau Cut yang bisa ditempel."},
        {"no permission", true, false, true, true, false, accessibility},
        {"another in front", true, true, true, false, false,
         "File manager harus tetep aktif sampai Paste beres."},
        {"not running", true, true, false, false, false,
         "File manager harus tetep aktif sampai Paste beres."},
        {"no events", true, true, true, true, true, "Perintah Paste file manager belum bisa dibuat."},
    };
    for (const auto& row : rows) {
        if (row.files)
            sim.pasteboard->simulateCopyFiles({(dir / "a.txt").string()});
        else
            sim.pasteboard->setString("text only");
        // All settings are made anew in each round, since they live in the shared sim and would
        // otherwise carry over from the row before.
        sim.eventTaps->allowPostingEvents(row.mayPost);
        sim.eventTaps->refuseKeyEvents(row.refuseEvents);
        sim.workspace->setRunningApplications(row.finderRuns ? std::vector{other, finder}
                                                             : std::vector{other});
        sim.workspace->setFrontmostApplication(row.finderInFront ? finder : other);
        EXPECT_EQ(failureOf([&] { service.pasteFinderClipboard(false); }), row.failure) << row.name;
        EXPECT_TRUE(sim.eventTaps->postedKeys().empty()) << row.name;
    }

    // The last row left files on the pasteboard, the permission granted and the file manager in
    // front, so lifting the refusal is all that paste needs to work.
    sim.eventTaps->refuseKeyEvents(false);
    service.pasteFinderClipboard(false);
    service.pasteFinderClipboard(true);
    using Key = platform::sim::SimEventTaps::PostedKey;
    // Each paste posts the same key twice, with true and then with false. Passing true to
    // pasteFinderClipboard adds 0x80000 to the flags, which turns 0x100000 into 0x180000.
    const std::vector<Key> keys = {
        {42, 9, 0x100000, true}, {42, 9, 0x100000, false}, {42, 9, 0x180000, true}, {42, 9, 0x180000, false}};
    EXPECT_EQ(sim.eventTaps->postedKeys(), keys);
}

TEST_F(FinderActionsServiceTest, ThePanelAsksForWhatEachActionWorksOn) {
    const auto options = [](const char* title, bool multiple, bool folders, PanelContent content) {
        // Files and folders exclude each other: a panel that accepts folders refuses files, so one
        // argument sets both fields.
        return OpenPanelOptions{title, multiple, folders, !folders, content};
    };
    // toggleHiddenFiles has no row because it needs no items. Only checksum, compareFiles,
    // toggleLock and removeImageMetadata let the user choose several.
    const std::pair<FinderAction, OpenPanelOptions> rows[] = {
        {FinderAction::copyPath, options("Pilih file", false, false, PanelContent::any)},
        {FinderAction::copyFilename, options("Pilih file", false, false, PanelContent::any)},
        {FinderAction::copyFileURL, options("Pilih file", false, false, PanelContent::any)},
        {FinderAction::copyContents, options("Pilih file", false, false, PanelContent::text)},
        {FinderAction::checksum, options("Pilih file", true, false, PanelContent::any)},
        {FinderAction::compareFiles, options("Pilih minimal dua file", true, false, PanelContent::any)},
        {FinderAction::copyFolderTree, options("Pilih folder", false, true, PanelContent::any)},
        {FinderAction::newTextFile, options("Pilih folder tujuan", false, true, PanelContent::any)},
        {FinderAction::newMarkdownFile, options("Pilih folder tujuan", false, true, PanelContent::any)},
        {FinderAction::newWordDocument, options("Pilih folder tujuan", false, true, PanelContent::any)},
        {FinderAction::newExcelSpreadsheet, options("Pilih folder tujuan", false, true, PanelContent::any)},
        {FinderAction::newPowerPointPresentation,
         options("Pilih folder tujuan", false, true, PanelContent::any)},
        {FinderAction::openInTerminal, options("Pilih folder", false, true, PanelContent::any)},
        {FinderAction::toggleLock, options("Pilih file", true, false, PanelContent::any)},
        {FinderAction::removeImageMetadata, options("Pilih gambar", true, false, PanelContent::image)},
    };
    int completions = 0;
    for (const auto& [action, expected] : rows) {
        // No choice was queued with chooseNext, so the simulated panel answers as if cancelled,
        // and the callback must not run.
        service.pickAndPerform(action, [&](FinderActionsService::Outcome) { ++completions; });
        // Stops the test here if no panel ran, as back on an empty list is undefined.
        ASSERT_FALSE(sim.filePanels->runs().empty());
        EXPECT_EQ(sim.filePanels->runs().back(), expected) << rawValue(action);
    }
    // Every panel was cancelled: nothing ran and nothing was reported.
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(pasteboardText(), "before");
    EXPECT_TRUE(terminal->folders.empty());
}

TEST_F(FinderActionsServiceTest, PickingCompletesWithTheLineOrTheErrorBeforeReturning) {
    std::vector<FinderActionsService::Outcome> outcomes;
    const auto record = [&](FinderActionsService::Outcome outcome) {
        outcomes.push_back(std::move(outcome));
    };

    // A queued choice serves the next panel, so it has to be set before the call that opens it.
    sim.filePanels->chooseNext({dir / "b c.txt"});
    service.pickAndPerform(FinderAction::copyPath, record);
    sim.filePanels->chooseNext({dir / "a.txt"});
    // A single file is too few to compare. That error must arrive through the callback and not
    // escape from pickAndPerform.
    service.pickAndPerform(FinderAction::compareFiles, record);
    toggler->failure = "File manager lagi nggak tersedia.";
    service.pickAndPerform(FinderAction::toggleHiddenFiles, record);

    // All three outcomes are there without running an event loop, so the callback was called
    // before each call returned. The indexing below relies on this count.
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_EQ(std::get<std::string>(outcomes[0]), "Path udah dicopy.");
    EXPECT_EQ(pasteboardText(), (dir / "b c.txt").string());
    // Rethrows the stored exception to get at its text. If the outcome held a line instead,
    // std::get would throw its own error, whose text then fails the comparison.
    const auto text = [](const FinderActionsService::Outcome& outcome) {
        return failureOf([&] { std::rethrow_exception(std::get<std::exception_ptr>(outcome)); });
    };
    EXPECT_EQ(text(outcomes[1]), "Pilih minimal dua file untuk dibandingkan.");
    EXPECT_EQ(text(outcomes[2]), "File manager lagi nggak tersedia.");
    // The toggle asks for no items.
    EXPECT_EQ(sim.filePanels->runs().size(), 2u);
}

TEST(NativeFinderHiddenFilesToggler, TellsWhyTheSettingDidNotChange) {
    using platform::SettingChange;
    // The two answers that change the setting become a reach, and the other two become exceptions
    // with different texts. A reach of nothing therefore marks the rows that throw.
    const struct {
        SettingChange answer;
        std::string failure;
        std::optional<HiddenFilesReach> reach;
    } rows[] = {
        {SettingChange::changed, "", HiddenFilesReach::openWindows},
        {SettingChange::changedForNewWindows, "", HiddenFilesReach::newWindows},
        {SettingChange::unavailable, "File manager lagi nggak tersedia.", std::nullopt},
        {SettingChange::notWritable, "Perintah file manager belum bisa dibuat.", std::nullopt},
    };
    for (const auto& row : rows) {
        // Made anew for each row, as a successful toggle would leave hidden files showing for the
        // next one.
        auto settings = std::make_shared<platform::sim::SimFileManagerSettings>();
        settings->answerWith(row.answer);
        NativeFinderHiddenFilesToggler toggler(settings);
        std::optional<HiddenFilesReach> reach;
        EXPECT_EQ(failureOf([&] { reach = toggler.toggle(); }), row.failure);
        EXPECT_EQ(reach, row.reach);
        // The setting starts as hidden, so it reads as shown exactly where the toggle succeeded; a
        // refused change must leave it alone.
        EXPECT_EQ(settings->showsHiddenFiles(), row.reach.has_value());
    }
}

// Puts a real file where the terminal should be, because the opener looks for the first path that
// exists. Starting it goes to the simulated launcher, so the script itself never runs.
class WorkspaceTerminalOpenerTest : public ::testing::Test {
protected:
    WorkspaceTerminalOpenerTest() {
        writeFile(terminal, "#!/bin/sh\n");
        fs::permissions(terminal, fs::perms::owner_all);
    }

    // The environment is passed in with HOME alone, so the result doesn't depend on the machine
    // that runs the test.
    WorkspaceTerminalOpener opener(std::vector<std::string> terminals) {
        return WorkspaceTerminalOpener(launcher, {{"HOME", dir.path().string()}}, std::move(terminals));
    }

    TempDir dir;
    // Built from dir, so it has to be declared after it.
    std::string terminal = (dir / "bin" / "terminal").string();
    std::shared_ptr<platform::sim::SimProcessLauncher> launcher =
        std::make_shared<platform::sim::SimProcessLauncher>();
};

TEST_F(WorkspaceTerminalOpenerTest, StartsTheFirstTerminalThereInTheFolderWithoutArguments) {
    using Outcome = platform::DetachedResult::Outcome;
    fs::create_directory(dir / "my folder");
    // A terminal that is still running when the wait ends counts as opened.
    launcher->setDetachedResult(terminal, {Outcome::running});
    // The first path doesn't exist and is passed over without an error; the second gets the one
    // request.
    opener({(dir / "missing").string(), terminal}).open(dir / "my folder");

    const auto requests = launcher->detachedRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].executable, terminal);
    EXPECT_TRUE(requests[0].arguments.empty());
    // The folder travels as the working folder and not as an argument, so the blank in its name
    // needs no quoting.
    EXPECT_EQ(requests[0].workingFolder, (dir / "my folder").string());
    EXPECT_EQ(requests[0].wait, WorkspaceTerminalOpener::startWait);
    EXPECT_EQ(requests[0].environment.at("HOME"), dir.path().string());
}

TEST_F(WorkspaceTerminalOpenerTest, ReportsEachWayOfNotOpening) {
    using Outcome = platform::DetachedResult::Outcome;
    // In the first two rows the terminal is there and would run, so only the folder can be the
    // cause. An exit with 0 counts as opened, while another exit code or a signal doesn't.
    const struct {
        const char* name;
        fs::path folder;
        bool terminalExists;
        platform::DetachedResult result;
        std::string failure;
    } rows[] = {
        {"folder gone", dir / "gone", true, {Outcome::running}, "Folder buat Terminal udah nggak ada."},
        {"file, not folder", terminal, true, {Outcome::running}, "Folder buat Terminal udah nggak ada."},
        {"no terminal", dir.path(), false, {Outcome::running}, "Aplikasi Terminal nggak ketemu."},
        {"exit 1", dir.path(), true, {Outcome::exited, 1}, "Foldernya belum bisa dibuka di Terminal."},
        {"killed", dir.path(), true, {Outcome::signalled, -1, 9}, "Foldernya belum bisa dibuka di Terminal."},
        {"exit 0", dir.path(), true, {Outcome::exited, 0}, ""},
    };
    for (const auto& row : rows) {
        launcher->setDetachedResult(terminal, row.result);
        EXPECT_EQ(
            failureOf([&] { opener({row.terminalExists ? terminal : terminal + "-none"}).open(row.folder); }),
            row.failure)
            << row.name;
    }

    // A start that the system refuses isn't turned into one of the texts above: the error number
    // comes out as a system_error, so the caller can still tell the cause.
    launcher->setDetachedResult(terminal, {Outcome::launchFailed, -1, 0, EACCES});
    try {
        opener({terminal}).open(dir.path());
        ADD_FAILURE() << "a failed start passes through";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::permission_denied);
    }
}

}  // namespace
}  // namespace velmo
