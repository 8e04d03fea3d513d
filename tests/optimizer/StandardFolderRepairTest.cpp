/*
 * Checks how a user's standard folders are located and how missing owner permissions on them are
 * restored, using real directories, links and modes under a temporary home. The location test
 * compares the parsed user-dirs file with the xdg-user-dir tool, then checks the folder list built
 * from it. The repair tests set up modes first, run the repair once or twice, and read the modes
 * back from disk. Counts and issue texts in the report have to agree with what happened to each
 * folder. The last test checks only how those counts become a summary line.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "optimizer/OptimizerMaintenancePolicy.h"
#include "platform/linux/PosixProcessLauncher.h"
#include "testkit/TempDir.h"

using velmo::optimizer::OptimizerMaintenancePolicy;
using velmo::optimizer::StandardFolderRepairReport;
using velmo::platform::Locations;
using velmo::platform::OutputRoute;
using velmo::platform::ProcessRequest;
using velmo::platform::linux_impl::PosixProcessLauncher;
using velmo::testkit::modeOf;
using velmo::testkit::TempDir;
namespace fs = std::filesystem;

namespace {

// Serves as both user and group id in the ownership test, which runs as root, so it differs from
// the user doing the repair.
constexpr uid_t kOtherUser = 65534;

// Sets the mode in a separate step because the umask limits the mode a directory is created with.
// chmod gives exactly the bits asked for, including set-id and sticky.
fs::path folder(const fs::path& path, mode_t mode) {
    fs::create_directories(path);
    ::chmod(path.c_str(), mode);
    return path;
}

// Only HOME is given, so the folders are resolved from the temporary home rather than from the
// settings of the user running the tests.
Locations locationsAt(const fs::path& home) { return Locations::fromMap({{"HOME", home.string()}}); }

// Writing the file also brings .config into being, which is why the repair test finds that folder
// and counts it.
void writeUserDirs(const fs::path& home, const std::string& lines) {
    velmo::testkit::writeFile(home / ".config/user-dirs.dirs", lines);
}

}  // namespace

TEST(StandardFolders, FollowUserDirsAsXdgUserDirResolvesThem) {
    TempDir dir;
    const fs::path home = dir / "home";
    fs::create_directories(home);
    // Covers an escaped quote, a repeated key, a path outside home, and a folder set to home
    // itself. PUBLICSHARE has no line, so its fallback is tested too.
    writeUserDirs(home,
                  "# written by xdg-user-dirs-update\n"
                  "XDG_DESKTOP_DIR=\"$HOME/Escritorio\"\n"
                  "XDG_DOCUMENTS_DIR=\"$HOME/Documentos\"\n"
                  "XDG_DOWNLOAD_DIR=\"$HOME/Desc\\\"argas\"\n"
                  "XDG_MUSIC_DIR=\"" +
                      (dir / "elsewhere/Música").string() +
                      "\"\n"
                      "XDG_MUSIC_DIR=\"$HOME/Música\"\n"  // a later line wins
                      "XDG_PICTURES_DIR=\"$HOME\"\n"
                      "XDG_VIDEOS_DIR=\"" +
                      (dir / "Vídeos").string() + "\"\n");
    const auto locations = locationsAt(home);
    // Maps the names the tool takes as arguments to the enum values that should resolve to the
    // same path.
    const std::map<std::string, Locations::UserDirectory> keys{
        {"DESKTOP", Locations::UserDirectory::desktop},
        {"DOCUMENTS", Locations::UserDirectory::documents},
        {"DOWNLOAD", Locations::UserDirectory::download},
        {"VIDEOS", Locations::UserDirectory::videos},
        {"MUSIC", Locations::UserDirectory::music},
        {"PICTURES", Locations::UserDirectory::pictures},
        {"PUBLICSHARE", Locations::UserDirectory::publicShare},
    };
    PosixProcessLauncher launcher;
    for (const auto& [key, directory] : keys) {
        SCOPED_TRACE(key);
        ProcessRequest request;
        request.executable = "/usr/bin/xdg-user-dir";
        request.arguments = {key};
        // The tool gets only these two variables, so it reads the user-dirs file written above and
        // not the one of the real user.
        request.environment = {{"HOME", home.string()}, {"PATH", "/usr/bin:/bin"}};
        request.standardOutput = OutputRoute::capture;
        request.timeout = std::chrono::seconds(30);
        const auto result = launcher.run(request);
        ASSERT_TRUE(result.succeeded());
        // The tool ends its output with a newline, so one is added to the expected path.
        EXPECT_EQ(locations.userDirectory(directory).string() + "\n", result.standardOutput);
    }

    // Pictures and Public resolve to home: switched off. Videos lies outside home: its full path.
    EXPECT_EQ(OptimizerMaintenancePolicy::standardFolders(locations),
              (std::vector<OptimizerMaintenancePolicy::StandardFolder>{
                  {"Home", home},
                  {"Escritorio", home / "Escritorio"},
                  {"Documentos", home / "Documentos"},
                  {"Desc\"argas", home / "Desc\"argas"},
                  {(dir / "Vídeos").string(), dir / "Vídeos"},
                  {"Música", home / "Música"},
                  {".config", home / ".config"},
                  {".local/share", home / ".local/share"},
                  {".cache", home / ".cache"},
                  {".local/state", home / ".local/state"},
              }));
}

// Gives each folder a different condition and checks the report against the modes on disk. The
// eight folders checked split into 3 repaired, 2 unchanged and 3 issues.
TEST(StandardFolderRepair, AddsOnlyMissingOwnerBitsAndReportsEveryOtherFolder) {
    TempDir dir;
    const fs::path home = folder(dir / "home", 0755);
    writeUserDirs(home,
                  "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\nXDG_MUSIC_DIR=\"$HOME/Music\"\n"
                  "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\nXDG_PICTURES_DIR=\"$HOME/Pictures\"\n"
                  "XDG_VIDEOS_DIR=\"$HOME/Videos\"\nXDG_PUBLICSHARE_DIR=\"$HOME/Public\"\n");
    ::chmod((home / ".config").c_str(), 0700);
    folder(home / "Desktop", 02500);  // set-id bit stays
    // Lacks only owner write. The repair reaches it through the Documents link, which is
    // acceptable because the target lies inside home.
    folder(home / "real-docs", 0500);
    fs::create_directory_symlink(home / "real-docs", home / "Documents");  // repaired through the link
    velmo::testkit::writeFile(home / "Music", "not a folder");
    // Its mode needs no repair, so the issue for Downloads comes from its location alone.
    folder(dir / "outside", 0700);
    fs::create_directory_symlink(dir / "outside", home / "Downloads");
    fs::create_directory_symlink(home / "gone", home / "Pictures");  // dangling
    folder(home / "Videos", 01300);                                  // sticky bit stays
    // No Public folder: not counted.

    const auto report = OptimizerMaintenancePolicy::repairStandardFolderAccess(locationsAt(home), ::getuid());
    // Folders that do not exist are left out of the count, such as .cache and .local/share. The
    // dangling Pictures link is counted, because the link itself exists.
    EXPECT_EQ(report.checkedCount,
              8);  // Home, Desktop, Documents, Downloads, Videos, Music, Pictures, .config
    EXPECT_EQ(report.repairedCount, 3);
    // Home and .config, whose owner bits were already complete.
    EXPECT_EQ(report.unchangedCount, 2);
    // Issues follow the order of the folder list, not the order in which this test created them.
    EXPECT_EQ(report.issues,
              (std::vector<std::string>{"Downloads: berada di luar Home", "Music: bukan folder",
                                        "Pictures: belum bisa dibuka"}));
    // Only the missing owner bits are added: 02500 with 0700 gives 02700, and 01300 below gives
    // 01700.
    EXPECT_EQ(modeOf(home / "Desktop"), 02700u);
    EXPECT_EQ(modeOf(home / "real-docs"), 0700u);
    EXPECT_EQ(modeOf(home / "Videos"), 01700u);
    EXPECT_EQ(modeOf(home), 0755u);

    // A second run finds nothing left to repair.
    const auto again = OptimizerMaintenancePolicy::repairStandardFolderAccess(locationsAt(home), ::getuid());
    EXPECT_EQ(again.repairedCount, 0);
    // The 2 that were fine before plus the 3 just repaired.
    EXPECT_EQ(again.unchangedCount, 5);
}

TEST(StandardFolderRepair, LeavesAFolderOfAnotherUserAlone) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
    TempDir dir;
    const fs::path home = folder(dir / "home", 0700);
    // Mode 0500 lacks owner write, so this folder would be repaired if it belonged to the user;
    // ownership is the only thing that stops it.
    const fs::path desktop = folder(home / "Desktop", 0500);
    ASSERT_EQ(::chown(desktop.c_str(), kOtherUser, kOtherUser), 0);
    const auto report = OptimizerMaintenancePolicy::repairStandardFolderAccess(
        home, {{"Home", home}, {"Desktop", desktop}}, ::getuid());
    EXPECT_EQ(report.issues, std::vector<std::string>{"Desktop: kepemilikan tidak sesuai"});
    EXPECT_EQ(modeOf(desktop), 0500u);
}

TEST(StandardFolderRepair, UndoesAChangeThatDoesNotVerify) {
    TempDir dir;
    const fs::path home = folder(dir / "home", 0700);
    const fs::path documents = folder(home / "Documents", 02500);
    // The last argument is called on the open folder after the change and before it is checked.
    // Setting 0100 there makes the check fail, as if something else had changed the mode in
    // between.
    const auto report = OptimizerMaintenancePolicy::repairStandardFolderAccess(
        home, {{"Documents", documents}}, ::getuid(), [](int fd) { ::fchmod(fd, 0100); });
    EXPECT_EQ(report.repairedCount, 0);
    EXPECT_EQ(report.issues, std::vector<std::string>{"Documents: verifikasi gagal; perubahan dibatalkan"});
    // The mode from before the repair is back, set-id bit included, and not the 0100 set by the
    // callback.
    EXPECT_EQ(modeOf(documents), 02500u);
}

// Covers the four combinations of repaired folders and issues. With neither there is no line at
// all, and only the number of issues matters, so the same text is repeated.
TEST(StandardFolderRepairReport, SummaryLine) {
    const auto summary = [](int repaired, std::size_t issues) {
        StandardFolderRepairReport report;
        report.repairedCount = repaired;
        report.issues.assign(issues, "x: bukan folder");
        return report.userSummary();
    };
    EXPECT_EQ(summary(0, 0), std::nullopt);
    EXPECT_EQ(summary(0, 3), "Akses folder: 3 folder perlu ditinjau.");
    EXPECT_EQ(summary(12, 0), "Akses folder: 12 folder berhasil diperbaiki.");
    EXPECT_EQ(summary(2, 1), "Akses folder: 2 diperbaiki; 1 perlu ditinjau.");
}
