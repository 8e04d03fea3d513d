// The backup file: the save and open panels, the strict reading limits, and the file as Python's json
// reads and writes it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <functional>
#include <system_error>
#include <variant>

#include "core/AppSettings.h"
#include "core/SettingsBackupService.h"
#include "platform/sim/SimDefaults.h"
#include "platform/sim/SimFilePanels.h"
#include "testkit/ProgramOutput.h"
#include "testkit/TempDir.h"

using namespace velmo;
namespace fs = std::filesystem;

namespace {

// The fixture and the service share one panels object, so an answer queued on panels is what the
// service's next panel returns. Panels is declared before service because members are initialised
// in that order and service is built from it.
struct BackupTest : ::testing::Test {
    testkit::TempDir dir;
    std::shared_ptr<platform::sim::SimFilePanels> panels = std::make_shared<platform::sim::SimFilePanels>();
    SettingsBackupService service{panels};

    // The minimal readable document: the required members only.
    static std::string minimalDocument(std::size_t paddedTo = 0) {
        // The padding is trailing spaces, which JSON allows after the value. A document can
        // therefore be brought to an exact byte count, such as 1048576, without changing what it
        // says.
        std::string text =
            R"({"schemaVersion":1,"cleaningModeAutoExitMinutes":5,"launchAtLogin":true,"runInBackground":true,)"
            R"("showMenuBarIcon":false,"hideDockIconOnWindowClose":false,"restoreFinderBackspace":true,)"
            R"("restoreFinderCutPaste":false})";
        // A size below the text's own length, such as the default 0, adds nothing; the check also
        // keeps the unsigned subtraction from wrapping round.
        if (text.size() < paddedTo) text += std::string(paddedTo - text.size(), ' ');
        return text;
    }

    // The import's outcome for the file: the document, or the backup error's case; other errors throw.
    std::variant<AppSettingsSnapshot, SettingsBackupError::Case> import(const fs::path& file) {
        // The answer has to be queued before importSnapshot runs, because the panel is asked
        // inside that call.
        panels->chooseNext({file});
        try {
            return service.importSnapshot();
        } catch (const SettingsBackupError& error) {
            return error.errorCase();
        }
    }
    // Checks for the one case invalidFile, so a cancellation or a successful read does not pass as
    // a refusal.
    static bool refusedAsInvalid(const std::variant<AppSettingsSnapshot, SettingsBackupError::Case>& outcome) {
        return std::holds_alternative<SettingsBackupError::Case>(outcome) &&
               std::get<SettingsBackupError::Case>(outcome) == SettingsBackupError::Case::invalidFile;
    }
};

// Tests for execute permission at the same fixed path that the Python test later runs, so a
// python3 elsewhere on the PATH does not count.
bool hasPython() { return ::access("/usr/bin/python3", X_OK) == 0; }

}  // namespace

TEST_F(BackupTest, ErrorTextsAreTheUsersMessages) {
    // These texts are shown to the user as they stand, so they are compared in full.
    EXPECT_STREQ(SettingsBackupError(SettingsBackupError::Case::cancelled).what(), "Aksi dibatalkan.");
    EXPECT_STREQ(SettingsBackupError(SettingsBackupError::Case::invalidFile).what(),
                 "File backup harus JSON biasa, maksimal 1 MB.");
}

