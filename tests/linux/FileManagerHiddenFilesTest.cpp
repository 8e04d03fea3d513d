// The hidden-files toggle across the file managers installed here, and Dolphin's own setting as its
// configuration files hold it (read back with GLib's key-file reader, which reads KDE's format).
#include <glib.h>
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "platform/linux/DolphinHiddenFiles.h"
#include "platform/linux/FileManagerHiddenFiles.h"
#include "platform/sim/SimProcessTable.h"
#include "support/SafeFile.h"
#include "testkit/TempDir.h"

namespace velmo {
namespace {

namespace fs = std::filesystem;
using platform::SettingChange;
using platform::linux_impl::DolphinHiddenFiles;
using platform::linux_impl::FileManagerHiddenFiles;
using platform::linux_impl::HiddenFilesSetting;

// A file manager's setting in memory: unreachable, or refusing changes, when the test says so.
struct FakeSetting : HiddenFilesSetting {
    FakeSetting(std::string name, std::optional<bool> value, bool followsAtOnce)
        : name(std::move(name)), value(value), followsAtOnce(followsAtOnce) {}
    std::string program() const override { return name; }
    bool appliesToOpenWindows() const override { return followsAtOnce; }
    std::optional<bool> shown() override { return value; }
    bool setShown(bool shown) override {
        if (refuses) return false;
        value = shown;
        return true;
    }
    std::string name;
    std::optional<bool> value;
    bool followsAtOnce;
    bool refuses = false;
};

struct FileManagerHiddenFilesTest : ::testing::Test {
    void install(const std::string& program) {
        fs::create_directories(bin);
        std::ofstream(bin / program) << "#!/bin/sh\n";
        fs::permissions(bin / program, fs::perms::owner_all);
    }
    SettingChange toggle() {
        return FileManagerHiddenFiles({thunar, nautilus, dolphin}, {bin}, processes).toggleHiddenFiles();
    }

    testkit::TempDir dir;
    fs::path bin = dir / "bin";
    // Thunar and Dolphin show a change in the windows and folders they open afterwards.
    std::shared_ptr<FakeSetting> thunar = std::make_shared<FakeSetting>("thunar", false, false);
    std::shared_ptr<FakeSetting> nautilus = std::make_shared<FakeSetting>("nautilus", true, true);
    std::shared_ptr<FakeSetting> dolphin = std::make_shared<FakeSetting>("dolphin", std::nullopt, false);
    std::shared_ptr<platform::sim::SimProcessTable> processes =
        std::make_shared<platform::sim::SimProcessTable>();
};

TEST_F(FileManagerHiddenFilesTest, OnlyInstalledFileManagersCountAndTheRunningOneDecides) {
    // Nothing installed: the settings of file managers that are not here are never touched.
    EXPECT_EQ(toggle(), SettingChange::unavailable);
    EXPECT_EQ(thunar->value, false);
    EXPECT_EQ(nautilus->value, true);

    // Dolphin alone, with no setting of its own to change.
    install("dolphin");
    EXPECT_EQ(toggle(), SettingChange::unavailable);

    // Thunar and GNOME Files disagree: the first installed decides, then both follow it.
    install("thunar");
    install("nautilus");
    EXPECT_EQ(toggle(), SettingChange::changed);
    EXPECT_EQ(thunar->value, true);
    EXPECT_EQ(nautilus->value, true);

    // The one that runs decides over the one that does not.
    nautilus->value = false;
    processes->setRunning({"nautilus"});
    EXPECT_EQ(toggle(), SettingChange::changed);
    EXPECT_EQ(thunar->value, true);
    EXPECT_EQ(nautilus->value, true);
    EXPECT_EQ(dolphin->value, std::nullopt);
}

TEST_F(FileManagerHiddenFilesTest, ASettingThatRefusesTheChangeIsNoSuccess) {
    install("thunar");
    install("nautilus");
    thunar->refuses = true;
    nautilus->value = true;  // already what Thunar would have taken
    EXPECT_EQ(toggle(), SettingChange::notWritable);
    EXPECT_EQ(thunar->value, false);
    EXPECT_EQ(nautilus->value, true);

    nautilus->value = false;  // this one does change
    EXPECT_EQ(toggle(), SettingChange::changed);
    EXPECT_EQ(nautilus->value, true);
}

// Thunar applies a change to the windows it opens afterwards: while it runs, the change is one for new
// windows, unless Thunar did not take it.
TEST_F(FileManagerHiddenFilesTest, ARunningFileManagerThatKeepsItsOpenWindowsViewSaysSo) {
    install("thunar");
    install("nautilus");
    const struct {
        const char* name;
        std::set<std::string> running;
        bool unreadableTable;
        bool thunarRefuses;
        SettingChange change;
    } rows[] = {
        {"neither runs", {}, false, false, SettingChange::changed},
        {"GNOME Files runs", {"nautilus"}, false, false, SettingChange::changed},
        {"Thunar runs", {"thunar"}, false, false, SettingChange::changedForNewWindows},
        {"both run", {"thunar", "nautilus"}, false, false, SettingChange::changedForNewWindows},
        {"Thunar runs and refuses", {"thunar"}, false, true, SettingChange::changed},
        {"no process table", {}, true, false, SettingChange::changedForNewWindows},
    };
    for (const auto& row : rows) {
        thunar->value = false;
        nautilus->value = false;
        thunar->refuses = row.thunarRefuses;
        processes->setRunning(row.running);
        processes->setUnreadable(row.unreadableTable);
        EXPECT_EQ(toggle(), row.change) << row.name;
        EXPECT_EQ(nautilus->value, true) << row.name;
        EXPECT_EQ(thunar->value, !row.thunarRefuses) << row.name;
    }
}

struct DolphinHiddenFilesTest : ::testing::Test {
    std::string readKey(const char* group, const char* key) {
        GKeyFile* file = g_key_file_new();
        std::string value = "<unreadable>";
        if (g_key_file_load_from_file(file, dolphin.viewPropertiesPath().c_str(), G_KEY_FILE_KEEP_COMMENTS,
                                      nullptr)) {
            gchar* found = g_key_file_get_value(file, group, key, nullptr);
            value = found ? found : "<missing>";
            g_free(found);
        }
        g_key_file_free(file);
        return value;
    }
    void write(const fs::path& file, const std::string& text) {
        ASSERT_FALSE(support::writeFileAtomically(file, text));
    }
    std::string read(const fs::path& file) { return support::readFile(file).value_or("<missing>"); }

