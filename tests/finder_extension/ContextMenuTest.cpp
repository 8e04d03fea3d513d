/*
 * Builds Finder menus from a simulated selection, pasteboard, lock flags and switches, and
 * compares the resulting entries. A table covers which entries appear for each kind of menu;
 * further tests cover the image check, the actions behind the titles and the selection recorded
 * for a later action. The order of steps matters: the state is prepared and the selection made
 * before menu() is called, because the menu is worked out from what holds at that moment. Expected
 * menus are written as titles, with "-" for a separator.
 */
#include <algorithm>
#include <functional>

#include "ExtensionFixture.h"

using namespace velmo;
using namespace velmo::test;
using Kind = platform::FinderMenuKind;
namespace fs = std::filesystem;

namespace {

// These seven entries form one block, in this order, in the menus for a single folder, the
// background and the sidebar.
const std::vector<std::string> kFolderActions = {
    "New Text File",           "New Markdown File",           "New Word Document",
    "New Excel Spreadsheet",   "New PowerPoint Presentation", "Open in Terminal",
    "Show / Hide Hidden Files"};

// Joins title lists in the table below. The left side is taken by value, so shared lists such as
// head are not changed. A braced list cannot stand beside + by itself, which is why the rows spell
// out the vector type.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The paths below are initialised before the constructor's body runs, so the body can already
// create files at them.
struct ContextMenus : ExtensionFixture {
    ContextMenus() {
        fs::create_directories(folder);
        fs::create_directories(other);
        testkit::writeFile(text, "hello");
        testkit::writeFile(png, platform::sim::SimImageCodec::fileContents("png", 1, {4, 3}));
        // The GIF type is made known and writable so that only its three frames can keep it from
        // getting the image copy entry.
        sim.contentTypes->addType("gif", "image/gif", "application/octet-stream");
        sim.imageCodec->setWritableTypes({"png", "gif"});
        testkit::writeFile(gif, platform::sim::SimImageCodec::fileContents("gif", 3, {4, 3}));
    }

    fs::path folder = home / "Projects";
    fs::path other = home / "Other";
    fs::path text = home / "notes.txt";
    fs::path png = home / "photo.png";
    fs::path gif = home / "moving.gif";
};

}  // namespace