TEST_F(BackupTest, ExportAsksWithTheSavePanelAndWritesTheDocumentOwnerOnly) {
    const auto target = dir / "chosen" / "backup.json";
    panels->saveNext(target);
    AppSettingsSnapshot snapshot;
    // An empty list is a set value and gets written as [], whereas an unset optional would stand
    // for no value at all.
    snapshot.finderMenuActions = std::vector<std::string>{};
    EXPECT_EQ(service.exportSnapshot(snapshot), target);

    ASSERT_EQ(panels->saveRuns().size(), 1u);
    const auto& options = panels->saveRuns().front();
    EXPECT_EQ(options.title, "Backup Pengaturan Velmo");
    EXPECT_EQ(options.nameFieldStringValue, "Velmo-settings-backup.json");
    EXPECT_EQ(options.allowedContent, platform::PanelContent::json);
    EXPECT_TRUE(options.canCreateDirectories);
    // The file holds exactly the text of encoded(), with nothing added before or after it.
    EXPECT_EQ(testkit::readText(target), snapshot.encoded());
    // Owner read and write only, whatever wider rights the folder gives.
    EXPECT_EQ(testkit::modeOf(target), 0600u);

    // A target the system refuses is the platform's error, not a cancellation.
    const auto blocked = dir / "blocked";
    // With a plain file where the folder should be, no path below it can be created, so the write
    // has to fail in the system.
    testkit::writeFile(blocked, "a file, not a folder");
    panels->saveNext(blocked / "backup.json");
    EXPECT_THROW(service.exportSnapshot(snapshot), std::system_error);
}

