#include "support/SafeFile.h"

#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <vector>

using namespace velmo::support;
using velmo::testkit::modeOf;
using velmo::testkit::TempDir;

namespace {
// The descriptor flags of every file flushed by this test program, in order.
std::vector<int> flushedDescriptorFlags;
}  // namespace

// Every fsync of this program passes here first, so that a test sees how the temporary file of a
// replacement was opened while it is still open. A child started by another thread meanwhile would
// inherit a descriptor without FD_CLOEXEC, and the file would outlive the write.
extern "C" int fsync(int fd) {
    flushedDescriptorFlags.push_back(::fcntl(fd, F_GETFD));
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

TEST(SafeFile, WritesOwnerOnlyFilesInOwnerOnlyFoldersAndReplacesContent) {
    TempDir dir;
    const auto file = dir / "a/b/state.json";
    ASSERT_FALSE(writeFileAtomically(file, "{\"v\":1}"));
    EXPECT_EQ(modeOf(dir / "a"), 0700u);
    EXPECT_EQ(modeOf(dir / "a/b"), 0700u);
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(readFile(file), "{\"v\":1}");

    ASSERT_FALSE(writeFileAtomically(file, "second"));
    EXPECT_EQ(readFile(file), "second");
    // No temporary file is left beside the target.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "a/b"), {}), 1);
}

TEST(SafeFile, EveryDescriptorOfAReplacementIsClosedOnExec) {
    TempDir dir;
    flushedDescriptorFlags.clear();
    ASSERT_FALSE(writeFileAtomically(dir / "state.json", "{}"));
    ASSERT_FALSE(flushedDescriptorFlags.empty());
    for (int flags : flushedDescriptorFlags) EXPECT_EQ(flags, FD_CLOEXEC);
}

TEST(SafeFile, AnExistingFolderKeepsItsModeAndALinkToAFolderIsFollowed) {
    TempDir dir;
    // Folders the user or other programs made: the home folder, a folder shared with a group (setgid).
    for (const unsigned mode : {0755u, 02775u, 0700u}) {
        const auto folder = dir / ("existing-" + std::to_string(mode));
        std::filesystem::create_directory(folder);
        ASSERT_EQ(::chmod(folder.c_str(), mode), 0);
        ASSERT_FALSE(writeFileAtomically(folder / "file", "x"));
        EXPECT_EQ(modeOf(folder), mode) << std::oct << mode;
        EXPECT_EQ(modeOf(folder / "file"), 0600u);
    }
    // A folder kept elsewhere (a dotfile manager's link): written through, the link stays.
    std::filesystem::create_directory_symlink(dir / "existing-493", dir / "linked");
    ASSERT_FALSE(writeFileAtomically(dir / "linked/through", "y"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "linked"));
    EXPECT_EQ(readFile(dir / "existing-493/through"), "y");
    EXPECT_EQ(modeOf(dir / "existing-493"), 0755u);
    // A link to something that is no folder is not a folder.
    velmo::testkit::writeFile(dir / "plain", "file");
    std::filesystem::create_symlink(dir / "plain", dir / "filelink");
    EXPECT_EQ(ensureOwnerOnlyDirectory(dir / "filelink"), std::make_error_code(std::errc::not_a_directory));
}

TEST(SafeFile, FailsCleanlyWhenTheFolderCannotBeWritten) {
    TempDir dir;
    std::filesystem::create_directory(dir / "ro");
    ::chmod((dir / "ro").c_str(), 0500);
    if (::access((dir / "ro").c_str(), W_OK) == 0) GTEST_SKIP() << "running with privileges that ignore modes";
    EXPECT_TRUE(writeFileAtomically(dir / "ro/file", "x"));
}

TEST(SafeFile, ReadRefusesSymbolicLinksAndOversizedFiles) {
    TempDir dir;
    velmo::testkit::writeFile(dir / "real", "12345");
    std::filesystem::create_symlink(dir / "real", dir / "link");
    EXPECT_EQ(readFile(dir / "real"), "12345");
    EXPECT_EQ(readFile(dir / "link"), std::nullopt);
    EXPECT_EQ(readFile(dir / "real", 4), std::nullopt);
    EXPECT_EQ(readFile(dir / "missing"), std::nullopt);
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(readFile(dir / "fifo"), std::nullopt);  // refused at once, never waits for a writer
}
