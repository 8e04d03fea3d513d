/*
 * Checks, mostly on real files in a temporary folder, which paths a cleanup may touch and whether
 * a scanned file is still the same one. Most tests build a Tree, break one condition on disk or in
 * the record, and compare the policy's verdict with the expected one. A record holds what lstat
 * saw when recorded() was called, so taking it before or after a change decides which rule is
 * tested. The last test needs no files and compares sets of identifiers.
 */
#include "cleanup/CleanupPathPolicy.h"
#include "cleanup/CleanupActivityPolicy.h"

#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace velmo::cleanup;
using namespace std::chrono_literals;
using velmo::testkit::setModified;
using velmo::testkit::TempDir;
using velmo::testkit::writeFile;
namespace fs = std::filesystem;
using Time = std::chrono::system_clock::time_point;

namespace {

constexpr uid_t kOtherUser = 65534;  // nobody

// home/Library/Caches/App/sub/data.bin, with the file recorded as a scan would record it.
struct Tree {
    // Members are initialised in the order they are declared and each path is built from one above
    // it, so moving a line up would use a path before it is constructed.
    TempDir dir;
    fs::path home = dir / "home";
    fs::path caches = home / "Library/Caches";
    fs::path root = caches / "App";
    fs::path file = root / "sub/data.bin";

    Tree() { writeFile(file, "cached bytes"); }

    CleanupFile recorded(const fs::path& path) const {
        // lstat records a link as itself, not its target. ASSERT cannot be used here, because it
        // returns without a value.
        struct stat st {};
        EXPECT_EQ(::lstat(path.c_str(), &st), 0);
        CleanupFile f;
        f.url = path;
        f.allowedRoot = root;
        f.device = st.st_dev;
        f.inode = st.st_ino;
        // st_blocks counts units of 512 bytes on Linux whatever the file system's block size, so 8
        // blocks are 4096 bytes.
        f.allocatedSize = st.st_blocks * 512;
        // Without the nanoseconds, dates 100 ns and 900 ms past the same second would be equal and
        // a change between them would go unseen.
        f.modificationDate = std::chrono::system_clock::time_point(
            std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec));
        return f;
    }
    CleanupFile recorded() const { return recorded(file); }
};

}  // namespace

TEST(CleanupPathPolicy, ProtectedNamesCountOnlyBelowTheBase) {
    const fs::path home = "/home/ana";
    struct Case {
        fs::path url;
        fs::path base;
        bool expected;
    };
    // The base decides how much of a path is skipped: below Documents/Project only build/x is
    // judged, so the Documents above it does not count. In the last case the base has three
    // components, counting the leading slash, and so has the path, which leaves nothing to judge.
    // The test creates none of these paths; the names decide.
    const Case cases[] = {
        {home / "Documents/report.txt", home, true},
        {home / "Desktop/a", home, true},
        {home / ".ssh/id_ed25519", home, true},
        {home / ".config/app/cache", home, true},
        {home / ".gnupg", home, true},
        {home / "src/project/.git/objects/ab", home / "src", true},
        {home / ".aws/credentials", home, true},
        {home / "documents/x", home, false},  // case-sensitive
        {home / "Documents/Project/build/x", home / "Documents/Project", false},
        {home / "Library/Caches/App/x", home, false},
        {home / "Library/Caches/.github/x", home, false},  // names are whole components
        {"/Documents/x", home, false},                     // only skips as many components as the base has
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url.string());
        EXPECT_EQ(CleanupPathPolicy::isProtected(c.url, c.base), c.expected);
    }
}

TEST(CleanupPathPolicy, ASafeRootLiesStrictlyBelowItsBaseOnRealFoldersOnly) {
    Tree t;
    fs::create_directories(t.caches / "CachesOld");
    fs::create_directories(t.home / "Library/CachesOld/App");
    fs::create_directories(t.home / "Real/App");
    // Library/Linked/App ends at the real folder Real/App, so a look at the last component alone
    // would not reveal the link.
    fs::create_symlink(t.home / "Real", t.home / "Library/Linked");
    fs::create_symlink(t.root, t.caches / "AppLink");
    writeFile(t.caches / "plain");

    struct Case {
        fs::path root;
        fs::path base;
        bool expected;
    };
    // Library/Other does not exist, so its case passes only if the dots are resolved in the text,
    // giving Library/Caches/App. The same step turns App/.. into Caches, which equals its base and
    // is refused.
    const Case cases[] = {
        {t.root, t.home, true},
        {t.root, t.caches, true},
        {t.home / "Library/Other/../Caches/App", t.home, true},  // judged by the standardized path
        {t.caches, t.caches, false},
        {t.caches / ".", t.caches, false},
        {t.caches / "App/..", t.caches, false},
        {t.home / "Library/CachesOld/App", t.caches, false},  // a sibling that shares the name's start
        {t.home / "Library/Linked/App", t.home, false},       // a link on the way
        {t.caches / "AppLink", t.home, false},                // the root itself is a link
        {t.caches / "plain", t.home, false},
        {t.caches / "missing", t.home, false},
        {t.home / "Real/App", t.home / "Library/Linked", false},  // the base is a link
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.root.string() + " under " + c.base.string());
        EXPECT_EQ(CleanupPathPolicy::isSafeRoot(c.root, c.base), c.expected);
    }
}