TEST_F(BackupTest, ExportLeavesTheChosenFolderAsItIsAndFollowsTheLinksTheUserChose) {
    AppSettingsSnapshot snapshot;
    snapshot.finderMenuActions = std::vector<std::string>{};
    const std::string document = snapshot.encoded();
    // A folder like the home folder, and one shared with a group (setgid).
    for (const unsigned mode : {0755u, 02775u}) {
        // to_string writes the mode in decimal: 0755 becomes folder-493 and 02775 becomes
        // folder-1533. The second name is used again further down.
        const auto folder = dir / ("folder-" + std::to_string(mode));
        fs::create_directories(folder);
        // Set explicitly because the rights given by create_directories depend on the umask, and
        // the later comparison needs the exact mode.
        ASSERT_EQ(::chmod(folder.c_str(), mode), 0);
        panels->saveNext(folder / "Velmo-settings-backup.json");
        EXPECT_EQ(service.exportSnapshot(snapshot), folder / "Velmo-settings-backup.json");
        // The export must not tighten a folder that already exists to match the owner-only file,
        // nor drop its setgid bit.
        EXPECT_EQ(testkit::modeOf(folder), mode) << std::oct << mode;
        EXPECT_EQ(testkit::readText(folder / "Velmo-settings-backup.json"), document);
    }

    // A folder reached through a link: the file lands in the link's target, the link stays.
    const auto shared = dir / "folder-1533";
    // This is the setgid folder from the loop, 02775 being 1533 in decimal. Changing the modes or
    // the naming above would leave this link pointing nowhere.
    fs::create_directory_symlink(shared, dir / "linked");
    panels->saveNext(dir / "linked/through.json");
    EXPECT_EQ(service.exportSnapshot(snapshot), dir / "linked/through.json");
    EXPECT_TRUE(fs::is_symlink(dir / "linked"));
    EXPECT_EQ(testkit::readText(shared / "through.json"), document);
    // Going through the link must leave the target folder's mode alone too.
    EXPECT_EQ(testkit::modeOf(shared), 02775u);

    // A chosen file that is a link is written through: the link stays and its target holds the backup,
    // also when the target is yet to be made in its existing folder.
    testkit::writeFile(dir / "real.json", "old");
    // A relative target is resolved from the link's own folder, not from the working directory, so
    // real.json here means the one beside alias.json.
    fs::create_symlink("real.json", dir / "alias.json");
    // The target does not exist yet but its folder does, which is what separates this link from
    // the dangling one further down.
    fs::create_symlink(shared / "new.json", dir / "ahead.json");
    for (const auto& [chosen, written] : {std::pair{dir / "alias.json", dir / "real.json"},
                                          std::pair{dir / "ahead.json", shared / "new.json"}}) {
        panels->saveNext(chosen);
        // The returned path is the one the user chose, not the resolved place where the bytes
        // landed.
        EXPECT_EQ(service.exportSnapshot(snapshot), chosen);
        // Replacing the chosen path by a rename would turn the link into a regular file and leave
        // its old target stale; this line and the next catch both.
        EXPECT_TRUE(fs::is_symlink(chosen)) << chosen;
        EXPECT_EQ(testkit::readText(written), document) << chosen;
    }

    // A link that leads to no file it could be: refused with a clear line, nothing made or replaced.
    fs::create_directory_symlink(shared, dir / "folder-link.json");
    // The three bad links differ in kind: one leads to a folder, one into a folder that does not
    // exist, and one to itself, so that resolving it never ends at a file.
    fs::create_symlink(dir / "missing/x.json", dir / "dangling.json");
    fs::create_symlink("loop.json", dir / "loop.json");
    for (const auto& chosen : {dir / "folder-link.json", dir / "dangling.json", dir / "loop.json"}) {
        panels->saveNext(chosen);
        try {
            service.exportSnapshot(snapshot);
            ADD_FAILURE() << chosen;
        } catch (const std::exception& error) {
            // Caught as std::exception because only the message matters here. It is the same for
            // all three links.
            EXPECT_STREQ(error.what(),
                         "Lokasi yang dipilih itu tautan yang nggak nuju ke file biasa. Pilih lokasi lain.")
                << chosen;
        }
        EXPECT_TRUE(fs::is_symlink(chosen)) << chosen;
    }
    // Refusing the dangling link must not have created the folder it names.
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST_F(BackupTest, CancelledPanelsAreCancellations) {
    // Cancelling is queued separately for the save panel and the open panel, and both have to
    // surface as the same error case.
    panels->cancelNextSave();
    try {
        service.exportSnapshot({});
        FAIL();
    } catch (const SettingsBackupError& error) {
        EXPECT_EQ(error.errorCase(), SettingsBackupError::Case::cancelled);
    }
    panels->cancelNext();
    try {
        service.importSnapshot();
        FAIL();
    } catch (const SettingsBackupError& error) {
        EXPECT_EQ(error.errorCase(), SettingsBackupError::Case::cancelled);
    }
    // Save panels are logged in saveRuns(), so the cancelled export does not count here and the
    // single entry belongs to the import.
    ASSERT_EQ(panels->runs().size(), 1u);
    const auto& options = panels->runs().front();
    EXPECT_EQ(options.title, "Restore Pengaturan Velmo");
    EXPECT_EQ(options.allowedContent, platform::PanelContent::json);
    EXPECT_FALSE(options.allowsMultipleSelection);
    EXPECT_FALSE(options.canChooseDirectories);
    EXPECT_TRUE(options.canChooseFiles);
}

TEST_F(BackupTest, ReadsOnlyARegularFileOfAtMostOneMebibyteWithAReadableDocument) {
    const auto exact = dir / "exact.json";
    // 1048576 bytes is 1024 times 1024 and still allowed; over.json below is one byte longer and
    // refused. Together they pin the limit to the byte.
    testkit::writeFile(exact, minimalDocument(1048576));
    ASSERT_EQ(fs::file_size(exact), 1048576u);
    const auto read = import(exact);
    ASSERT_TRUE(std::holds_alternative<AppSettingsSnapshot>(read));
    EXPECT_EQ(std::get<AppSettingsSnapshot>(read).cleaningModeAutoExitMinutes, 5);

    const auto valid = dir / "valid.json";
    testkit::writeFile(valid, minimalDocument());
    const auto link = dir / "link.json";
    fs::create_symlink(valid, link);
    const auto fifo = dir / "fifo.json";
    // Opening a FIFO for reading normally waits until a writer appears, and none does here, so a
    // reader that opens it plainly would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directories(dir / "folder.json");
    struct Case {
        const char* name;
        std::string contents;
    };
    // Apart from the oversized file, these fail on content: no text at all, text that is not JSON,
    // JSON that is not an object, a schemaVersion given as a string, and a document without
    // hideDockIconOnWindowClose.
    const Case files[] = {
        {"over.json", minimalDocument(1048577)},
        {"empty.json", ""},
        {"notjson.json", "schemaVersion: 1"},
        {"array.json", "[1, 2]"},
        {"wrongtype.json", R"({"schemaVersion":"1","cleaningModeAutoExitMinutes":3,"launchAtLogin":false,)"
                           R"("runInBackground":true,"showMenuBarIcon":true,"hideDockIconOnWindowClose":true,)"
                           R"("restoreFinderBackspace":false,"restoreFinderCutPaste":false})"},
        {"nohide.json", R"({"schemaVersion":1,"cleaningModeAutoExitMinutes":3,"launchAtLogin":false,)"
                        R"("runInBackground":true,"showMenuBarIcon":true,"restoreFinderBackspace":false,)"
                        R"("restoreFinderCutPaste":false})"},
    };
    for (const auto& file : files) {
        testkit::writeFile(dir / file.name, file.contents);
        EXPECT_TRUE(refusedAsInvalid(import(dir / file.name))) << file.name;
    }
    // A link to a valid backup, a folder and a FIFO (which must not block the read).
    for (const auto& place : {link, dir / "folder.json", fifo}) EXPECT_TRUE(refusedAsInvalid(import(place))) << place;

    // A file that is not there is the system's error.
    panels->chooseNext({dir / "missing.json"});
    // Called directly, without the helper, since a missing file is not a backup error and must
    // keep the system's own exception type.
    EXPECT_THROW(service.importSnapshot(), std::system_error);
}

TEST_F(BackupTest, WhatIsSwappedInAfterTheCheckIsJudgedByWhatIsOpened) {
    const auto valid = dir / "valid.json";
    testkit::writeFile(valid, minimalDocument());
    const auto file = dir / "backup.json";
    // Each function replaces the file at the given path. An ASSERT inside needs a function
    // returning void, and when it fails it leaves only that function, so the surrounding loop goes
    // on.
    const std::function<void(const fs::path&)> swaps[] = {
        [&](const fs::path& place) {  // a FIFO that would block a plain read
            fs::remove(place);
            ASSERT_EQ(::mkfifo(place.c_str(), 0600), 0);
        },
        [&](const fs::path& place) {  // a link to another readable backup
            fs::remove(place);
            // The link leads to a document that would import well, so the refusal can only come
            // from the path being a link when it is opened.
            fs::create_symlink(valid, place);
        },
        [&](const fs::path& place) { testkit::writeFile(place, minimalDocument(1048577)); },  // grown
    };
    for (const auto& swap : swaps) {
        // Clears what the previous round left. Writing to a leftover FIFO could block, and writing
        // to a leftover link would go through to valid.json.
        fs::remove(file);
        testkit::writeFile(file, minimalDocument());
        // The hook runs between the service's check of the path and its opening of the file. The
        // file passes the check in its good form, so the refusal has to rest on what was really
        // opened.
        service.beforeOpening = swap;
        EXPECT_TRUE(refusedAsInvalid(import(file)));
    }
}

TEST_F(BackupTest, AnEarlierVersionsFileIsReadWithItsDefaultsLeftOpen) {
    const auto file = dir / "old.json";
    testkit::writeFile(file, minimalDocument());
    const auto read = import(file);
    ASSERT_TRUE(std::holds_alternative<AppSettingsSnapshot>(read));
    const auto& document = std::get<AppSettingsSnapshot>(read);
    // These members are optionals, so the four checks ask whether a value is absent, not whether
    // it is false.
    EXPECT_FALSE(document.restoreFinderOpenWithReturn);
    EXPECT_FALSE(document.automaticUpdates);
    EXPECT_FALSE(document.shortcutAssignments);
    EXPECT_FALSE(document.finderMenuActions);

    // The store fills them in: automatic updates on.
    auto defaults = std::make_shared<platform::sim::SimDefaults>("test");
    AppSettings settings(defaults);
    // Switched off first, so that the true seen after apply() must come from applying the document
    // and not from the initial state.
    settings.automaticUpdates = false;
    settings.apply(document);
    EXPECT_TRUE(settings.automaticUpdates());
    EXPECT_EQ(settings.cleaningModeAutoExitMinutes(), 5);
}

TEST_F(BackupTest, ADefaultExportIsWhatPythonsJsonReadsAndAPythonFileIsImported) {
    if (!hasPython()) GTEST_SKIP() << "python3 is not installed";
    auto defaults = std::make_shared<platform::sim::SimDefaults>("test");
    AppSettings settings(defaults);
    auto snapshot = settings.snapshot();
    // Makes the exported list a known empty one, which the script below expects as [].
    snapshot.finderMenuActions = std::vector<std::string>{};
    const auto exported = dir / "Velmo-settings-backup.json";
    panels->saveNext(exported);
    service.exportSnapshot(snapshot);

    // A failed assert makes Python exit with a non-zero status, so the status check afterwards
    // covers all of them. The keys must be sorted, and playSounds must be missing as long as it
    // has no value.
    const char* check = R"(
import json, sys
text = open(sys.argv[1], encoding="utf-8").read()
doc = json.loads(text)
keys = list(doc.keys())
assert keys == sorted(keys), keys
assert "playSounds" not in doc
assert doc["schemaVersion"] == 1 and doc["cleaningModeAutoExitMinutes"] == 3
assert doc["shortcutAssignments"] == {} and doc["finderMenuActions"] == []
assert len(text.splitlines()) > len(keys), "one member per line"
print(",".join(keys))
)";
    const auto checked = testkit::runProgram({"/usr/bin/python3", "-c", check, exported.string()});
    ASSERT_EQ(checked.status, 0) << checked.output;
    // The complete list of members in a default export. A newly exported setting has to be added
    // here at its sorted place; the final newline comes from print.
    EXPECT_EQ(checked.output,
              "automaticUpdates,cleaningModeAutoExitMinutes,clipboardHistoryEnabled,finderMenuActions,"
              "hideDockIconOnWindowClose,launchAtLogin,restoreFinderBackspace,restoreFinderCutPaste,"
              "restoreFinderOpenWithReturn,restoreFineMediaControls,restoreReverseScroll,restoreSmoothScrolling,"
              "runInBackground,schemaVersion,shortcutAssignments,showMenuBarIcon\n");

    // json.dump keeps the order of insertion and writes a single line, so this file differs from
    // an export in both order and layout. It also has an unknown member and leaves out optional
    // ones such as automaticUpdates, none of which may stop the import.
    const char* write = R"(
import json, sys
doc = {"schemaVersion": 1, "cleaningModeAutoExitMinutes": 10, "launchAtLogin": False,
       "runInBackground": True, "showMenuBarIcon": True, "playSounds": True,
       "hideDockIconOnWindowClose": True, "restoreFinderBackspace": False, "restoreFinderCutPaste": True,
       "restoreSmoothScrolling": True, "shortcutAssignments": {"clearClipboard": {"keyCode": 8, "modifiers": 3}},
       "finderMenuActions": ["copyPath", "newTextFile"], "unknownMember": [1, 2, 3]}
with open(sys.argv[1], "w", encoding="utf-8") as f:
    json.dump(doc, f)
)";
    const auto written = dir / "python.json";
    ASSERT_EQ(testkit::runProgram({"/usr/bin/python3", "-c", write, written.string()}).status, 0);
    const auto read = import(written);
    ASSERT_TRUE(std::holds_alternative<AppSettingsSnapshot>(read));
    const auto& document = std::get<AppSettingsSnapshot>(read);
    EXPECT_EQ(document.cleaningModeAutoExitMinutes, 10);
    // playSounds is read when present even though a default export does not write it.
    EXPECT_EQ(document.playSounds, true);
    EXPECT_EQ(document.restoreSmoothScrolling, true);
    EXPECT_EQ(document.finderMenuActions, (std::vector<std::string>{"copyPath", "newTextFile"}));
    ASSERT_TRUE(document.shortcutAssignments);
    // Follows the nested shortcut through: keyCode 8 in the Python dictionary arrives as the
    // unsigned 8 under the same action name.
    EXPECT_EQ(document.shortcutAssignments->at("clearClipboard").keyCode, 8u);
}
