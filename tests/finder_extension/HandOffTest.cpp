#include <fstream>
#include <nlohmann/json.hpp>

#include "ExtensionFixture.h"
#include "finder_extension/ContextError.h"
#include "shared/FinderActionRequestQueue.h"
#include "shared/FinderNotificationNames.h"
#include "testkit/ProgramOutput.h"

using namespace velmo;
using namespace velmo::test;
using Kind = platform::FinderMenuKind;
using Queue = FinderActionRequestQueue;
namespace fs = std::filesystem;

namespace {

// Goes with a queued record; the hidden-files notification below goes with a flag in the suite
// instead.
const std::string kPerform(FinderNotificationNames::velmoPerformFinderAction);
const std::string kToggleHidden(FinderNotificationNames::velmoToggleHiddenFiles);
// The whole argument list of a background launch. Tests compare the full list of launches with one
// copy of it, so a second launch or an extra argument fails too.
const std::vector<std::string> kLaunch = {"--velmo-finder-action"};

// Switches are turned on before make() builds the extension, so a test starts with every entry
// offered. A test about other switch settings changes the suite afterwards.
struct HandOff : ExtensionFixture {
    HandOff() {
        switchEverythingOn();
        fs::create_directories(projects);
        fs::create_directories(window);
        testkit::writeFile(a, "alpha");
        testkit::writeFile(b, "# beta");
        extension = make();
    }

    // The selection has to be in place before the menu is built. Empty items with a target stand
    // for a click on a folder's background.
    void openMenu(Kind kind, std::vector<fs::path> items, std::optional<fs::path> target) {
        select(std::move(items), std::move(target));
        extension->menu(kind);
    }
    // Reads and decodes the suite again at each call, so a test sees what was really stored and
    // not a copy held by the extension.
    std::vector<FinderActionRequest> queue() { return Queue::loadRequests(*suite()); }
    std::vector<std::string> posted() const { return sim.distributedNotifications->posted(); }

