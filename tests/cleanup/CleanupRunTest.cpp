#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <utility>

#include "CatalogHome.h"
#include "CleanupHarness.h"
#include "platform/Workspace.h"
#include "platform/sim/SimProcessLauncher.h"
#include "testkit/TempDir.h"

using namespace velmo::cleanup;
using namespace velmo::cleanup::testing;
using std::chrono::system_clock;
namespace fs = std::filesystem;
namespace testkit = velmo::testkit;

namespace {

const char* const kFiles = "Lagi bersihin file aman\u2026";
const char* const kTools = "Lagi bersihin cache package manager\u2026";

bool present(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

}  // namespace

TEST(CleanupRun, CleansTheSelectedCategoriesAndRemovesEmptiedFoldersDeepestFirst) {
    CatalogHome home;
    home.files({".cache/zig/a/b/c/f1", ".cache/zig/a/b/f2", ".cache/zig/d/f3", ".cache/zig/a/keep/.recent",
                ".cache/ruff/x/other"});
    home.folders({".cache/zig/a/b/c/empty"});
    // Too new for the scan, so it stays, and with it the folders that hold it.
    setModified(home.place(".cache/zig/a/keep/.recent"), system_clock::now() + std::chrono::hours(24 * 59));
    CleanupResult result;
    std::int64_t planned = 0;
    {
        auto service = home.service(CatalogHome::noTools(), later());
        const auto plan = runScan(home, service).value;
        ASSERT_TRUE(plan);
        for (const auto file : plan->files)
            if (file.category() == CleanupCategory::developerCaches) planned += file.allocatedSize();
        const auto outcome = runClean(home, service, *plan, {CleanupCategory::developerCaches});
        ASSERT_TRUE(outcome.value);
        EXPECT_EQ(outcome.completions, 1);
        result = *outcome.value;
        // Three files, no action: indices 0 and 2 are reported, then the end.
        EXPECT_EQ(outcome.progress, (std::vector<Report>{{1.0 / 3, kFiles}, {1.0, kFiles}, {1.0, "Beres"}}));
    }
    EXPECT_EQ(result.cleanedBytes, planned);
    EXPECT_EQ(result.skippedCount, 1);  // the scan left the too-new file's place out, and said so
    EXPECT_EQ(result.removedFiles, 3);
    EXPECT_FALSE(result.cancelled);
    for (const char* gone : {".cache/zig/a/b/c/f1", ".cache/zig/a/b/f2", ".cache/zig/d/f3",
                             ".cache/zig/a/b/c/empty", ".cache/zig/a/b/c", ".cache/zig/a/b", ".cache/zig/d"})
        EXPECT_FALSE(present(home.place(gone))) << gone;
    // A hidden entry keeps its folder and the folders around it; the root itself always stays; an
    // unselected category is not touched.
    for (const char* kept : {".cache/zig/a/keep/.recent", ".cache/zig/a/keep", ".cache/zig/a", ".cache/zig",
                             ".cache/ruff/x/other", ".cache/ruff/x"})
        EXPECT_TRUE(present(home.place(kept))) << kept;

    const auto records = logRecords(home);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1]["event"], "cleanup");
    EXPECT_EQ(records[1]["files"], 3);
    EXPECT_EQ(records[1]["bytes"], planned);
    EXPECT_EQ(records[1]["skipped"], 1);
    EXPECT_EQ(records[1]["categories"], nlohmann::json::array({"developerCaches"}));
}

