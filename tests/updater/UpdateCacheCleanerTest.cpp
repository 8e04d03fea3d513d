/*
 * Runs UpdateCacheCleaner on real folders below a temporary home and checks on disk what went and
 * what stayed. The first five tests work on the cache's updates folder through
 * removeOwnedPackages; the last one fills a temporary folder and calls removeLeftoverWorkFolders.
 * Names, file kinds, links and marks are varied around what the cleaner may delete, so a rule made
 * looser shows up as a lost file and one made stricter as a package left behind.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Locations.h"
#include "support/UniqueFd.h"
#include "testkit/TempDir.h"
#include "updater/UpdateCacheCleaner.h"
#include "updater/WorkFolderMark.h"

namespace fs = std::filesystem;
using velmo::UpdateCacheCleaner;
using velmo::platform::Locations;
using velmo::testkit::TempDir;
using velmo::testkit::writeFile;

namespace {

class UpdateCacheCleanerTest : public ::testing::Test {
protected:
    TempDir home;
    // `home` must stay declared before this member: members are built in order of declaration, and
    // the map reads the path of `home`.
    Locations locations = Locations::fromMap({{"HOME", home.path().string()}});
    fs::path owner() const { return locations.caches() / "com.quintel.Velmo"; }
    fs::path updates() const { return owner() / "Updates"; }
    void clean() const { UpdateCacheCleaner(locations).removeOwnedPackages(); }
};

TEST_F(UpdateCacheCleanerTest, RemovesOnlyItsOwnPackagesAndKeepsEverythingElse) {
    const std::vector<std::string> owned = {
        "Velmo-v1.2.3-direct.pkg",
        "Velmo-v01.002.0003-direct.pkg",                     // leading zeros: tested character by character
        "Velmo-v\u0661.\u0662.\u0663-direct.pkg",             // numerals of another script count
        "Velmo-v99999999999999999999.0.0-direct.pkg",        // no numeric range applies
    };
    const std::vector<std::string> kept = {
        "Velmo-v1.2-direct.pkg",       "Velmo-v1.2.3.4-direct.pkg",  "Velmo-v1..3-direct.pkg",
        "Velmo-v.1.2-direct.pkg",      "Velmo-v1.2.3-beta-direct.pkg", "Velmo-v1.2.3b-direct.pkg",
        "Velmo-v1.2.-direct.pkg",      "velmo-v1.2.3-direct.pkg",    "Velmo-V1.2.3-direct.pkg",
        "Velmo-v1.2.3-direct.PKG",     "Velmo-v1.2.3-direct.pkg.part", "Velmo-v1. 2.3-direct.pkg",
        "Velmo-v-direct.pkg",          "notes.txt",                   "Velmo-v+1.2.3-direct.pkg",
    };
    for (const auto& name : owned) writeFile(updates() / name, "package");
    for (const auto& name : kept) writeFile(updates() / name, "other");
    // Named like an owned package, but not a regular file.
    fs::create_directories(updates() / "Velmo-v2.0.0-direct.pkg");
    writeFile(home / "elsewhere.pkg", "target");
    fs::create_symlink(home / "elsewhere.pkg", updates() / "Velmo-v3.0.0-direct.pkg");
    // A FIFO shares the name but is no regular file. Opening it for reading in the usual blocking
    // way would wait for a writer, so a cleaner that opened entries before looking at their type
    // could hang here.
    ASSERT_EQ(::mkfifo((updates() / "Velmo-v4.0.0-direct.pkg").c_str(), 0600), 0);
    writeFile(updates() / ".Velmo-v1.2.3-direct.pkg", "hidden");

    clean();

    // `symlink_status` looks at the entry itself. Plain `exists` follows links and would report a
    // dangling link as gone.
    for (const auto& name : owned) EXPECT_FALSE(fs::exists(fs::symlink_status(updates() / name))) << name;
    for (const auto& name : kept) EXPECT_TRUE(fs::exists(updates() / name)) << name;
    EXPECT_TRUE(fs::is_directory(updates() / "Velmo-v2.0.0-direct.pkg"));
    EXPECT_TRUE(fs::is_symlink(updates() / "Velmo-v3.0.0-direct.pkg"));
    EXPECT_TRUE(fs::exists(home / "elsewhere.pkg"));
    EXPECT_TRUE(fs::is_fifo(updates() / "Velmo-v4.0.0-direct.pkg"));
    EXPECT_TRUE(fs::exists(updates() / ".Velmo-v1.2.3-direct.pkg"));
}

TEST_F(UpdateCacheCleanerTest, RemovesTheEmptiedFolderButNotItsParent) {
    writeFile(updates() / "Velmo-v1.2.3-direct.pkg", "package");
    writeFile(updates() / "Velmo-v1.2.4-direct.pkg", "package");
    clean();
    EXPECT_FALSE(fs::exists(updates()));
    EXPECT_TRUE(fs::is_directory(owner()));

    // An already empty folder goes as well.
    fs::create_directories(updates());
    clean();
    EXPECT_FALSE(fs::exists(updates()));
}

TEST_F(UpdateCacheCleanerTest, AHiddenEntryKeepsTheFolder) {
    writeFile(updates() / "Velmo-v1.2.3-direct.pkg", "package");
    // An empty file is enough: the folder still has an entry, so it has to stay although the
    // package beside it goes.
    writeFile(updates() / ".DS_Store", "");
    clean();
    EXPECT_FALSE(fs::exists(updates() / "Velmo-v1.2.3-direct.pkg"));
    EXPECT_TRUE(fs::exists(updates() / ".DS_Store"));
}

TEST_F(UpdateCacheCleanerTest, AMissingFolderOrALinkInItsPlaceIsLeftAlone) {
    clean();
    EXPECT_FALSE(fs::exists(owner()));

    // The folder replaced by a link: the linked folder's packages are not the cache's.
    writeFile(home / "other" / "Velmo-v1.2.3-direct.pkg", "package");
    fs::create_directories(owner());
    fs::create_directory_symlink(home / "other", updates());
    clean();
    EXPECT_TRUE(fs::exists(home / "other" / "Velmo-v1.2.3-direct.pkg"));
    EXPECT_TRUE(fs::is_symlink(updates()));
}

TEST_F(UpdateCacheCleanerTest, AGivenCacheRootTakesThePlaceOfTheUsersCaches) {
    TempDir root;
    const fs::path other = root / "com.quintel.Velmo" / "Updates";
    writeFile(other / "Velmo-v1.2.3-direct.pkg", "package");
    writeFile(updates() / "Velmo-v1.2.3-direct.pkg", "package");

    // The second argument stands in for the caches folder, and the same two subfolders are looked
    // up below it. The user's own package has to survive, so the given root replaces the usual one
    // and is not searched in addition.
    UpdateCacheCleaner(locations, root.path()).removeOwnedPackages();
    EXPECT_FALSE(fs::exists(other));
    EXPECT_TRUE(fs::exists(updates() / "Velmo-v1.2.3-direct.pkg"));
}

// The updater's work folders that a run which ended abruptly left behind: only folders that carry
// the updater's own mark go, whatever else is named like them.
TEST_F(UpdateCacheCleanerTest, OnlyWorkFoldersTheUpdaterMarkedAreRemovedAndNoLinkIsFollowed) {
    const fs::path temporary = home / "tmp";
    const Locations withTemporary =
        Locations::fromMap({{"HOME", home.path().string()}, {"TMPDIR", temporary.string()}});
    fs::create_directories(temporary);
    const velmo::support::UniqueFd temporaryFd(::open(temporary.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A work folder as the updater makes it.
    const auto makeWorkFolder = [&](const std::string& name) {
        fs::create_directory(temporary / name);
        const velmo::support::UniqueFd fd(
            ::open((temporary / name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        EXPECT_FALSE(velmo::work_folder_mark::write(fd.get()));
    };
    makeWorkFolder("Velmo-a1B2c3");
    // Content two levels deep, so the folder goes only if the removal is recursive. The link added
    // below it leads out to `precious`, which a removal that follows links would empty.
    writeFile(temporary / "Velmo-a1B2c3" / "download" / "Velmo-update.pkg", "partial");
    writeFile(home / "precious" / "keep.txt", "mine");
    fs::create_directory_symlink(home / "precious", temporary / "Velmo-a1B2c3" / "download" / "inside");
    fs::create_directory_symlink(home / "precious", temporary / "Velmo-zz9999");  // a link, not a folder
    writeFile(temporary / "Velmo-file01", "a file of that shape");
    // The user's own folders of the same shape, one holding a copy of a mark of another folder.
    const std::vector<std::string> usersFolders = {"Velmo-backup", "Velmo-a1b2c4", "Velmo-copied"};
    for (const auto& name : usersFolders) writeFile(temporary / name / "file", "kept");
    makeWorkFolder("Velmo-origin");
    // The copied mark is genuine byte for byte but was written for `Velmo-origin`, so it must not
    // count for the folder it now lies in.
    fs::copy_file(temporary / "Velmo-origin" / velmo::work_folder_mark::kFileName,
                  temporary / "Velmo-copied" / velmo::work_folder_mark::kFileName);
    fs::remove_all(temporary / "Velmo-origin");
    // A mark that is a link to a real one is no mark.
    makeWorkFolder("Velmo-real00");
    fs::create_directory(temporary / "Velmo-linked");
    fs::create_symlink(temporary / "Velmo-real00" / velmo::work_folder_mark::kFileName,
                       temporary / "Velmo-linked" / velmo::work_folder_mark::kFileName);
    const std::vector<std::string> otherNames = {"Velmo-notes", "Velmo-a1b2c", "Velmo-a1b2c3d", "velmo-a1b2c3",
                                                 "Velmo-a1-b2c", "Velmo-v1.2.3-direct.pkg"};
    for (const auto& name : otherNames) writeFile(temporary / name / "file", "kept");
    // Another user's folder of the same shape (only root can make one).
    makeWorkFolder("Velmo-Other1");
    // The folder keeps its mark, so the owner is what sets it apart. Without the right to change
    // owners it stays the test's own, and the check below is skipped.
    const bool othersFolder = ::chown((temporary / "Velmo-Other1").c_str(), 4321, 4321) == 0;

    UpdateCacheCleaner(withTemporary).removeLeftoverWorkFolders();

    EXPECT_FALSE(fs::exists(fs::symlink_status(temporary / "Velmo-a1B2c3")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(temporary / "Velmo-real00")));
    EXPECT_EQ(velmo::testkit::readText(home / "precious" / "keep.txt"), "mine");
    EXPECT_TRUE(fs::is_symlink(temporary / "Velmo-zz9999"));
    EXPECT_TRUE(fs::is_regular_file(temporary / "Velmo-file01"));
    for (const auto& name : usersFolders) EXPECT_TRUE(fs::exists(temporary / name / "file")) << name;
    for (const auto& name : otherNames) EXPECT_TRUE(fs::exists(temporary / name / "file")) << name;
    // `Velmo-real00` was removed with its mark, so this link now dangles and `exists` would be
    // false.
    EXPECT_TRUE(fs::is_symlink(temporary / "Velmo-linked" / velmo::work_folder_mark::kFileName));
    if (othersFolder) {
        EXPECT_TRUE(fs::is_directory(temporary / "Velmo-Other1"));
    }
    EXPECT_TRUE(fs::is_directory(temporary));
}

}  // namespace