    // These paths are built from the base class's home and are initialised before the constructor
    // body runs, which already creates folders and files with them.
    fs::path projects = home / "Projects";
    fs::path window = home / "Window";
    fs::path a = home / "a.txt";
    fs::path b = home / "b.md";
    std::shared_ptr<FinderSync> extension;
};

// Accepts 32 hexadecimal digits in groups of 8-4-4-4-12, which with four hyphens makes 36
// characters. Lower-case digits are refused; the version and variant digits are not looked at.
bool isUpperCaseUuid(const std::string& id) {
    if (id.size() != 36) return false;
    for (std::size_t i = 0; i < id.size(); ++i) {
        const char ch = id[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (ch != '-') return false;
        } else if (!((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F'))) {
            return false;
        }
    }
    return true;
}

}  // namespace

TEST_F(HandOff, ANewMarkdownFileOnAFolderBackground) {
    // The target is spelled with a "." and a trailing slash on purpose: the record must hold the
    // plain path of the folder, since it is compared as text.
    openMenu(Kind::contextualMenuForContainer, {}, home / "Projects" / "." / "");
    extension->perform(ContextAction::newMarkdownFile);
    const auto requests = queue();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(isUpperCaseUuid(requests[0].id)) << requests[0].id;
    EXPECT_EQ(requests[0].action, "newMarkdownFile");
    EXPECT_EQ(requests[0].folderPath, projects.string());
    EXPECT_TRUE(requests[0].paths.empty());
    EXPECT_EQ(posted(), std::vector<std::string>{kPerform});
    EXPECT_EQ(application->launches, std::vector<std::vector<std::string>>{kLaunch});
    EXPECT_TRUE(alerts->alerts.empty());
}

TEST_F(HandOff, FolderActionsChooseTheOneSelectedFolderElseTheTarget) {
    struct Row {
        const char* name;
        Kind kind;
        std::vector<fs::path> items;
        std::optional<fs::path> target;
        std::optional<fs::path> expected;  // nothing: the missing-folder alert
    };
    // The target differs from the selection in the first rows, which shows who wins: a single
    // selected folder beats the target, while a file or two folders leave the choice to the
    // target. In the last two rows neither gives a folder.
    const std::vector<Row> rows = {
        {"one selected folder", Kind::contextualMenuForItems, {projects}, window, projects},
        {"a selected file", Kind::contextualMenuForItems, {a}, window, window},
        {"two selected folders", Kind::contextualMenuForItems, {projects, window}, home, home},
        {"the sidebar", Kind::contextualMenuForSidebar, {a}, projects, projects},
        {"a file as the target", Kind::contextualMenuForItems, {a}, b, std::nullopt},
        {"no target", Kind::contextualMenuForItems, {a}, std::nullopt, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // One fixture serves all rows, so the queue and the alerts of the row before are dropped;
        // otherwise the count of one record would fail from the second row on.
        suite()->remove(Queue::queueKey);
        alerts->alerts.clear();
        openMenu(row.kind, row.items, row.target);
        extension->perform(ContextAction::openInTerminal);
        const auto requests = queue();
        if (row.expected) {
            ASSERT_EQ(requests.size(), 1u);
            EXPECT_EQ(requests[0].action, "openInTerminal");
            EXPECT_EQ(requests[0].folderPath, row.expected->string());
            EXPECT_TRUE(alerts->alerts.empty());
        } else {
            EXPECT_TRUE(requests.empty());
            EXPECT_EQ(alertTexts(), std::vector<std::string>{
                                        "Klik kanan area kosong file manager atau pilih satu folder dulu."});
        }
    }
}

TEST_F(HandOff, AFolderGoneBeforeTheClickIsNotQueued) {
    openMenu(Kind::contextualMenuForContainer, {}, window);
    // The folder is there when the menu is built and gone at the click, so the check has to happen
    // in perform and not just while building the menu.
    fs::remove(window);
    extension->perform(ContextAction::newTextFile);
    EXPECT_TRUE(queue().empty());
    EXPECT_TRUE(posted().empty());
    EXPECT_TRUE(application->launches.empty());
    EXPECT_EQ(alertTexts(),
              std::vector<std::string>{"Klik kanan area kosong file manager atau pilih satu folder dulu."});
}

TEST_F(HandOff, ARequestTheSuiteCannotHoldIsAFailureNotASilentSuccess) {
    // A property list holds no name that is not UTF-8: no record can carry this folder.
    const fs::path odd = home / "Caf\xe9";
    // The folder really exists, so it passes the missing-folder check and the failure comes from
    // storing the record. In UTF-8 the byte E9 opens a three-byte sequence, and here nothing
    // follows it.
    fs::create_directories(odd);
    openMenu(Kind::contextualMenuForContainer, {}, odd);
    extension->perform(ContextAction::newTextFile);
    // A failed store must stop the hand-off: a notification or a launch now would call the
    // application to a queue without the request. The alert also differs from the missing-folder
    // one.
    EXPECT_TRUE(queue().empty());
    EXPECT_TRUE(posted().empty());
    EXPECT_TRUE(application->launches.empty());
    EXPECT_EQ(alertTexts(),
              std::vector<std::string>{"Permintaan ini belum bisa dititipin ke Velmo. Coba lagi ya."});
}

TEST_F(HandOff, WithEveryEntryOffTheLoneEntryAsksTheApplicationForTheSwitches) {
    // Drops every switch the constructor turned on, and a switch without a value counts as off.
    suite()->removeDomain();
    const std::vector<std::string> lone = {"Belum ada aksi Velmo yang nyala: atur di Tweaks…"};
    for (const auto kind :
         {Kind::contextualMenuForItems, Kind::contextualMenuForContainer, Kind::contextualMenuForSidebar}) {
        select({a}, projects);
        EXPECT_EQ(titles(extension->menu(kind)), lone);
    }
    // The toolbar does not get the lone entry; it has no menu at all here.
    EXPECT_EQ(extension->menu(Kind::toolbarItemMenu), std::nullopt);

    extension->perform(ContextAction::showMenuSettings);
    const auto requests = queue();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].action, "showFinderMenuSettings");
    // This request concerns the application's own settings, so the record names neither a folder
    // nor items, although a file was selected.
    EXPECT_EQ(requests[0].folderPath, std::nullopt);
    EXPECT_TRUE(requests[0].paths.empty());
    EXPECT_EQ(posted(), std::vector<std::string>{kPerform});
    EXPECT_EQ(application->launches, std::vector<std::vector<std::string>>{kLaunch});
    EXPECT_TRUE(alerts->alerts.empty());

    // One switch on, and the menus are the usual ones again.
    setSwitch(ContextAction::copyPath, true);
    select({a}, projects);
    EXPECT_EQ(titles(extension->menu(Kind::contextualMenuForItems)), std::vector<std::string>{"Copy Path"});
    // Copy Path is no entry of the sidebar. Since one switch is on, the sidebar gets no menu
    // instead of the lone entry.
    EXPECT_EQ(extension->menu(Kind::contextualMenuForSidebar), std::nullopt);
}

TEST_F(HandOff, OnlyFolderActionsGoToAFolder) {
    // Caught by hand because the text of the error matters here, which EXPECT_THROW would not
    // check.
    try {
        extension->requestContainingApplication(ContextAction::copyPath, projects);
        FAIL() << "no error";
    } catch (const ContextError& error) {
        EXPECT_EQ(error.errorDescription(), "Aksi ini belum bisa diterusin ke Velmo.");
    }
    // Creating a text file does take a folder, so it is the relative path that is refused here.
    EXPECT_THROW(extension->requestContainingApplication(ContextAction::newTextFile, fs::path("Projects")),
                 ContextError);
    EXPECT_TRUE(queue().empty());
}

TEST_F(HandOff, CopiedContentsAreOneRecordWithoutAFolderAsPythonReadsIt) {
    // The files are given as b, then a, and a has a "." in its path. The record below must keep
    // that order and hold the cleaned path.
    openMenu(Kind::contextualMenuForItems, {b, home / "." / "a.txt"}, projects);
    extension->perform(ContextAction::copyContents);
    ASSERT_EQ(queue().size(), 1u);

    // The raw bytes go to a file and through Python's plistlib, so that the format is checked by a
    // reader other than the one that belongs to the writer. The -I option keeps the user's Python
    // environment out of it.
    const auto data = suite()->data(Queue::queueKey);
    ASSERT_TRUE(data);
    const fs::path file = home / "queue.plist";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(data->data()), static_cast<std::streamsize>(data->size()));
    const auto read = testkit::runProgram(
        {"/usr/bin/python3", "-I", "-c",
         "import json, plistlib, sys\n"
         "value = open(sys.argv[1], 'rb').read()\n"
         "print(json.dumps({'binary': value.startswith(b'bplist00'), 'records': plistlib.loads(value)}))",
         file.string()});
    ASSERT_EQ(read.status, 0) << read.output;
    auto json = nlohmann::json::parse(read.output);
    EXPECT_EQ(json["binary"], true);
    ASSERT_EQ(json["records"].size(), 1u);
    auto record = json["records"][0];
    EXPECT_TRUE(isUpperCaseUuid(record["id"].get<std::string>()));
    // The id differs on each run, so it is checked for its form and then removed. Comparing the
    // rest as a whole also proves that there is no folder key, not even an empty one.
    record.erase("id");
    EXPECT_EQ(record, (nlohmann::json{{"action", "copyContents"}, {"paths", {b.string(), a.string()}}}));
    EXPECT_EQ(posted(), std::vector<std::string>{kPerform});
}