TEST(CleanupRun, AFileOrFolderSwappedForALinkIsNeitherFollowedNorDeleted) {
    CatalogHome home;
    home.files({".cache/zig/f", ".cache/zig/sub/g"});
    testkit::TempDir outside;
    auto service = home.service(CatalogHome::noTools(), later());
    auto plan = runScan(home, service).value;
    ASSERT_TRUE(plan);
    ASSERT_EQ(plan->files.size(), 2u);

    // The very files the scan recorded move out of the root, and links to them take their place:
    // their identity still matches, only the way to them has changed.
    fs::rename(home.place(".cache/zig/f"), outside / "f");
    fs::create_symlink(outside / "f", home.place(".cache/zig/f"));
    fs::rename(home.place(".cache/zig/sub"), outside / "sub");
    fs::create_symlink(outside / "sub", home.place(".cache/zig/sub"));

    const auto result = runClean(home, service, *plan, allCategories()).value;
    ASSERT_TRUE(result);
    EXPECT_EQ(result->cleanedBytes, 0);
    EXPECT_EQ(result->skippedCount, 2);
    EXPECT_TRUE(fs::is_symlink(home.place(".cache/zig/f")));
    EXPECT_TRUE(fs::is_symlink(home.place(".cache/zig/sub")));
    EXPECT_TRUE(fs::exists(outside / "f"));
    EXPECT_TRUE(fs::exists(outside / "sub/g"));
}

TEST(CleanupRun, ARunningOwnerLeavesItsRootAloneFoldersIncludedAndCountsOncePerRoot) {
    CatalogHome home;
    for (int i = 0; i < 10; ++i) home.files({".cache/google-chrome/media/clip" + std::to_string(i)});
    home.files({".cache/zig/z1", ".cache/zig/z2", ".cache/ruff/r"});
    home.folders({".cache/google-chrome/empty", ".cache/zig/empty", ".cache/ruff/empty"});
    auto service = home.service(CatalogHome::noTools(), later());
    const auto plan = runScan(home, service).value;
    ASSERT_TRUE(plan);
    ASSERT_EQ(plan->files.size(), 13u);

    // Started between scan and clean: an application that owns the browser's cache and a process that
    // owns the compiler cache.
    home.workspace->setRunningApplications({{"com.google.Chrome.helper", "Chrome Helper", 7}});
    home.processTable->setRunning({"zig"});
    const auto result = runClean(home, service, *plan, allCategories()).value;
    ASSERT_TRUE(result);
    EXPECT_EQ(result->skippedCount, 2);
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(present(home.place(".cache/google-chrome/media/clip" + std::to_string(i))));
    EXPECT_TRUE(present(home.place(".cache/zig/z1")));
    EXPECT_FALSE(present(home.place(".cache/ruff/r")));
    // Folders below a busy owner's root stay even when empty; other empty folders go.
    EXPECT_TRUE(present(home.place(".cache/google-chrome/empty")));
    EXPECT_TRUE(present(home.place(".cache/zig/empty")));
    EXPECT_FALSE(present(home.place(".cache/ruff/empty")));
}

