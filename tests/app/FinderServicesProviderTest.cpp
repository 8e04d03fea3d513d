/*
 * Calls the file manager's service entries through a simulated services menu and checks their
 * effects. A call hands over a list of URIs; the provider keeps the usable file paths, runs the
 * action and answers with a failure text or nothing. Effects are read from the pasteboard, the
 * shared defaults, the file manager settings and a terminal that merely records folders. The
 * delegate must have finished launching before entries can be called, which the fixture takes care
 * of.
 */
#include <gtest/gtest.h>

#include "app/FinderServicesProvider.h"
#include "app/VelmoAppDelegate.h"
#include "platform/sim/SimHost.h"
#include "support/Url.h"
#include "testkit/TempDir.h"
#include "utilities/finder_actions/FinderHiddenFilesToggling.h"
#include "utilities/finder_actions/TerminalOpening.h"

namespace velmo {
namespace {

namespace fs = std::filesystem;

// Stands in for a real terminal: it notes the folders in the order they are opened and starts
// nothing.
struct RecordingTerminal : TerminalOpening {
    void open(const fs::path& folder) override { folders.push_back(folder); }
    std::vector<fs::path> folders;
};

// Launches a delegate under a test host, with two files to act on. The space in "sub dir" makes
// the second file's URI need escaping, so the tests that use it also check that paths survive the
// round trip.
struct FinderServicesTest : ::testing::Test {
    testkit::TempDir home;
    platform::sim::SimHost sim{home.path()};
    std::shared_ptr<VelmoAppDelegate> delegate;
    std::shared_ptr<RecordingTerminal> terminal = std::make_shared<RecordingTerminal>();
    fs::path one = home / "tree/one.txt";
    fs::path two = home / "tree/sub dir/two.txt";