TEST_F(ContextMenus, EveryKindOfMenuFollowsItsRules) {
    struct Row {
        const char* name;
        std::function<void()> setUp;  // after every switch was turned on
        Kind kind;
        std::vector<fs::path> selection;
        std::vector<std::string> expected;
    };
    // The entries that open an item menu while Cut & Paste is active. With it stopped, Cut goes
    // and the other three stay.
    const std::vector<std::string> head = {"Cut", "Copy Path", "Copy Filename", "Copy File URL"};
    const auto none = [] {};
    // A row's setUp only changes what differs from everything switched on. Entries depend on the
    // whole selection: a text file alone offers its contents and checksum, but together with a
    // folder it offers neither.
    const std::vector<Row> rows = {
        {"a folder",
         none,
         Kind::contextualMenuForItems,
         {folder},
         head + std::vector<std::string>{"Copy Folder Tree", "-"} + kFolderActions +
             std::vector<std::string>{"-", "Lock Files"}},
        {"a text file",
         none,
         Kind::contextualMenuForItems,
         {text},
         head + std::vector<std::string>{"Copy File Contents", "Copy File Checksum", "-", "Lock Files"}},
        {"a one-frame image",
         none,
         Kind::contextualMenuForItems,
         {png},
         head + std::vector<std::string>{"Copy File Checksum", "-", "Duplicate Image without Metadata", "-",
                                         "Lock Files"}},
        {"a text file and a folder",
         none,
         Kind::contextualMenuForItems,
         {text, folder},
         head + std::vector<std::string>{"-", "Lock Files"}},
        {"an animated image",
         none,
         Kind::contextualMenuForItems,
         {gif},
         head + std::vector<std::string>{"Copy File Checksum", "-", "Lock Files"}},
        {"one of two items locked",
         [&] { sim.fileLocks->setFlag(text, true); },
         Kind::contextualMenuForItems,
         {text, png},
         head + std::vector<std::string>{"Copy File Checksum", "-", "Lock Files"}},
        {"both items locked",
         [&] {
             // Unlock is offered only when both items are locked; with one of the two locked, as
             // in the row before, the entry is still Lock.
             sim.fileLocks->setFlag(text, true);
             sim.fileLocks->setFlag(png, true);
         },
         Kind::contextualMenuForItems,
         {text, png},
         head + std::vector<std::string>{"Copy File Checksum", "-", "Unlock Files"}},
        {"a lock flag that cannot be read",
         [&] {
             sim.fileLocks->setFlag(text, true);
             // A flag that cannot be read counts as not locked, so the entry is Lock although the
             // other item is locked.
             sim.fileLocks->failReading(png);
         },
         Kind::contextualMenuForItems,
         {text, png},
         head + std::vector<std::string>{"Copy File Checksum", "-", "Lock Files"}},
        {"the image copy switched off",
         [&] { setSwitch(ContextAction::removeImageMetadata, false); },
         Kind::contextualMenuForItems,
         {png},
         head + std::vector<std::string>{"Copy File Checksum", "-", "Lock Files"}},
        {"Cut & Paste stopped",
         [&] { suite()->set(FinderSuiteKeys::cutPasteActive, false); },
         Kind::contextualMenuForItems,
         {text},
         {"Copy Path", "Copy Filename", "Copy File URL", "Copy File Contents", "Copy File Checksum", "-",
          "Lock Files"}},
        {"Cut & Paste stopped, files copied",
         [&] {
             suite()->set(FinderSuiteKeys::cutPasteActive, false);
             // Files are on the pasteboard, so the missing Paste entry can only be due to the
             // stopped Cut & Paste.
             sim.pasteboard->simulateCopyFiles({text});
         },
         Kind::contextualMenuForContainer,
         {},
         kFolderActions},
        {"a background with files copied, every other switch off",
         [&] {
             // Clearing the suite turns the other switches off. Paste then stands alone, with no
             // separator after it.
             suite()->removeDomain();
             suite()->set(FinderSuiteKeys::cutPasteActive, true);
             sim.pasteboard->simulateCopyFiles({text});
         },
         Kind::contextualMenuForContainer,
         {},
         {"Paste"}},
        {"a background with files copied",
         [&] { sim.pasteboard->simulateCopyFiles({text}); },
         Kind::contextualMenuForContainer,
         {},
         std::vector<std::string>{"Paste", "-"} + kFolderActions},
        {"a background with text copied, folder actions off",
         [&] {
             // Copied text gives no Paste entry, and with the folder actions off as well nothing
             // is left to list.
             for (const auto action : contextFolderActions) setSwitch(action, false);
             sim.pasteboard->simulateCopyText("not files");
         },
         Kind::contextualMenuForContainer,
         {},
         {}},
        {"only the folder tree, two folders",
         [&] {
             // The folder tree works on a single folder: two give no entry, while the same switch
             // with one folder gives it in the next row.
             suite()->removeDomain();
             setSwitch(ContextAction::copyFolderTree, true);
         },
         Kind::contextualMenuForItems,
         {folder, other},
         {}},
        {"only the folder tree, one folder",
         [&] {
             suite()->removeDomain();
             setSwitch(ContextAction::copyFolderTree, true);
         },
         Kind::contextualMenuForItems,
         {folder},
         {"Copy Folder Tree"}},
        {"the sidebar",
         [&] { sim.pasteboard->simulateCopyFiles({text}); },
         Kind::contextualMenuForSidebar,
         {},
         kFolderActions},
        {"the toolbar", none, Kind::toolbarItemMenu, {text}, {}},
        {"nothing selected", none, Kind::contextualMenuForItems, {}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Rows share one fixture, so the suite, pasteboard and lock flags are reset first.
        // Switching everything on has to come after this reset and before setUp, which would
        // otherwise have its changes overwritten.
        suite()->removeDomain();
        sim.pasteboard->clearContents();
        // A new object drops both the flags and the queued read failure of earlier rows. The setUp
        // functions reach it through the fixture, so they work on the new one.
        sim.fileLocks = std::make_shared<platform::sim::SimFileLocks>();
        switchEverythingOn();
        row.setUp();
        select(row.selection, folder);
        // Made only now, so that the extension is built with this row's lock object and not the
        // one it replaced.
        auto extension = make();
        const auto menu = extension->menu(row.kind);
        EXPECT_EQ(titles(menu), row.expected);
        if (menu) {
            // Blocks can drop out at the end of a menu, and the separator before them has to go
            // too. An absent menu has no last entry to look at.
            EXPECT_NE(menu->items().back(), ContextMenuItem::separator());
        }
    }
}

TEST_F(ContextMenus, ImagesAreJudgedByTheirHeadersWithoutDecodingAny) {
    switchEverythingOn();
    const fs::path second = home / "second.png";
    // One frame like the first picture but 4000 by 3000 in size, so a large image must qualify
    // from its header as well.
    testkit::writeFile(second, platform::sim::SimImageCodec::fileContents("png", 1, {4000, 3000}));
    auto extension = make();
    const auto imageEntries = [&](std::vector<fs::path> items) {
        select(std::move(items), folder);
        const auto listed = titles(extension->menu(Kind::contextualMenuForItems));
        // The result is how often the entry is listed: 1 when the whole selection qualifies, 0
        // when one image in it does not.
        return std::count(listed.begin(), listed.end(), "Duplicate Image without Metadata");
    };
    EXPECT_EQ(imageEntries({png, second}), 1);
    EXPECT_EQ(imageEntries({png, gif}), 0);  // the animated one
    // The counter covers both menus built above. Decoding full images each time a menu opens would
    // make it slow.
    EXPECT_EQ(sim.imageCodec->decodedImages(), 0) << "a menu build decoded images";
}

TEST_F(ContextMenus, EntriesCarryTheirActionsInTheTablesOrder) {
    switchEverythingOn();
    select({folder}, home);
    const auto menu = make()->menu(Kind::contextualMenuForItems);
    ASSERT_TRUE(menu);
    std::vector<std::string> actions;
    // A separator carries no action and is written as "-". Raw values are compared here because
    // they identify the action, which a matching title alone would not prove.
    for (const auto& item : menu->items())
        actions.push_back(item.action ? std::string(rawValue(*item.action)) : "-");
    EXPECT_EQ(actions,
              (std::vector<std::string>{"cut", "copyPath", "copyFilename", "copyFileURL", "copyFolderTree",
                                        "-", "newTextFile", "newMarkdownFile", "newWordDocument",
                                        "newExcelSpreadsheet", "newPowerPointPresentation", "openInTerminal",
                                        "toggleHiddenFiles", "-", "toggleLock"}));
}

TEST_F(ContextMenus, EachRequestRecordsWhatTheActionWillWorkOn) {
    switchEverythingOn();
    auto extension = make();
    select({text, png}, folder);
    extension->menu(Kind::contextualMenuForItems);
    // menu() stores the selection and target as a side effect, even when its result is not used,
    // so an action chosen later works on what was selected when the menu was built.
    EXPECT_EQ(extension->contextualSelection(), (std::vector<fs::path>{text, png}));
    EXPECT_EQ(extension->contextualTarget(), folder);

    // A background without a target is no menu and leaves the record alone.
    select({}, std::nullopt);
    EXPECT_EQ(extension->menu(Kind::contextualMenuForContainer), std::nullopt);
    // Still the two files of the first request, although the current selection is empty.
    EXPECT_EQ(extension->contextualSelection(), (std::vector<fs::path>{text, png}));

    select({text}, other);
    extension->menu(Kind::contextualMenuForSidebar);
    // The sidebar works on its target alone: the selected text file is not recorded, and the
    // earlier selection is cleared instead of kept.
    EXPECT_TRUE(extension->contextualSelection().empty());
    EXPECT_EQ(extension->contextualTarget(), other);

    // The switches are read afresh at every request.
    for (const auto action : contextFolderActions) setSwitch(action, false);
    // The same extension object offered a sidebar menu a moment ago; with no entry left the result
    // is nullopt, not an empty menu.
    EXPECT_EQ(extension->menu(Kind::contextualMenuForSidebar), std::nullopt);
}