TEST(CleanupRun, ReadsTheProcessTableOncePerRootAndRechecksEveryFileRightBeforeItGoes) {
    CatalogHome home;
    for (int i = 0; i < 40; ++i)
        home.files({".cache/ruff/d" + std::to_string(i % 4) + "/f" + std::to_string(i)});
    home.files({".cache/zig/z1", ".cache/zig/z2"});
    auto service = home.service(CatalogHome::noTools(), later());
    const auto plan = runScan(home, service).value;
    ASSERT_TRUE(plan);
    ASSERT_EQ(plan->files.size(), 42u);
    for (std::size_t i = 0; i < 40; ++i) ASSERT_EQ(plan->files[i].allowedRoot(), home.place(".cache/ruff"));
    // A file is replaced after the scan: the check right before its removal finds it changed.
    const fs::path replaced = plan->files[30].url();
    fs::remove(replaced);
    std::ofstream(replaced) << "new";

    // The compiler starts once the run has begun, while the first root's files go: the probe when its
    // own root comes finds it.
    const std::size_t queriesBefore = home.processTable->queryCount();
    home.processTable->setOnQuery([table = home.processTable.get(), started = false]() mutable {
        if (!std::exchange(started, true)) table->setRunning({"zig"});
    });
    const auto outcome = runClean(home, service, *plan, allCategories());
    ASSERT_TRUE(outcome.value);
    EXPECT_EQ(home.processTable->queryCount() - queriesBefore, 2u);
    EXPECT_EQ(outcome.value->removedFiles, 39);
    EXPECT_EQ(outcome.value->skippedCount, plan->skippedCount + 2);
    EXPECT_EQ(outcome.value->skips.size(), plan->skips.size() + 2);
    EXPECT_NE(std::find(outcome.value->skips.begin(), outcome.value->skips.end(),
                        CleanupSkip{"changed", "Python tooling cache", {}}),
              outcome.value->skips.end());
    EXPECT_NE(std::find(outcome.value->skips.begin(), outcome.value->skips.end(),
                        CleanupSkip{"active", "compiler cache", {"zig"}}),
              outcome.value->skips.end());
    int left = 0;
    for (int i = 0; i < 40; ++i)
        left += present(home.place(".cache/ruff/d" + std::to_string(i % 4) + "/f" + std::to_string(i)));
    EXPECT_EQ(left, 1);
    EXPECT_TRUE(present(replaced));
    EXPECT_TRUE(present(home.place(".cache/zig/z1")));
    EXPECT_TRUE(present(home.place(".cache/zig/z2")));
    // Every 25th file passed and the last.
    EXPECT_EQ(outcome.progress,
              (std::vector<Report>{{1.0 / 42, kFiles}, {26.0 / 42, kFiles}, {1.0, kFiles}, {1.0, "Beres"}}));
}

namespace {

// Running applications as the simulated workspace answers them; the user cancels while the clean
// run asks for them the third time.
class CancellingWorkspace : public velmo::platform::Workspace {
public:
    explicit CancellingWorkspace(std::shared_ptr<CleanupCancellationToken> token)
        : token_(std::move(token)) {}
    std::vector<velmo::platform::RunningApplication> runningApplications() const override {
        if (++calls_ == 3) token_->cancel();
        return {};
    }
    bool isApplicationInstalled(const std::string&) const override { return false; }
    std::optional<velmo::platform::RunningApplication> frontmostApplication() const override { return {}; }

private:
    std::shared_ptr<CleanupCancellationToken> token_;
    mutable std::atomic<int> calls_{0};
};

}  // namespace

TEST(CleanupRun, CancelledMidRunStopsBeforeTheNextFileAndSkipsTheLaterPhases) {
    CatalogHome home;
    for (int i = 0; i < 5; ++i) home.files({".cache/google-chrome/sub/clip" + std::to_string(i)});
    auto plan = [&] {
        auto service = home.service(CatalogHome::noTools(), later());
        return runScan(home, service).value;
    }();
    ASSERT_TRUE(plan);
    ASSERT_EQ(plan->files.size(), 5u);

    auto token = std::make_shared<CleanupCancellationToken>();
    // The browser's files have owners, so the running applications are read for each of them.
    home.workspace = nullptr;
    auto cancelling = std::make_shared<CancellingWorkspace>(token);
    CleanupService service(velmo::platform::Locations::fromMap(home.environment), later(), home.log,
                           cancelling, home.mainLoop,
                           std::make_shared<velmo::platform::sim::SimProcessLauncher>(), home.processTable,
                           CatalogHome::noTools());
    const auto outcome = runClean(home, service, *plan, allCategories(), token);
    ASSERT_TRUE(outcome.value);
    EXPECT_TRUE(outcome.value->cancelled);
    int left = 0;
    for (int i = 0; i < 5; ++i)
        left += present(home.place(".cache/google-chrome/sub/clip" + std::to_string(i)));
    EXPECT_EQ(left, 2);
    EXPECT_TRUE(present(home.place(".cache/google-chrome/sub")));
    EXPECT_EQ(outcome.progress, (std::vector<Report>{{0.2, kFiles}, {1.0, "Dibatalkan"}}));
}

