/*
 * Checks a class that deletes files, empty folders and whole trees, but only below a given root,
 * reached without following links, and, for files and trees, only if the item still matches an
 * identity recorded earlier. The tests build a tree in a temporary folder, record identities with
 * lstat, often change the tree as another program might, then ask for the deletion and look at
 * both the outcome and the disk. A walker keeps folders open and watched from one call to the
 * next, so several tests first let it delete other files and make the change after that. A refused
 * item must still be there afterwards, while a failed tree may already be partly gone.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "cleanup/SafeDeletionWalker.h"
#include "testkit/PrivateMount.h"
#include "testkit/TempDir.h"

using namespace velmo::cleanup;
using Outcome = SafeDeletionWalker::Outcome;
namespace fs = std::filesystem;
namespace testkit = velmo::testkit;

namespace {

// lstat describes a link itself rather than its target. The nanoseconds are part of the identity,
// so a rewrite that keeps the inode still shows. A missing path fails the test but does not stop
// it; the identity is then all zeros.
SafeDeletionWalker::FileIdentity identityOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), st.st_mtim.tv_sec,
            st.st_mtim.tv_nsec};
}

// Trees are recorded by device, inode and owner, without a time: a folder's modification time
// changes whenever an entry is added to it or removed from it.
SafeDeletionWalker::ItemIdentity itemIdentityOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
            static_cast<std::uint32_t>(st.st_uid)};
}

// The file's modification time moved by a nanosecond within its second.
void touchWithinTheSecond(const fs::path& file) {
    struct stat st {};
    ASSERT_EQ(::lstat(file.c_str(), &st), 0);
    // Steps back by one, say from 500 to 499, and goes from 0 to 1 rather than below zero, so the
    // seconds stay the same and only a comparison of nanoseconds can notice.
    const long nanoseconds = st.st_mtim.tv_nsec == 0 ? 1 : st.st_mtim.tv_nsec - 1;
    const std::chrono::system_clock::time_point when(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(nanoseconds)));
    testkit::setModified(file, when);
}

}  // namespace

TEST(SafeDeletionWalker, RemovesOnlyTheRecordedFileStrictlyBelowItsRoot) {
    // A case that gives just a name and a file asks for that very file, unchanged, and expects a
    // refusal.
    struct Case {
        const char* name;
        const char* file;                                       // below the root
        std::function<void(const fs::path& root)> change = {};  // between recording and removal
        const char* asked = nullptr;                            // the path handed over, when not the file's
        Outcome expected = Outcome::refused;
    };
    // A second hard link leaves device, inode and modification time as they were, so that refusal
    // cannot come from comparing identities. The protected names count both for a folder on the
    // way (.git) and for the last component itself (a/.ssh).
    const Case cases[] = {
        {"unchanged", "a/b/file", {}, nullptr, Outcome::removed},
        {"written with dot components", "a/file", {}, "a/./../a/file", Outcome::removed},
        {"replaced by a new file", "a/file",
         [](const fs::path& root) {
             // The new file is made while the old one still exists, so the two cannot share an
             // inode number. Deleting first might let the number be used again.
             testkit::writeFile(root / "a/new", "new");
             fs::rename(root / "a/new", root / "a/file");
         }},
        {"modified in another second", "a/file",
         [](const fs::path& root) {
             // Inode and content stay the same here; the time alone gives the change away.
             testkit::setModified(root / "a/file",
                                  std::chrono::system_clock::time_point(std::chrono::seconds(1000)));
         }},
        {"modified within the same second", "a/file",
         [](const fs::path& root) { touchWithinTheSecond(root / "a/file"); }},
        {"given a second name", "a/file",
         [](const fs::path& root) { fs::create_hard_link(root / "a/file", root / "a/twin"); }},
        {"inside a protected folder", ".git/objects/file"},
        {"named like a protected folder", "a/.ssh"},
        {"its folder", "a/file", {}, "a/."},
        {"the root itself", "file", {}, "."},
        {"outside the root", "file", {}, "../elsewhere/file"},
        {"a sibling root whose name continues the root's", "file", {}, "../rootOld/file"},
    };
    // A walker that has just removed other files of root/a (and so watches its chain and holds the
    // folder) judges alike.
    for (const auto& c : cases)
        for (const bool warm : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (warm ? ", after other files of its folder" : ""));
            testkit::TempDir dir;
            const fs::path root = dir / "root";
            testkit::writeFile(root / c.file, "data");
            testkit::writeFile(dir / "elsewhere/file", "data");
            // The path of rootOld begins with the text of root, so a prefix comparison that
            // ignores the separator would take it for a place inside.
            testkit::writeFile(dir / "rootOld/file", "data");
            const fs::path asked = root / (c.asked ? c.asked : c.file);
            // Recorded before the change. When the path asked for is an existing file, its own
            // identity is used, also outside the root, so the refusal there must come from the
            // path and not from a mismatch. For a folder such as "a/." the case's file supplies
            // the identity.
            const auto identity =
                identityOf(fs::exists(asked) && !fs::is_directory(asked) ? asked : root / c.file);
            if (c.change) c.change(root);
            SafeDeletionWalker walker;
            // These files are written and deleted after the change, so the warm walker opens the
            // folder in its changed state. Where the case has no folder "a", writing them creates
            // it.
            for (const char* other : {"a/other", "a/other2"}) {
                if (!warm) break;
                testkit::writeFile(root / other, "other");
                ASSERT_EQ(walker.removeFile(root.native(), (root / other).native(), identityOf(root / other)),
                          Outcome::removed);
            }
            EXPECT_EQ(walker.removeFile(root.native(), asked.native(), identity), c.expected);
            // A refusal must leave a file at the path; the replaced file counts here as well,
            // since the new one has taken its name.
            EXPECT_EQ(fs::exists(root / c.file), c.expected != Outcome::removed);
            EXPECT_TRUE(fs::exists(dir / "elsewhere/file"));
            EXPECT_TRUE(fs::exists(dir / "rootOld/file"));
        }
}

TEST(SafeDeletionWalker, RemovesAFolderOnlyWhenItIsARealEmptyFolderBelowTheRoot) {
    testkit::TempDir dir;
    const fs::path root = dir / "root";
    fs::create_directories(root / "empty");
    fs::create_directories(root / "hidden");
    // A single dotfile, so a check for emptiness that passes over hidden names would get this
    // folder wrong.
    testkit::writeFile(root / "hidden/.dotfile");
    fs::create_directories(dir / "target");
    // The link leads to a real, empty folder, so a walker that followed it would find nothing to
    // object to.
    fs::create_symlink(dir / "target", root / "link");
    fs::create_directories(root / ".ssh/empty");
    SafeDeletionWalker walker;
    EXPECT_EQ(walker.removeEmptyDirectory(root.native(), (root / "empty").native()), Outcome::removed);
    EXPECT_EQ(walker.removeEmptyDirectory(root.native(), (root / "hidden").native()), Outcome::refused);
    EXPECT_EQ(walker.removeEmptyDirectory(root.native(), (root / "link").native()), Outcome::refused);
    // This folder is real, empty and below the root; the protected name above it is what forbids
    // the removal.
    EXPECT_EQ(walker.removeEmptyDirectory(root.native(), (root / ".ssh/empty").native()), Outcome::refused);
    EXPECT_EQ(walker.removeEmptyDirectory(root.native(), (root).native()), Outcome::refused);
    // A folder that is already gone counts as refused, not as removed or failed.
    EXPECT_EQ(walker.removeEmptyDirectory(root.native(), (root / "missing").native()), Outcome::refused);
    EXPECT_FALSE(fs::exists(root / "empty"));
    EXPECT_TRUE(fs::exists(root / "hidden/.dotfile"));
    EXPECT_TRUE(fs::is_symlink(root / "link"));
    EXPECT_TRUE(fs::exists(dir / "target"));
    EXPECT_TRUE(fs::exists(root / ".ssh/empty"));
}

TEST(SafeDeletionWalker, AFolderOfItsChainSwappedForALinkIsNotFollowedOnTheNextFile) {
    testkit::TempDir dir;
    const fs::path root = dir / "root";
    // The order matters: two files of "a" come first, then the walker moves on to "b", where one
    // file is left for the time after the swap.
    const char* const files[] = {"a/first", "a/again", "b/zeroth", "b/second"};
    std::vector<SafeDeletionWalker::FileIdentity> identities;
    for (const char* file : files) {
        testkit::writeFile(root / file, file);
        identities.push_back(identityOf(root / file));
    }
    SafeDeletionWalker walker;
    // By the third file the walker watches its chain, "b" included once it is opened.
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(walker.removeFile(root.native(), (root / files[i]).native(), identities[i]),
                  Outcome::removed);
    // The folder moves out and a link to it takes its place while the walker is in it.
    fs::rename(root / "b", dir / "moved");
    // Through the link, b/second is still the recorded file with the same device, inode and time.
    // Its identity would pass, so the walker has to notice that "b" is no longer a real folder.
    fs::create_symlink(dir / "moved", root / "b");
    EXPECT_EQ(walker.removeFile(root.native(), (root / "b/second").native(), identities[3]),
              Outcome::refused);
    EXPECT_TRUE(fs::exists(dir / "moved/second"));
}

TEST(SafeDeletionWalker, AFolderMovedAwayBetweenTwoDeletionsIsLeftAloneWhereverItWent) {
    // The walker has just deleted root/sub/a (and maybe more, so that it watches its chain) and
    // holds root/sub open; then the folder that the next files lie in moves into the user's
    // documents, and a link to it takes its place.
    struct Case {
        const char* name;
        std::function<void(const fs::path& dir)> change;
        Outcome expected;
        const char* survivor;          // where the next file is afterwards, below dir
        bool baseThroughLink = false;  // the base is named by dir/link, a link to dir
    };
    // A rename keeps the inode, so in the cases where a folder moves, the recorded identity of
    // sub/b still fits the file in its new place. The folder the walker holds open also still
    // leads there, so the refusal has to come from looking at the path again.
    const Case cases[] = {
        {"nothing changes", [](const fs::path&) {}, Outcome::removed, nullptr},
        {"nothing changes, the base named through a link", [](const fs::path&) {}, Outcome::removed, nullptr,
         true},
        {"the folder it is in moves away and a link takes its place",
         [](const fs::path& dir) {
             fs::rename(dir / "home/root/sub", dir / "home/Documents/sub");
             fs::create_symlink(dir / "home/Documents/sub", dir / "home/root/sub");
         },
         Outcome::refused, "home/Documents/sub/b"},
        {"the root moves away and a link takes its place",
         [](const fs::path& dir) {
             fs::rename(dir / "home/root", dir / "home/Documents/root");
             fs::create_symlink(dir / "home/Documents/root", dir / "home/root");
         },
         Outcome::refused, "home/Documents/root/sub/b"},
        {"a folder above the root moves away and a link takes its place",
         [](const fs::path& dir) {
             // "home" is made again as a real folder and only "root" below it is a link, so a look
             // at the topmost name alone would find nothing odd.
             fs::rename(dir / "home", dir / "elsewhere");
             fs::create_directories(dir / "home");
             fs::create_symlink(dir / "elsewhere/root", dir / "home/root");
         },
         Outcome::refused, "elsewhere/root/sub/b"},
        {"the link naming the base is pointed at another folder",
         [](const fs::path& dir) {
             // No folder moves here: the file stays in home/root/sub, but the base's name now
             // leads to an empty folder. Deleting through the folder still held open would remove
             // a file that the given path no longer names.
             fs::remove(dir / "link");
             fs::create_directories(dir / "other");
             fs::create_symlink(dir / "other", dir / "link");
         },
         Outcome::refused, "home/root/sub/b", true},
        {"the folder moves away and comes back",
         [](const fs::path& dir) {
             // Afterwards the same folder is back at the same path. Notice of a change must
             // therefore lead to a fresh look, not to refusing from then on.
             fs::rename(dir / "home/root/sub", dir / "home/Documents/sub");
             fs::rename(dir / "home/Documents/sub", dir / "home/root/sub");
         },
         Outcome::removed, nullptr},
    };
    // Who changes the tree: the walker's own thread, another thread while the walker's waits, or the
    // walker's own thread after the walker's first deletions ran on a thread that has ended since.
    enum class Who { walkersThread, anotherThread, afterTheWalkerChangedThreads };
    for (const auto& c : cases) {
        // After one deletion the chain is looked at; after two it is watched as well, also when the
        // walker has left another folder on the way, or so many that it dropped their watches just
        // before, at, or just after the change.
        std::vector<std::vector<std::string>> deletedBefore = {
            {"sub/a"}, {"sub/a", "sub/a2"}, {"other/a", "sub/a2"}};
        // The walker's own constant sets these counts, so the cases stay around the limit when it
        // changes.
        for (const std::size_t left : {SafeDeletionWalker::kStaleWatchLimit - 1,
                                       SafeDeletionWalker::kStaleWatchLimit,
                                       SafeDeletionWalker::kStaleWatchLimit + 1}) {
            std::vector<std::string> files;
            // One file per folder makes the walker leave a folder with each deletion. sub/a2 comes
            // last, so the walker is in "sub" when the change happens, after left + 1 deletions in
            // all.
            for (std::size_t i = 0; i < left; ++i) files.push_back("other" + std::to_string(i) + "/a");
            files.emplace_back("sub/a2");
            deletedBefore.push_back(std::move(files));
        }
        for (const auto& before : deletedBefore)
            for (const Who who :
                 {Who::walkersThread, Who::anotherThread, Who::afterTheWalkerChangedThreads}) {
                SCOPED_TRACE(std::string(c.name) + ", after " + std::to_string(before.size()) + " files, " +
                             before.front() + " to " + before.back() + ", by " +
                             std::to_string(static_cast<int>(who)));
                testkit::TempDir dir;
                fs::create_directories(dir / "home/Documents");
                // The link points to the temporary folder itself, so the paths through it name the
                // same files as the direct ones.
                if (c.baseThroughLink) fs::create_directory_symlink(dir.path(), dir / "link");
                const fs::path base = c.baseThroughLink ? dir / "link" : dir.path();
                const fs::path root = base / "home/root";
                for (const auto& file : before) testkit::writeFile(root / file, file);
                testkit::writeFile(root / "sub/b", "b");
                // Taken before the first deletions. Removing the neighbours alters the folder
                // "sub" but not the identity of b.
                const auto b = identityOf(root / "sub/b");
                // The base is passed just as it is named, link included. Links in the base's own
                // path are accepted; those below it are not.
                SafeDeletionWalker walker({base.native()});
                auto deleteBefore = [&] {
                    for (const auto& file : before)
                        EXPECT_EQ(
                            walker.removeFile(root.native(), (root / file).native(), identityOf(root / file)),
                            Outcome::removed);
                };
                // join() lets the first deletions finish before the walker is used again, so it
                // changes threads but is never used by two at once.
                if (who == Who::afterTheWalkerChangedThreads)
                    std::thread(deleteBefore).join();
                else
                    deleteBefore();
                // Here too join() comes first, so the change is complete before the next deletion
                // is asked for and the expected outcome does not depend on timing.
                if (who == Who::anotherThread)
                    std::thread([&] { c.change(dir.path()); }).join();
                else
                    c.change(dir.path());
                EXPECT_EQ(walker.removeFile(root.native(), (root / "sub/b").native(), b), c.expected);
                // Cases that expect a removal name no survivor.
                if (c.survivor) {
                    EXPECT_TRUE(fs::exists(dir / c.survivor));
                }
            }
    }
}

TEST(SafeDeletionWalker, ReachesTheRootFromItsBaseWithoutFollowingALinkOnTheWay) {
    testkit::TempDir dir;
    const fs::path home = dir / "home";
    testkit::writeFile(home / "Documents/cache/tool/file", "mine");
    testkit::writeFile(home / "real/tool/file", "cache");
    // Between scan and clean the cache folder became a link into the documents.
    fs::create_symlink(home / "Documents/cache", home / ".cache");
    // lstat spares only the last component, so the link .cache is followed here and the identity
    // is that of the file in the documents. A walker that followed the link too would find a
    // perfect match and delete the user's file.
    const fs::path linked = home / ".cache/tool";
    const auto identity = identityOf(linked / "file");
    struct Case {
        const char* name;
        std::vector<std::string> bases;
        fs::path root;
        Outcome expected;
    };
    // The cases share one tree, so their order counts: the removal comes last. The third and
    // fourth ask for the same file and differ only in the base, which shows that a root outside
    // the bases is refused whatever the file is like.
    const Case cases[] = {
        {"a link between the base and the root", {home.native()}, linked, Outcome::refused},
        {"the same without bases: from the top", {}, linked, Outcome::refused},
        {"a root below no base", {(dir / "other").native()}, home / "real/tool", Outcome::refused},
        {"a root reached without links", {home.native()}, home / "real/tool", Outcome::removed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SafeDeletionWalker walker(c.bases);
        const fs::path file = c.root / "file";
        // Should an earlier case have deleted the file by mistake, the recorded identity fills in,
        // and the failure shows in the outcome rather than in identityOf().
        const auto expected = fs::exists(file) ? identityOf(file) : identity;
        EXPECT_EQ(walker.removeFile(c.root.native(), file.native(), expected), c.expected);
    }
    EXPECT_TRUE(fs::exists(home / "Documents/cache/tool/file"));
    EXPECT_FALSE(fs::exists(home / "real/tool/file"));
}

TEST(SafeDeletionWalker, RemovesARecordedTreeOnlyAsItWasRecorded) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& home)> change = {};  // between recording and removal
        Outcome expected = Outcome::refused;
        // Whether anything is left at the item's path, be it the recorded folder, its replacement
        // or a link.
        bool itemLeft = true;
    };
    // The last case gives the folder to another user id, so the test has to run with the right to
    // change owners.
    const Case cases[] = {
        {"unchanged", {}, Outcome::removed, false},
        {"replaced by another folder",
         [](const fs::path& home) {
             // The recorded folder lives on under another name, so the new one at its path is
             // bound to have a different inode.
             fs::rename(home / "apps/tool", home / "moved");
             testkit::writeFile(home / "apps/tool/new");
         }},
        {"replaced by a link to itself",
         [](const fs::path& home) {
             // Following this link would lead to the recorded folder, with matching device, inode
             // and owner. The item has to be examined without following it.
             fs::rename(home / "apps/tool", home / "moved");
             fs::create_directory_symlink(home / "moved", home / "apps/tool");
         }},
        {"its root became a link",
         [](const fs::path& home) {
             // Here the item itself is untouched and would match; what has changed is the way to
             // it, since "apps" is now a link below the base.
             fs::rename(home / "apps", home / "elsewhere");
             fs::create_directory_symlink(home / "elsewhere", home / "apps");
         }},
        {"given to another user",
         [](const fs::path& home) { ASSERT_EQ(::lchown((home / "apps/tool").c_str(), 65534, 65534), 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::TempDir dir;
        const fs::path home = dir / "home";
        testkit::writeFile(home / "outside/kept", "kept");
        testkit::writeFile(home / "apps/tool/bin/run", "x");
        // The tree contains a link to a folder outside it, so a removal that descends through
        // links would delete outside/kept.
        fs::create_directory_symlink(home / "outside", home / "apps/tool/link");
        const auto identity = itemIdentityOf(home / "apps/tool");
        if (c.change) c.change(home);
        SafeDeletionWalker walker({home.native()});
        EXPECT_EQ(walker.removeTree((home / "apps").native(), (home / "apps/tool").native(), identity), c.expected);
        // symlink_status() looks at the link itself, so a link left at this path counts as an item
        // even if its target were gone.
        EXPECT_EQ(fs::exists(fs::symlink_status(home / "apps/tool")), c.itemLeft);
        EXPECT_EQ(testkit::readText(home / "outside/kept"), "kept") << "a link inside is removed, not followed";
    }

    // A single file goes the same way.
    testkit::TempDir dir;
    testkit::writeFile(dir / "apps/Tool.AppImage", "elf");
    SafeDeletionWalker walker({dir.path().native()});
    // A plain file takes the item identity here, without the modification time that removeFile()
    // compares.
    EXPECT_EQ(walker.removeTree((dir / "apps").native(), (dir / "apps/Tool.AppImage").native(),
                                itemIdentityOf(dir / "apps/Tool.AppImage")),
              Outcome::removed);
    EXPECT_FALSE(fs::exists(dir / "apps/Tool.AppImage"));
}

TEST(SafeDeletionWalker, ATreeWithAnotherMountInsideFailsAndKeepsItsContents) {
    // Before any thread of the test starts.
    const std::string unavailable = testkit::PrivateMount::enterNamespace();
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
    testkit::TempDir dir;
    testkit::writeFile(dir / "elsewhere/bound", "kept");
    testkit::writeFile(dir / "data/tool/own", "x");
    fs::create_directories(dir / "data/tool/bind");
    // Both ends of this bind mount lie in the same temporary folder, so they can have the same
    // device number and comparing devices would not reveal the boundary. The mount object is
    // declared after dir and so is destroyed before it.
    testkit::PrivateMount bind(dir / "elsewhere", dir / "data/tool/bind");
    SafeDeletionWalker walker({dir.path().native()});
    // The outcome is failed rather than refused because the item matched and the removal began:
    // the tool's own file is gone, while the folder with the mount stays.
    EXPECT_EQ(walker.removeTree((dir / "data").native(), (dir / "data/tool").native(),
                                itemIdentityOf(dir / "data/tool")),
              Outcome::failed);
    EXPECT_EQ(testkit::readText(dir / "data/tool/bind/bound"), "kept");
    EXPECT_FALSE(fs::exists(dir / "data/tool/own"));
}