TEST_F(HandOff, ContentsOfAnythingButTextFilesAreRefused) {
    // Gives .bin files a type whose parent is plain binary data, so nothing in its ancestry makes
    // it text.
    sim.contentTypes->addType("bin", "application/x-thing", "application/octet-stream");
    testkit::writeFile(home / "blob.bin", "x");
    // A text file beside a binary one, a folder, and nothing at all. The first shows that one
    // unsuitable item refuses the whole selection instead of being left out.
    for (const auto& items : std::vector<std::vector<fs::path>>{{a, home / "blob.bin"}, {projects}, {}}) {
        openMenu(Kind::contextualMenuForItems, items, projects);
        extension->perform(ContextAction::copyContents);
    }
    // The alerts are not cleared between the rounds, so three equal texts mean one refusal for
    // each selection.
    EXPECT_EQ(alertTexts(), std::vector<std::string>(
                                3, "File bukan dokumen teks yang didukung atau ukurannya lebih dari 10 MB."));
    EXPECT_TRUE(queue().empty());
    EXPECT_TRUE(posted().empty());
}

TEST_F(HandOff, TheQueueKeepsTheNewest64) {
    std::vector<FinderActionRequest> earlier;
    // Fills the queue to its limit with R0 to R63. The click adds a 65th record, which pushes out
    // R0: R1 moves to the front, R63 to index 62, and the new record takes index 63.
    for (int i = 0; i < 64; ++i) {
        earlier.push_back({"R" + std::to_string(i), "newTextFile", projects.string(), {}});
        Queue::enqueue(earlier.back(), *suite());
    }
    openMenu(Kind::contextualMenuForContainer, {}, window);
    extension->perform(ContextAction::newWordDocument);
    const auto requests = queue();
    ASSERT_EQ(requests.size(), 64u);
    EXPECT_EQ(requests.front().id, "R1");
    EXPECT_EQ(requests[62].id, "R63");
    EXPECT_EQ(requests.back().action, "newWordDocument");
    EXPECT_EQ(requests.back().folderPath, window.string());
}