TEST(CleanupPathPolicy, TheNoLinkWalkChecksEveryStepFromTheBaseDown) {
    Tree t;
    // Base and path may be equal here, while isSafeRoot refuses a root equal to its base.
    EXPECT_TRUE(CleanupPathPolicy::hasNoSymbolicLink(t.root, t.root));  // the base itself, a real folder
    EXPECT_TRUE(CleanupPathPolicy::hasNoSymbolicLink(t.home, t.file));
    EXPECT_FALSE(CleanupPathPolicy::hasNoSymbolicLink(t.root, t.home));  // above the base
    EXPECT_FALSE(CleanupPathPolicy::hasNoSymbolicLink(t.home, t.root / "missing/x"));
    EXPECT_FALSE(CleanupPathPolicy::hasNoSymbolicLink(t.file, t.file));         // base not a folder
    EXPECT_FALSE(CleanupPathPolicy::hasNoSymbolicLink(t.root / "su", t.file));  // component-wise

    // A link at the end counts too, even a dangling one.
    fs::create_symlink("/nonexistent", t.root / "dangling");
    EXPECT_FALSE(CleanupPathPolicy::hasNoSymbolicLink(t.root, t.root / "dangling"));
}

TEST(CleanupPathPolicy, ASafeDirectoryIsTheUsersOwnUnprotectedAndReachedWithoutLinks) {
    Tree t;
    fs::create_directories(t.root / ".git/objects");
    fs::create_directories(t.home / "elsewhere/deep");
    fs::create_symlink(t.home / "elsewhere", t.root / "jump");
    EXPECT_TRUE(CleanupPathPolicy::isSafeDirectory(t.root / "sub", t.root));
    EXPECT_FALSE(CleanupPathPolicy::isSafeDirectory(t.root, t.root));
    EXPECT_FALSE(CleanupPathPolicy::isSafeDirectory(t.root / ".git/objects", t.root));
    EXPECT_FALSE(CleanupPathPolicy::isSafeDirectory(t.root / "jump", t.root));
    EXPECT_FALSE(CleanupPathPolicy::isSafeDirectory(t.root / "jump/deep", t.root));
    EXPECT_FALSE(CleanupPathPolicy::isSafeDirectory(t.file, t.root));
    EXPECT_FALSE(CleanupPathPolicy::isSafeDirectory(t.root / "gone", t.root));
    if (::geteuid() == 0) {
        // Only the owner differs from the first call of this test, which passed. Changing it takes
        // root, so an ordinary user skips this part.
        ASSERT_EQ(::lchown((t.root / "sub").c_str(), kOtherUser, kOtherUser), 0);
        EXPECT_FALSE(CleanupPathPolicy::isSafeDirectory(t.root / "sub", t.root));
    }
}

TEST(CleanupPathPolicy, MetadataDescribesTheEntryItselfNotALinksTarget) {
    Tree t;
    fs::create_symlink(t.file, t.root / "link");
    const auto file = CleanupPathPolicy::metadata(t.file);
    const auto link = CleanupPathPolicy::metadata(t.root / "link");
    ASSERT_TRUE(file && link);
    struct stat st {};
    ASSERT_EQ(::lstat(t.file.c_str(), &st), 0);
    EXPECT_EQ(*file,
              (CleanupPathPolicy::FileIdentity{st.st_dev, st.st_ino, st.st_uid, 1, st.st_mtim.tv_sec}));
    EXPECT_NE(link->inode, file->inode);
    fs::create_hard_link(t.file, t.root / "second");
    EXPECT_EQ(CleanupPathPolicy::metadata(t.file)->linkCount, 2);
    EXPECT_EQ(CleanupPathPolicy::metadata(t.root / "missing"), std::nullopt);
}

