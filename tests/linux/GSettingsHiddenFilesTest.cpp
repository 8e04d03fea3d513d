/*
 * Changes the hidden-files setting through the program and reads it back with the gsettings tool,
 * under both of the file chooser schemas. The fixture points the two sides at one key file in a
 * temporary home, so the user's own settings take no part. A second test takes the schemas away
 * and expects no value, a refused change and no key file.
 */
#include <gtest/gtest.h>

#include "platform/linux/GSettingsHiddenFiles.h"
#include "platform/linux/PosixProcessLauncher.h"
#include "testkit/ScopedEnvironment.h"
#include "testkit/TempDir.h"

namespace velmo {
namespace {

namespace fs = std::filesystem;
using platform::linux_impl::GSettingsHiddenFiles;
using testkit::ScopedEnvironment;
using testkit::TempDir;

// Both the program and gsettings read and write one key file below a temporary home.
class GSettingsHiddenFilesTest : public ::testing::Test {
protected:
    std::string gsettingsGet(const char* schema) {
        platform::ProcessRequest request;
        request.executable = "/usr/bin/gsettings";
        request.arguments = {"get", schema, "show-hidden"};
        // With the keyfile backend GLib reads glib-2.0/settings/keyfile below XDG_CONFIG_HOME,
        // which is the path the settings member is given.
        request.environment = {{"GSETTINGS_BACKEND", "keyfile"},
                               {"HOME", dir.path().string()},
                               {"XDG_CONFIG_HOME", (dir / "config").string()},
                               {"XDG_DATA_DIRS", "/usr/share"}};
        request.timeout = std::chrono::seconds(20);
        const auto result = platform::linux_impl::PosixProcessLauncher().run(request);
        EXPECT_TRUE(result.succeeded()) << result.standardOutput;
        return result.standardOutput;
    }

    // Declared first because the initialisers below build their paths from it.
    TempDir dir;
    // GLib looks for schemas here and below XDG_DATA_HOME too, so ones installed by the user
    // running the tests are kept out.
    ScopedEnvironment schemaDir{"GSETTINGS_SCHEMA_DIR", std::nullopt};
    ScopedEnvironment dataHome{"XDG_DATA_HOME", (dir / "data").string()};
    GSettingsHiddenFiles settings{dir / "config" / "glib-2.0" / "settings" / "keyfile"};
};

TEST_F(GSettingsHiddenFilesTest, EachChangeReachesBothFileChoosers) {
    ScopedEnvironment dataDirs("XDG_DATA_DIRS", "/usr/share");
    ASSERT_EQ(gsettingsGet("org.gtk.gtk4.Settings.FileChooser"), "false\n");
    EXPECT_EQ(settings.shown(), false);
    ASSERT_TRUE(settings.setShown(true));
    EXPECT_EQ(gsettingsGet("org.gtk.gtk4.Settings.FileChooser"), "true\n");
    EXPECT_EQ(gsettingsGet("org.gtk.Settings.FileChooser"), "true\n");
    EXPECT_EQ(settings.shown(), true);
    ASSERT_TRUE(settings.setShown(false));
    EXPECT_EQ(gsettingsGet("org.gtk.gtk4.Settings.FileChooser"), "false\n");
    EXPECT_EQ(gsettingsGet("org.gtk.Settings.FileChooser"), "false\n");
}

TEST_F(GSettingsHiddenFilesTest, WithoutTheSchemaTheSettingIsUnavailable) {
    fs::create_directories(dir / "empty");
    ScopedEnvironment dataDirs("XDG_DATA_DIRS", (dir / "empty").string());
    EXPECT_EQ(settings.shown(), std::nullopt);
    EXPECT_FALSE(settings.setShown(true));
    EXPECT_FALSE(fs::exists(dir / "config" / "glib-2.0" / "settings" / "keyfile"));
}

}  // namespace
}  // namespace velmo