TEST_F(HandOff, AnUnreadableQueueIsReplaced) {
    // Four bytes that hold no list of requests. They must not block the queue: the new request
    // replaces them and is the sole record afterwards.
    suite()->set(Queue::queueKey, platform::Data{'n', 'o', 'p', 'e'});
    openMenu(Kind::contextualMenuForContainer, {}, window);
    extension->perform(ContextAction::newExcelSpreadsheet);
    ASSERT_EQ(queue().size(), 1u);
    EXPECT_EQ(queue()[0].action, "newExcelSpreadsheet");
}

TEST_F(HandOff, ARunningApplicationIsOnlyNotified) {
    application->running = true;
    openMenu(Kind::contextualMenuForContainer, {}, window);
    extension->perform(ContextAction::newPowerPointPresentation);
    extension->perform(ContextAction::toggleHiddenFiles);
    // Both kinds of hand-off are posted in click order, and neither starts the application again.
    EXPECT_EQ(posted(), (std::vector<std::string>{kPerform, kToggleHidden}));
    EXPECT_TRUE(application->launches.empty());
}

TEST_F(HandOff, HiddenFilesSetTheFlagAndNotifyWithoutARecord) {
    openMenu(Kind::contextualMenuForItems, {projects}, home);
    extension->perform(ContextAction::toggleHiddenFiles);
    // The flag stands in for a record here, so the queue key must not even be created.
    EXPECT_EQ(suite()->boolean(FinderSuiteKeys::hiddenFilesTogglePending), true);
    EXPECT_FALSE(suite()->contains(Queue::queueKey));
    EXPECT_EQ(posted(), std::vector<std::string>{kToggleHidden});
    EXPECT_EQ(application->launches, std::vector<std::vector<std::string>>{kLaunch});
}

TEST_F(HandOff, APasteNeedsCutAndPasteRunningAndFilesAtTheClick) {
    // The files stay on the clipboard for the whole test, so the flag alone decides between
    // refusal and paste.
    sim.pasteboard->simulateCopyFiles({a});
    openMenu(Kind::contextualMenuForContainer, {}, window);
    suite()->set(FinderSuiteKeys::cutPasteActive, false);  // stopped after the menu was built
    extension->perform(ContextAction::paste);
    EXPECT_EQ(alertTexts(),
              std::vector<std::string>{"Belum ada file hasil Copy atau Cut yang bisa ditempel."});
    EXPECT_TRUE(queue().empty());

    suite()->set(FinderSuiteKeys::cutPasteActive, true);
    // The menu is not built again: the same open menu works once the flag is back, so the state is
    // read at the click.
    extension->perform(ContextAction::paste);
    const auto requests = queue();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].action, "finderContextPaste");
    EXPECT_EQ(requests[0].folderPath, window.string());
    // The record holds the destination but no files.
    EXPECT_TRUE(requests[0].paths.empty());
    // One notification for two clicks: the refused paste posted nothing.
    EXPECT_EQ(posted(), std::vector<std::string>{kPerform});
}

TEST_F(HandOff, WithoutTheSuiteRequestsStayInTheExtensionsOwnDomain) {
    sim.defaults->makeUnavailable(std::string(platform::kAppGroupSuiteName));
    // Built again because the extension from the constructor was made while the suite was still
    // available.
    extension = make();
    // The constructor's switches went to the suite, so the one needed here is set in the domain
    // the new extension falls back to.
    extension->defaults()->set(std::string(FinderSuiteKeys::menuSwitchPrefix) + "newTextFile", true);
    openMenu(Kind::contextualMenuForContainer, {}, window);
    extension->perform(ContextAction::newTextFile);
    EXPECT_EQ(Queue::loadRequests(*sim.defaults->domain("com.quintel.Velmo.FinderExtension")).size(), 1u);
    EXPECT_TRUE(queue().empty());
}
