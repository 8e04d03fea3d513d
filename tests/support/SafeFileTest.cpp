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

TEST(SafeFile, TightensAnExistingFolderOfTheUser) {
    TempDir dir;
    std::filesystem::create_directory(dir / "open");
    ::chmod((dir / "open").c_str(), 0755);
    ASSERT_FALSE(ensureOwnerOnlyDirectory(dir / "open"));
    EXPECT_EQ(modeOf(dir / "open"), 0700u);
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
