/*
 * Drives the lock toggle of FinderFileOperations over real files and folders in a temporary
 * directory, with PosixFileLocks doing the locking, and reads the permission bits back. The first
 * test goes through a lock, an unlock and a missing path; the second lets one item of a list fail
 * and checks the modes of the others. Modes are set by chmod after creation, so the umask has no
 * say in them.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/linux/PosixFileLocks.h"
#include "shared/FinderFileOperations.h"
#include "testkit/TempDir.h"
#include "utilities/finder_actions/UtilityFileErrors.h"

namespace velmo {
namespace {

using platform::linux_impl::PosixFileLocks;
using testkit::modeOf;
using testkit::TempDir;
using testkit::writeFile;

TEST(PosixFileLocks, LockingClearsEveryWriteBitAndUnlockingGivesTheOwnersBack) {
    TempDir dir;
    PosixFileLocks locks;
    writeFile(dir / "shared.txt");
    ::chmod((dir / "shared.txt").c_str(), 0666);
    std::filesystem::create_directory(dir / "folder");
    ::chmod((dir / "folder").c_str(), 0775);

    FinderFileOperations operations(UtilityFileErrors::shared(), std::nullopt);
    const std::vector<std::filesystem::path> items = {dir / "shared.txt", dir / "folder"};
    EXPECT_TRUE(operations.toggleLock(items, locks));
    EXPECT_EQ(modeOf(dir / "shared.txt"), 0444u);
    EXPECT_EQ(modeOf(dir / "folder"), 0555u);
    EXPECT_EQ(locks.isLocked(dir / "folder"), true);

    EXPECT_FALSE(operations.toggleLock(items, locks));
    // Unlocking adds only the owner's write bit and does not bring the old mode back: 0666 was
    // locked to 0444 and now becomes 0644.
    EXPECT_EQ(modeOf(dir / "shared.txt"), 0644u);
    EXPECT_EQ(modeOf(dir / "folder"), 0755u);
    EXPECT_EQ(locks.isLocked(dir / "shared.txt"), false);

    EXPECT_THROW(locks.isLocked(dir / "missing"), std::filesystem::filesystem_error);
    EXPECT_THROW(locks.setLocked(dir / "missing", true), std::filesystem::filesystem_error);
}

// The kernel refuses every mode change of a process's own files, to root too: such a file stands in
// for another user's file that cannot be locked.
TEST(PosixFileLocks, AFailedLockPutsEachItemsModeBackExactly) {
    TempDir dir;
    PosixFileLocks locks;
    const std::filesystem::path refused = "/proc/self/comm";
    ASSERT_EQ(::chmod(refused.c_str(), 0444), -1);
    ASSERT_EQ(modeOf(refused) & 0200, 0200u);  // reads as unlocked, so locking it is tried
    writeFile(dir / "group.txt");
    ::chmod((dir / "group.txt").c_str(), 0664);
    writeFile(dir / "odd.txt");
    ::chmod((dir / "odd.txt").c_str(), 0626);
    std::filesystem::create_directory(dir / "shared");
    ::chmod((dir / "shared").c_str(), 03775);

    FinderFileOperations operations(UtilityFileErrors::shared(), std::nullopt);
    // A plain unlock would not do as the way back: 0664 would return as 0644, 0626 as 0604 and
    // 03775 as 03755. Each mode must be remembered before it is changed.
    EXPECT_THROW(operations.toggleLock({dir / "group.txt", dir / "odd.txt", dir / "shared", refused}, locks),
                 std::filesystem::filesystem_error);
    EXPECT_EQ(modeOf(dir / "group.txt"), 0664u);
    EXPECT_EQ(modeOf(dir / "odd.txt"), 0626u);
    EXPECT_EQ(modeOf(dir / "shared"), 03775u);
}

}  // namespace
}  // namespace velmo