    void SetUp() override {
        // A test host: the runtime does not start, the services are offered all the same.
        sim.appInfo->setEnvironment("XCTestConfigurationFilePath", "/tmp/x");
        testkit::writeFile(one, "1");
        testkit::writeFile(two, "2");
        delegate = VelmoAppDelegate::make(sim.host());
        // The recording terminal is put in before launching finishes, so no service call can reach
        // a real one.
        delegate->runtime()->utilities()->replaceFinderActions(
            std::make_shared<FinderActionsService>(sim.host(), terminal));
        delegate->applicationDidFinishLaunching();
    }
    static std::string uri(const fs::path& path) { return support::fileUrlString(path, false); }
    // Requires that the entry exists and handled the call, then returns its failure text. No value
    // means success, so an unknown entry is not mistaken for one that worked.
    std::optional<std::string> call(const std::string& entry, const std::vector<std::string>& items) {
        const auto answer = sim.servicesMenu->call(entry, items, "ignored");
        EXPECT_TRUE(answer.handled) << entry;
        return answer.failure;
    }
    std::shared_ptr<platform::Defaults> appGroup() {
        return sim.defaults->suite(platform::kAppGroupSuiteName);
    }
};

TEST_F(FinderServicesTest, SixteenEntriesAreOfferedOnceLaunchingHasFinishedEvenUnderATestHost) {
    EXPECT_FALSE(delegate->runtime()->hasStarted());
    // The comparison covers the order of the entries as well as their names.
    EXPECT_EQ(sim.servicesMenu->entries(),
              (std::vector<std::string>{
                  "service_cut", "service_copyPath", "service_copyFilename", "service_copyFileURL",
                  "service_copyContents", "service_checksum", "service_copyFolderTree", "service_newTextFile",
                  "service_newMarkdownFile", "service_newWordDocument", "service_newExcelSpreadsheet",
                  "service_newPowerPointPresentation", "service_openInTerminal", "service_toggleHiddenFiles",
                  "service_toggleLock", "service_removeImageMetadata"}));
    // Asks the menu directly, because the helper would count an unhandled entry as a test failure.
    EXPECT_FALSE(sim.servicesMenu->call("service_compareFiles", {uri(one), uri(two)}).handled);
}

TEST_F(FinderServicesTest, OnlyFileUrisOfLocalAbsolutePathsCountStandardized) {
    struct Row {
        std::string item;
        std::optional<fs::path> file;
    };
    // The scheme may be in capitals and the host may be empty or localhost. Escapes are decoded
    // and dot segments resolved: in /x/./y/../z the "." vanishes and ".." takes back y, leaving
    // /x/z. A query, a fragment, an encoded zero byte or another host rules the item out.
    const std::vector<Row> rows = {
        {"file:///a/b.txt", fs::path("/a/b.txt")},
        {"file://localhost/a%20b/c", fs::path("/a b/c")},
        {"FILE:///x/./y/../z", fs::path("/x/z")},
        {"file:/short/form", fs::path("/short/form")},
        {"file://elsewhere/a", std::nullopt},
        {"https://example.com/a", std::nullopt},
        {"file:relative/path", std::nullopt},
        {"/plain/path", std::nullopt},
        {"file:///a?query", std::nullopt},
        {"file:///a#part", std::nullopt},
        {"file:///a%00b", std::nullopt},
        {"not a uri", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& row : rows) {
        const auto files = FinderServicesProvider::fileItems({row.item});
        if (row.file)
            EXPECT_EQ(files, std::vector<fs::path>{*row.file}) << row.item;
        else
            EXPECT_TRUE(files.empty()) << row.item;
    }
    // Unusable items are dropped and the others keep the order they came in: /b stays ahead of /a.
    EXPECT_EQ(FinderServicesProvider::fileItems({"file:///b", "https://x/", "file:///a"}),
              (std::vector<fs::path>{"/b", "/a"}));
}

TEST_F(FinderServicesTest, WithoutAFileUriAnEntryFailsAndChangesNothing) {
    sim.pasteboard->simulateCopyText("before");
    // The change count also reveals a write that puts the same text back, which comparing the
    // string alone would miss.
    const auto count = sim.pasteboard->changeCount();
    for (const std::string entry : {"service_copyPath", "service_cut", "service_openInTerminal"}) {
        EXPECT_EQ(call(entry, {"https://example.com/x", "text"}),
                  "Pilih file atau folder di file manager terlebih dahulu.");
        EXPECT_EQ(call(entry, {}), "Pilih file atau folder di file manager terlebih dahulu.");
    }
    EXPECT_EQ(sim.pasteboard->changeCount(), count);
    EXPECT_EQ(sim.pasteboard->string(), "before");
    EXPECT_FALSE(appGroup()->contains("finder.cutPaste.pendingChangeCount"));
    EXPECT_TRUE(terminal->folders.empty());
}

TEST_F(FinderServicesTest, CopyPathIsSilentAndLeavesTheResultLineAlone) {
    const auto settings = delegate->runtime()->settings();
    // The web address between the two files is dropped without failing the call. The paths are
    // joined by a line break, with none at the end.
    EXPECT_EQ(call("service_copyPath", {uri(one), "https://dropped", uri(two)}), std::nullopt);
    EXPECT_EQ(sim.pasteboard->string(), one.string() + "\n" + two.string());
    EXPECT_EQ(settings->operationMessage.get(), std::nullopt);
}

TEST_F(FinderServicesTest, CutPutsTheFilesOnTheClipboardAndMarksItsChangeCount) {
    EXPECT_EQ(call("service_cut", {uri(one), uri(two)}), std::nullopt);
    EXPECT_EQ(sim.pasteboard->fileURLs(), (std::vector<fs::path>{one, two}));
    EXPECT_EQ(sim.pasteboard->lastFileIntent, velmo::platform::PasteboardFileIntent::cut);
    // The stored count ties the cut to this very pasteboard content. The copy of "later" raises
    // the count, so the mark stops matching without anyone having to remove it.
    EXPECT_EQ(appGroup()->integer("finder.cutPaste.pendingChangeCount"), sim.pasteboard->changeCount());
    sim.pasteboard->simulateCopyText("later");
    EXPECT_NE(appGroup()->integer("finder.cutPaste.pendingChangeCount"), sim.pasteboard->changeCount());

    // When the pasteboard refuses the files, the entry answers with its own failure text.
    sim.pasteboard->failWrites = true;
    EXPECT_EQ(call("service_cut", {uri(one)}), "File belum bisa disiapin buat Cut.");
}

TEST_F(FinderServicesTest, OpenInTerminalOpensTheFirstFolderOnly) {
    // Two folders are passed, and the second must be ignored rather than opened in a window of its
    // own.
    EXPECT_EQ(call("service_openInTerminal", {uri(one.parent_path()), uri(two.parent_path())}), std::nullopt);
    EXPECT_EQ(terminal->folders, std::vector<fs::path>{one.parent_path()});
}

TEST_F(FinderServicesTest, ToggleHiddenFilesNeedsNoItemsAndAnswersItsFailure) {
    EXPECT_EQ(call("service_toggleHiddenFiles", {}), std::nullopt);
    EXPECT_TRUE(sim.fileManagerSettings->showsHiddenFiles());
    sim.fileManagerSettings->answerWith(platform::SettingChange::unavailable);
    // The failure comes back as the answer of the call, for the caller to present.
    EXPECT_EQ(call("service_toggleHiddenFiles", {}), "File manager lagi nggak tersedia.");
}

}  // namespace
}  // namespace velmo