TEST(CleanupPathPolicy, ARegularFileIsSafeOnlyWhileItIsStillTheFileTheScanRecorded) {
    Tree t;
    EXPECT_TRUE(CleanupPathPolicy::isSafeRegularFile(t.recorded()));
    // Both paths are judged standardized.
    auto written = t.recorded();
    // The path steps up from sub to Caches and back into App, ending at the recorded file. The
    // allowed root passes through sub/x, which does not exist, and comes out as App.
    written.url = t.root / "sub/../../App/sub/data.bin";
    written.allowedRoot = t.root / "sub/x/../..";
    EXPECT_TRUE(CleanupPathPolicy::isSafeRegularFile(written));

    struct Case {
        const char* name;
        std::function<CleanupFile(Tree&)> change;
    };
    // Where the record is taken after the change, it matches the disk and another rule has to
    // refuse the file. Where it is taken before, the comparison with the record is tested.
    const Case cases[] = {
        {"second hard link",
         [](Tree& t) {
             fs::create_hard_link(t.file, t.root / "other");
             return t.recorded();
         }},
        {"replaced by another inode with the same time",
         [](Tree& t) {
             const auto before = t.recorded();
             // Both files exist together until the rename, so their inodes must differ. With the
             // same text and date, the inode is what gives the new file away.
             writeFile(t.root / "new.bin", "cached bytes");
             setModified(t.root / "new.bin", before.modificationDate);
             fs::rename(t.root / "new.bin", t.file);
             return before;
         }},
        {"modified in another second",
         [](Tree& t) {
             setModified(t.file, Time(1'700'000'000s));
             auto f = t.recorded();
             setModified(t.file, Time(1'700'000'001s));
             return f;
         }},
        {"recorded on another device",
         [](Tree& t) {
             auto f = t.recorded();
             f.device += 1;
             return f;
         }},
        {"a folder on the way replaced by a link to itself",
         [](Tree& t) {
             const auto f = t.recorded();
             // Renaming keeps the inodes and the old path still reaches the file through the link,
             // so only a look at the folders on the way can tell.
             fs::rename(t.root / "sub", t.root / "moved");
             fs::create_symlink(t.root / "moved", t.root / "sub");
             return f;  // same device and inode at the end of the path
         }},
        {"the file replaced by a link to itself",
         [](Tree& t) {
             const auto f = t.recorded();
             fs::rename(t.file, t.root / "real.bin");
             fs::create_symlink(t.root / "real.bin", t.file);
             return f;
         }},
        {"vanished",
         [](Tree& t) {
             const auto f = t.recorded();
             fs::remove(t.file);
             return f;
         }},
        {"no modification date when scanned",
         [](Tree& t) {
             auto f = t.recorded();
             f.modificationDate = kDistantPast;
             return f;
         }},
        {"not below its allowed root",
         [](Tree& t) {
             auto f = t.recorded();
             f.allowedRoot = t.file;
             return f;
         }},
        {"a protected folder below the root",
         [](Tree& t) {
             writeFile(t.root / ".ssh/key");
             return t.recorded(t.root / ".ssh/key");
         }},
        {"a named pipe where the file was",
         [](Tree& t) {
             ::mkfifo((t.root / "pipe").c_str(), 0600);
             // lstat reads the pipe's entry without opening it; opening it for reading would
             // normally block until a writer came.
             return t.recorded(t.root / "pipe");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Tree fresh;
        const CleanupFile f = c.change(fresh);
        EXPECT_FALSE(CleanupPathPolicy::isSafeRegularFile(f));
    }
}

TEST(CleanupPathPolicy, AChangeWithinTheRecordedSecondIsSeen) {
    Tree t;
    // Both times fall in second 1,700,000,000, so comparing seconds alone would find no change.
    // The file system has to store finer times for this test to pass.
    setModified(t.file, Time(1'700'000'000s + 100ns));
    const auto f = t.recorded();
    EXPECT_TRUE(CleanupPathPolicy::isSafeRegularFile(f));
    setModified(t.file, Time(1'700'000'000s + 900'000'000ns));
    EXPECT_FALSE(CleanupPathPolicy::isSafeRegularFile(f));
}

TEST(CleanupPathPolicy, AFileOfAnotherUserIsNeverSafe) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file away";
    Tree t;
    ASSERT_EQ(::lchown(t.file.c_str(), kOtherUser, kOtherUser), 0);
    // Recorded after the change of owner, so device, inode and date match and only the owner is
    // wrong.
    EXPECT_FALSE(CleanupPathPolicy::isSafeRegularFile(t.recorded()));
}

TEST(CleanupActivityPolicy, AnOwnerRunsWhenAnIdentifierEqualsOrContinuesItAfterADot) {
    const std::set<std::string> owners{"a.b"};
    struct Case {
        std::set<std::string> active;
        bool expected;
    };
    // One match in the set is enough. a.b.agent begins with a.b and a dot; a.bc lacks the dot, a
    // is shorter than the owner, and b.a.b has it at the end instead of the start.
    const Case cases[] = {
        {{"a.b"}, true},   {{"a.b.agent"}, true}, {{"x", "a.b.helper.x"}, true},
        {{"a.bc"}, false}, {{"a"}, false},        {{"b.a.b"}, false},
        {{}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CleanupActivityPolicy::hasActiveOwner(c.active, owners), c.expected);
    EXPECT_FALSE(CleanupActivityPolicy::hasActiveOwner({"a.b"}, {}));
}
