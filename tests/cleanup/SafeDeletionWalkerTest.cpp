#include "cleanup/SafeDeletionWalker.h"

#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

using namespace velmo::cleanup;
using Outcome = SafeDeletionWalker::Outcome;
namespace fs = std::filesystem;
namespace testkit = velmo::testkit;

namespace {

SafeDeletionWalker::FileIdentity identityOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), st.st_mtim.tv_sec};
}

}  // namespace

TEST(SafeDeletionWalker, RemovesOnlyTheRecordedFileStrictlyBelowItsRoot) {
    struct Case {
        const char* name;
        const char* file;                                       // below the root
        std::function<void(const fs::path& root)> change = {};  // between recording and removal
        const char* asked = nullptr;                            // the path handed over, when not the file's
        Outcome expected = Outcome::refused;
    };
    const Case cases[] = {
        {"unchanged", "a/b/file", {}, nullptr, Outcome::removed},
        {"written with dot components", "a/file", {}, "a/./../a/file", Outcome::removed},
        {"replaced by a new file", "a/file",
         [](const fs::path& root) {
             testkit::writeFile(root / "a/new", "new");
             fs::rename(root / "a/new", root / "a/file");
         }},
        {"modified in another second", "a/file",
         [](const fs::path& root) {
             testkit::setModified(root / "a/file",
                                  std::chrono::system_clock::time_point(std::chrono::seconds(1000)));
         }},
        {"given a second name", "a/file",
         [](const fs::path& root) { fs::create_hard_link(root / "a/file", root / "a/twin"); }},
        {"inside a protected folder", ".git/objects/file"},
        {"the root itself", "file", {}, "."},
        {"outside the root", "file", {}, "../elsewhere/file"},
        {"a sibling root whose name continues the root's", "file", {}, "../rootOld/file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::TempDir dir;
        const fs::path root = dir / "root";
        testkit::writeFile(root / c.file, "data");
        testkit::writeFile(dir / "elsewhere/file", "data");
        testkit::writeFile(dir / "rootOld/file", "data");
        const fs::path asked = root / (c.asked ? c.asked : c.file);
        const auto identity = identityOf(fs::exists(asked) ? asked : root / c.file);
        if (c.change) c.change(root);
        SafeDeletionWalker walker;
        EXPECT_EQ(walker.removeFile(root.native(), asked.native(), identity), c.expected);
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
    testkit::writeFile(root / "hidden/.dotfile");
    fs::create_directories(dir / "target");
    fs::create_symlink(dir / "target", root / "link");
    fs::create_directories(root / ".ssh/empty");
    SafeDeletionWalker walker;
    EXPECT_EQ(walker.removeEmptyDirectory(root.native(), (root / "empty").native()), Outcome::removed);
    EXPECT_EQ(walker.removeEmptyDirectory(root.native(), (root / "hidden").native()), Outcome::refused);
    EXPECT_EQ(walker.removeEmptyDirectory(root.native(), (root / "link").native()), Outcome::refused);
    EXPECT_EQ(walker.removeEmptyDirectory(root.native(), (root / ".ssh/empty").native()), Outcome::refused);
    EXPECT_EQ(walker.removeEmptyDirectory(root.native(), (root).native()), Outcome::refused);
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
    testkit::writeFile(root / "a/first", "1");
    testkit::writeFile(root / "b/second", "2");
    const auto first = identityOf(root / "a/first");
    const auto second = identityOf(root / "b/second");
    SafeDeletionWalker walker;
    EXPECT_EQ(walker.removeFile(root.native(), (root / "a/first").native(), first), Outcome::removed);
    // The folder moves out and a link to it takes its place while the walker is in another folder.
    fs::rename(root / "b", dir / "moved");
    fs::create_symlink(dir / "moved", root / "b");
    EXPECT_EQ(walker.removeFile(root.native(), (root / "b/second").native(), second), Outcome::refused);
    EXPECT_TRUE(fs::exists(dir / "moved/second"));
}
