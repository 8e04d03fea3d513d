/*
 * Checks that damaged files are moved into a recovery folder under a unique name, and that
 * unsuitable files stay where they are. Each test builds a temporary home with the recovery root
 * below it, calls moveToRecovery, and then looks at both the source and the recovery folder. The
 * clock is fixed and the identifier can be fixed too, which makes whole file names predictable. A
 * refusal gives a result that tests as false, and the source must still exist afterwards.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "optimizer/OptimizerRecoveryFolder.h"
#include "testkit/TempDir.h"

using velmo::optimizer::OptimizerRecoveryFolder;
using velmo::testkit::modeOf;
using velmo::testkit::readText;
using velmo::testkit::TempDir;
using velmo::testkit::writeFile;
namespace fs = std::filesystem;

namespace {

// Used only when the test runs as root, so any user id other than 0 would serve.
constexpr uid_t kOtherUser = 65534;

// 2026-12-15T06:18:47Z
const auto kMoment = std::chrono::system_clock::time_point(std::chrono::seconds(1797315527));

// A folder that was never created counts as empty; iterating over it directly would throw. The
// order of the entries is not defined.
std::vector<fs::path> filesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    if (fs::exists(folder))
        for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
    return files;
}

// Dashes must stand at 8, 13, 18 and 23, with digits or A to F elsewhere. The length is tested
// before index 14 is read, so short text is rejected without reading past its end. That index
// holds the version digit, which is 4 for random UUIDs: in 00000000-0000-4000-8000-000000000000 it
// opens the third group.
bool isUpperCaseUuid(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        const char c = text[i];
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    return text.size() == 36 && text[14] == '4';
}

struct RecoveryHome {
    TempDir dir;
    fs::path home = dir / "home";
    fs::path root = home / ".local/share/Velmo/Recovery";

    // Every folder made here has the same fixed time, so two moves of equally named files differ
    // only in their identifier. Without a source given, the folder makes its own identifiers.
    OptimizerRecoveryFolder folder(OptimizerRecoveryFolder::IdentifierSource ids = {}) const {
        return OptimizerRecoveryFolder(
            home, root, ::getuid(), [] { return kMoment; }, std::move(ids));
    }
};

}  // namespace

TEST(OptimizerRecoveryFolder, MovesTheFileUnderATimeStampAndAUuidIntoAnOwnerOnlyFolder) {
    RecoveryHome h;
    const auto file = h.home / ".config/tool/com.example.tool.plist";
    writeFile(file, "broken");
    const auto target = h.folder().moveToRecovery(file, "Preferences");
    EXPECT_FALSE(fs::exists(file));
    const auto moved = filesIn(h.root / "Preferences");
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(target, moved[0]);  // it tells where the file went
    const std::string name = moved[0].filename().string();
    // The time has dashes instead of colons. The prefix has 21 characters, the UUID 36 and the
    // suffix 23, so the name has 80.
    const std::string prefix = "2026-12-15T06-18-47Z-", suffix = "-com.example.tool.plist";
    // Stops the test on a wrong length, because substr below throws if the name is shorter than
    // the prefix.
    ASSERT_EQ(name.size(), prefix.size() + 36 + suffix.size()) << name;
    EXPECT_TRUE(name.starts_with(prefix) && name.ends_with(suffix)) << name;
    EXPECT_TRUE(isUpperCaseUuid(name.substr(prefix.size(), 36))) << name;
    EXPECT_EQ(readText(moved[0]), "broken");
    // Both levels are checked, as the move has to create the root as well as the folder inside it.
    EXPECT_EQ(modeOf(h.root / "Preferences"), 0700u);
    EXPECT_EQ(modeOf(h.root), 0700u);

    // Two files of one name in the same second: two names.
    writeFile(h.home / "a/list.xbel", "1");
    writeFile(h.home / "b/list.xbel", "2");
    EXPECT_TRUE(h.folder().moveToRecovery(h.home / "a/list.xbel", "SharedFileLists"));
    EXPECT_TRUE(h.folder().moveToRecovery(h.home / "b/list.xbel", "SharedFileLists"));
    EXPECT_EQ(filesIn(h.root / "SharedFileLists").size(), 2u);
}

TEST(OptimizerRecoveryFolder, RefusesAndLeavesTheFileWhereItIs) {
    RecoveryHome h;
    writeFile(h.dir / "outside.plist", "x");
    writeFile(h.home / ".ssh/config.plist", "x");
    writeFile(h.home / ".gnupg/gpg.xml", "x");
    writeFile(h.home / "linked.plist", "x");
    // With a second hard link, moving one name would leave the same content reachable under the
    // other. That is why linked.plist is among the refused files although it is a regular file in
    // the home.
    fs::create_hard_link(h.home / "linked.plist", h.home / "second-link.plist");
    fs::create_symlink(h.home / "linked.plist", h.home / "symlink.plist");
    fs::create_directories(h.home / "folder.plist");
    const fs::path cases[] = {
        h.dir / "outside.plist",  h.home / ".ssh/config.plist", h.home / ".gnupg/gpg.xml",
        h.home / "linked.plist",  h.home / "symlink.plist",     h.home / "folder.plist",
        h.home / "missing.plist",
    };
    for (const auto& file : cases) {
        SCOPED_TRACE(file);
        EXPECT_FALSE(h.folder().moveToRecovery(file, "Preferences"));
    }
    EXPECT_TRUE(filesIn(h.root / "Preferences").empty());
    for (const auto& file : cases) {
        if (file.filename() == "missing.plist") continue;
        // Asks about the entry itself without following it, so the symbolic link has to be there,
        // not just its target.
        EXPECT_TRUE(fs::exists(fs::symlink_status(file))) << file;
    }

    writeFile(h.home / "ok.plist", "x");
    // The file is an ordinary one, so the refusal is due to the folder name, which would lead out
    // of the recovery root.
    EXPECT_FALSE(h.folder().moveToRecovery(h.home / "ok.plist", "../Escaped"));
    EXPECT_TRUE(fs::exists(h.home / "ok.plist"));
}

TEST(OptimizerRecoveryFolder, NeverReplacesATakenName) {
    RecoveryHome h;
    // A fixed identifier together with the fixed time gives both moves the same target name.
    const auto folder = h.folder([] { return std::string("00000000-0000-4000-8000-000000000000"); });
    writeFile(h.home / "first/x.plist", "first");
    writeFile(h.home / "second/x.plist", "second");
    ASSERT_TRUE(folder.moveToRecovery(h.home / "first/x.plist", "Preferences"));
    // A plain rename would silently replace the first file. The second move must fail instead,
    // leaving both contents intact.
    EXPECT_FALSE(folder.moveToRecovery(h.home / "second/x.plist", "Preferences"));
    EXPECT_EQ(readText(h.home / "second/x.plist"), "second");
    EXPECT_EQ(
        readText(h.root / "Preferences/2026-12-15T06-18-47Z-00000000-0000-4000-8000-000000000000-x.plist"),
        "first");
}

TEST(OptimizerRecoveryFolder, RefusesAFileOfAnotherUser) {
    // Only root can give files away. The folder is then made for user 0, and the file belongs to
    // someone else.
    if (::getuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
    RecoveryHome h;
    writeFile(h.home / "theirs.plist", "x");
    ASSERT_EQ(::chown((h.home / "theirs.plist").c_str(), kOtherUser, kOtherUser), 0);
    EXPECT_FALSE(h.folder().moveToRecovery(h.home / "theirs.plist", "Preferences"));
    EXPECT_TRUE(fs::exists(h.home / "theirs.plist"));
}

TEST(OptimizerRecoveryFolder, DoesNotCopyToAnotherFileSystem) {
    struct stat tmp {
    }, shm{};
    RecoveryHome h;
    // The test means something only if the two places are on different devices, where a rename
    // cannot work.
    if (::stat(h.dir.path().c_str(), &tmp) != 0 || ::stat("/dev/shm", &shm) != 0 ||
        tmp.st_dev == shm.st_dev || ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no second writable file system beside the temporary folder";
    char pattern[] = "/dev/shm/velmo-recovery-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    // mkdtemp writes the chosen name into pattern, so the path can be taken only after that call.
    const fs::path otherRoot = pattern;
    writeFile(h.home / "x.plist", "x");
    // Copying and then deleting would get past the device border; the expected result is a refusal
    // with nothing left on the other side.
    EXPECT_FALSE(OptimizerRecoveryFolder(h.home, otherRoot, ::getuid())
                     .moveToRecovery(h.home / "x.plist", "Preferences"));
    EXPECT_TRUE(fs::exists(h.home / "x.plist"));
    EXPECT_TRUE(filesIn(otherRoot / "Preferences").empty());
    // This folder lies outside the temporary home and needs its own removal. The checks above do
    // not end the test when they fail, so this line is still reached.
    fs::remove_all(otherRoot);
}