TEST(CleanupRun, ReportsEveryTwentyFifthFileAndEachToolActionAgainstTheItemTotal) {
    struct Case {
        int files;
        int actions;
        std::vector<Report> progress;
    };
    const Case cases[] = {
        {0, 0, {{1.0, "Beres"}}},
        {26, 0, {{1.0 / 26, kFiles}, {1.0, kFiles}, {1.0, "Beres"}}},
        {27, 0, {{1.0 / 27, kFiles}, {26.0 / 27, kFiles}, {1.0, kFiles}, {1.0, "Beres"}}},
        {3, 1, {{0.25, kFiles}, {0.75, kFiles}, {0.75, kTools}, {1.0, kTools}, {1.0, "Beres"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.files) + " files, " + std::to_string(c.actions) + " actions");
        CatalogHome home;
        // Files that are gone by now and an action whose tool is nowhere: each is passed over.
        CleanupPlan plan;
        plan.skippedCount = 3;
        for (int i = 0; i < c.files; ++i) {
            CleanupFile file;
            file.url = home.place(".cache/zig/gone" + std::to_string(i));
            file.allowedRoot = home.place(".cache/zig");
            file.category = CleanupCategory::developerCaches;
            plan.files.push_back(file);
        }
        for (int j = 0; j < c.actions; ++j) {
            CleanupExternalAction action;
            action.kind = CleanupExternalAction::Kind::toolCache(CleanupExternalAction::ToolCache::npm);
            plan.externalActions.push_back(action);
        }
        auto service = home.service();
        const auto outcome = runClean(home, service, plan, allCategories());
        ASSERT_TRUE(outcome.value);
        EXPECT_EQ(outcome.progress, c.progress);
        EXPECT_EQ(outcome.value->skippedCount, 3 + c.files + c.actions);
        EXPECT_EQ(outcome.value->cleanedBytes, 0);
    }
}

TEST(CleanupRun, TheTrashKeepsItsTwoFoldersAndADescriptionGoesOnlyWithItsItem) {
    const std::string trash = ".local/share/Trash/";
    struct Case {
        const char* name;
        std::vector<std::string> files;  // below the Trash
        std::vector<std::string> gone;
        std::vector<std::string> kept;
    };
    const Case cases[] = {
        {"everything in it goes",
         {"files/a.txt", "info/a.txt.trashinfo", "files/dir/x", "info/dir.trashinfo"},
         {"files/a.txt", "info/a.txt.trashinfo", "files/dir", "info/dir.trashinfo"},
         {"files", "info"}},
        {"items that stay keep their descriptions",
         // A trashed folder with a protected name is never entered; a folder that keeps a file with a
         // second name stays; a description whose item went earlier goes.
         {"files/Documents/letter", "info/Documents.trashinfo", "files/shared/twin", "info/shared.trashinfo",
          "info/earlier.trashinfo", "files/b", "info/b.trashinfo"},
         {"info/earlier.trashinfo", "files/b", "info/b.trashinfo"},
         {"files/Documents/letter", "info/Documents.trashinfo", "files/shared/twin",
          "info/shared.trashinfo"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CatalogHome home;
        for (const auto& file : c.files) home.files({trash + file});
        if (fs::exists(home.place(trash + "files/shared/twin")))
            fs::create_hard_link(home.place(trash + "files/shared/twin"), home.place("twin"));
        auto service = home.service(CatalogHome::noTools(), later());
        const auto plan = runScan(home, service).value;
        ASSERT_TRUE(plan);
        ASSERT_TRUE(runClean(home, service, *plan, {CleanupCategory::trash}).value);
        for (const auto& path : c.gone) EXPECT_FALSE(present(home.place(trash + path))) << path;
        for (const auto& path : c.kept) EXPECT_TRUE(present(home.place(trash + path))) << path;
    }
}
