/*
 * Checks how Locations derives its folders from a map of variables, so the real environment plays
 * no part. With HOME alone the usual XDG defaults under it apply; an absolute XDG variable
 * replaces its default, and folders built on it, such as the trash, move along. The desktop can
 * also come from a file in the configuration folder.
 */
#include "platform/Locations.h"

#include "testkit/TempDir.h"

#include <gtest/gtest.h>

using velmo::platform::Locations;

TEST(Locations, MapsTheProgramsPlacesOntoTheXdgFolders) {
    auto l = Locations::fromMap({{"HOME", "/home/ana"}});
    EXPECT_EQ(l.home(), "/home/ana");
    EXPECT_EQ(l.applicationSupport(), "/home/ana/.local/share");
    EXPECT_EQ(l.caches(), "/home/ana/.cache");
    EXPECT_EQ(l.logs(), "/home/ana/.local/state");
    EXPECT_EQ(l.programLogs(), "/home/ana/.local/state/Velmo");
    EXPECT_EQ(l.preferences(), "/home/ana/.config/velmo");
    EXPECT_EQ(l.groupContainer(), "/home/ana/.config/velmo");
    EXPECT_EQ(l.trash(), "/home/ana/.local/share/Trash");
    EXPECT_EQ(l.desktop(), "/home/ana/Desktop");
    EXPECT_EQ(l.temporary(), "/tmp");
    // Without TMPDIR this stays empty, whereas temporary() falls back to /tmp, so callers can tell
    // a folder of the user's own from the shared one.
    EXPECT_EQ(l.userTemporary(), std::nullopt);
}

TEST(Locations, HonoursAbsoluteXdgVariablesAndIgnoresRelativeOnes) {
    auto l = Locations::fromMap({{"HOME", "/home/ana"},
                                 {"XDG_DATA_HOME", "/data"},
                                 {"XDG_CACHE_HOME", "relative/cache"},
                                 {"XDG_STATE_HOME", "/state"},
                                 {"XDG_CONFIG_HOME", "/config"},
                                 {"TMPDIR", "/run/user/1000/tmp"}});
    EXPECT_EQ(l.applicationSupport(), "/data");
    EXPECT_EQ(l.trash(), "/data/Trash");
    EXPECT_EQ(l.caches(), "/home/ana/.cache");
    EXPECT_EQ(l.logs(), "/state");
    EXPECT_EQ(l.preferences(), "/config/velmo");
    EXPECT_EQ(l.temporary(), "/run/user/1000/tmp");
    EXPECT_EQ(l.userTemporary(), std::filesystem::path("/run/user/1000/tmp"));
}

TEST(Locations, ReadsTheDesktopFolderFromUserDirs) {
    velmo::testkit::TempDir home;
    // The lookup has to pass over the comment and the download entry, then replace $HOME with the
    // home given in the map.
    velmo::testkit::writeFile(home / ".config/user-dirs.dirs",
                              "# generated\nXDG_DOWNLOAD_DIR=\"$HOME/Unduhan\"\nXDG_DESKTOP_DIR=\"$HOME/Meja\"\n");
    auto l = Locations::fromMap({{"HOME", home.path().string()}});
    EXPECT_EQ(l.desktop(), home / "Meja");
}