    testkit::TempDir dir;
    DolphinHiddenFiles dolphin{dir / "config", dir / "data"};
};

TEST_F(DolphinHiddenFilesTest, OnlyTheCommonViewPropertiesAreASetting) {
    EXPECT_EQ(dolphin.shown(), std::nullopt);  // no dolphinrc: every folder has its own
    write(dir / "config/dolphinrc", "[General]\nGlobalViewProps=false\n");
    EXPECT_EQ(dolphin.shown(), std::nullopt);
    EXPECT_FALSE(dolphin.setShown(true));
    EXPECT_FALSE(fs::exists(dolphin.viewPropertiesPath()));

    write(dir / "config/dolphinrc",
          "[MainWindow]\nGlobalViewProps=true\n[General]\nVersion=202\nGlobalViewProps = true\n");
    EXPECT_EQ(dolphin.shown(), false);  // no common properties yet: Dolphin's default
    ASSERT_TRUE(dolphin.setShown(true));
    EXPECT_EQ(dolphin.shown(), true);
    EXPECT_EQ(readKey("Settings", "HiddenFilesShown"), "true");
}

TEST_F(DolphinHiddenFilesTest, ChangingTheSettingKeepsEveryOtherLine) {
    write(dir / "config/dolphinrc", "[General]\nGlobalViewProps=true\n");
    struct Case {
        const char* name;
        std::string before;
        std::string after;  // once hidden files are shown
    };
    const std::vector<Case> cases = {
        {"key present",
         "[Dolphin]\nTimestamp=2024,1,1\nVersion=4\n\n[Settings]\nHiddenFilesShown=false\nSortRole=name\n",
         "[Dolphin]\nTimestamp=2024,1,1\nVersion=4\n\n[Settings]\nHiddenFilesShown=true\nSortRole=name\n"},
        {"key missing", "[Settings]\nSortRole=name\n", "[Settings]\nHiddenFilesShown=true\nSortRole=name\n"},
        {"group missing", "[Dolphin]\nVersion=4",
         "[Dolphin]\nVersion=4\n\n[Settings]\nHiddenFilesShown=true\n"},
        {"another group's key", "[Other]\nHiddenFilesShown=true\n[Settings]\n",
         "[Other]\nHiddenFilesShown=true\n[Settings]\nHiddenFilesShown=true\n"},
    };
    for (const auto& [name, before, after] : cases) {
        SCOPED_TRACE(name);
        write(dolphin.viewPropertiesPath(), before);
        EXPECT_EQ(dolphin.shown(), false);
        ASSERT_TRUE(dolphin.setShown(true));
        EXPECT_EQ(read(dolphin.viewPropertiesPath()), after);
        EXPECT_EQ(readKey("Settings", "HiddenFilesShown"), "true");
    }
}

}  // namespace
}  // namespace velmo
