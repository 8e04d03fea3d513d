/*
 * Removes real folder trees made in a temporary folder and checks both the returned error code and
 * what is left on disk. A false code means success. Each test keeps a file outside the tree,
 * reachable from it through a symbolic link or a mount, and reads it again afterwards to show that
 * removal did not go through.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/RemoveTree.h"
#include "support/UniqueFd.h"
#include "testkit/PrivateMount.h"
#include "testkit/TempDir.h"

namespace fs = std::filesystem;
using velmo::support::removeTree;
using velmo::support::removeTreeAt;
using velmo::support::UniqueFd;
using velmo::testkit::readText;
using velmo::testkit::TempDir;
using velmo::testkit::writeFile;

TEST(RemoveTree, RemovesEverythingInsideAndNoLinkTarget) {
    TempDir dir;
    writeFile(dir / "outside/kept.txt", "kept");
    writeFile(dir / "tree/a/b/c/file", "x");
    writeFile(dir / "tree/.hidden", "x");
    fs::create_directory_symlink(dir / "outside", dir / "tree/a/folder-link");
    fs::create_symlink(dir / "outside/kept.txt", dir / "tree/a/b/file-link");
    // A pipe is neither file nor folder, and opening one for reading would wait for a writer.
    ASSERT_EQ(::mkfifo((dir / "tree/a/pipe").c_str(), 0600), 0);

    EXPECT_FALSE(removeTree(dir / "tree/")) << "a trailing separator names the same folder";
    // symlink_status looks at the name itself, so even a dangling link left there would count as
    // existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "tree")));
    EXPECT_EQ(readText(dir / "outside/kept.txt"), "kept");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "outside"), {}), 1);
}

TEST(RemoveTree, ALinkInPlaceOfTheTreeIsRemovedAsALink) {
    TempDir dir;
    writeFile(dir / "target/kept.txt", "kept");
    fs::create_directory_symlink(dir / "target", dir / "tree");
    const UniqueFd parent(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));

    EXPECT_FALSE(removeTreeAt(parent.get(), "tree"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "tree")));
    EXPECT_EQ(readText(dir / "target/kept.txt"), "kept");
    // A name that is not there counts as removed already, so it gives no error.
    EXPECT_FALSE(removeTreeAt(parent.get(), "missing"));
    // The name must be a single entry directly inside the parent: empty, dot names and anything
    // with a slash are refused.
    for (const char* name : {"", ".", "..", "target/kept.txt"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(removeTreeAt(parent.get(), name), std::errc::invalid_argument);
    }
    EXPECT_TRUE(fs::exists(dir / "target/kept.txt"));
}

TEST(RemoveTree, LeavesWhatAnotherMountShows) {
    // Before any thread of the test starts.
    const std::string unavailable = velmo::testkit::PrivateMount::enterNamespace();
    // The text is the reason why no namespace could be entered, and is empty on success.
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
    TempDir dir;
    writeFile(dir / "elsewhere/bound.txt", "kept");
    writeFile(dir / "tree/own/file", "x");
    fs::create_directories(dir / "tree/own/bind");
    fs::create_directories(dir / "tree/tmpfs");
    {
        // A folder of the same file system bound in place, and another file system.
        velmo::testkit::PrivateMount bind(dir / "elsewhere", dir / "tree/own/bind");
        velmo::testkit::PrivateMount tmpfs(dir / "tree/tmpfs");
        writeFile(dir / "tree/tmpfs/mounted.txt", "kept");

        // The error reports what had to stay, though the rest is still removed. A bind mount from
        // the same file system has the same device number, so comparing device numbers alone would
        // not notice it.
        EXPECT_EQ(removeTree(dir / "tree"), std::errc::cross_device_link);
        EXPECT_EQ(readText(dir / "tree/own/bind/bound.txt"), "kept");
        EXPECT_EQ(readText(dir / "tree/tmpfs/mounted.txt"), "kept");
        EXPECT_FALSE(fs::exists(dir / "tree/own/file")) << "the rest of the tree goes";
    }
    // The bind mount showed this very folder, so a removal through it would be missing here too.
    EXPECT_EQ(readText(dir / "elsewhere/bound.txt"), "kept");

    // The mount point itself is refused at once.
    fs::create_directories(dir / "top");
    {
        velmo::testkit::PrivateMount tmpfs(dir / "top");
        writeFile(dir / "top/mounted.txt", "kept");
        EXPECT_EQ(removeTree(dir / "top"), std::errc::cross_device_link);
        EXPECT_EQ(readText(dir / "top/mounted.txt"), "kept");
    }
}
