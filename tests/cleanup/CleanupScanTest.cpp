/*
 * Runs whole scans over throwaway home folders and checks the plan, the progress reports and the
 * log record that come out. Each test first lays out files and, where needed, the simulated
 * running programs, then builds the service, scans, and compares paths relative to the home
 * folder. Tests that read the log do so after the block holding the service has ended. The clock
 * handed to the service sets the age of files, and because the scan calls it while visiting roots,
 * some tests also use it as a hook to act at a known moment.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <map>

#include "CatalogHome.h"
#include "CleanupHarness.h"
#include "cleanup/CleanupDirectoryWalk.h"
#include "testkit/PrivateMount.h"
#include "testkit/TempDir.h"

using namespace std::chrono_literals;
using namespace velmo::cleanup;
using namespace velmo::cleanup::testing;
using std::chrono::system_clock;
namespace fs = std::filesystem;
namespace testkit = velmo::testkit;

namespace {

// Must match the reported text exactly, including the ellipsis as one character rather than three
// dots.
std::string scanning(const std::string& label) { return "Lagi cek " + label + "\u2026"; }

}  // namespace

// Five things are left out here, each for a planned reason: the browser cache and the automation
// browser cache because their owners run, the link in the ruff folder, the file with two names,
// and the .git folder. Adding a file to this tree changes the counts, the byte total and possibly
// the folder list below.
TEST(CleanupScan, BuildsAPlanByCategoryWithItsSkipReasonsProgressAndLogRecord) {
    CatalogHome home;
    home.files({".local/share/Trash/files/old.txt", ".local/share/Trash/info/old.txt.trashinfo",
                ".vagrant.d/tmp/app/a.box", ".cache/google-chrome/Default/Cache/clip.bin",
                ".cache/ms-playwright/chromium/z", ".cache/ruff/0/a", ".cache/swift-package-manager/single",
                ".cache/swift-package-manager/linked", ".cache/zig/o/b", ".cache/zig/.git/config"});
    // Large enough to give the byte total a firm lower bound: with blocks of 4096 bytes, 20000
    // bytes take up five blocks, or 20480 bytes.
    testkit::writeFile(home.place(".cache/ruff/big"), std::string(20000, 'x'));
    home.links({{".cache/ruff/link", "elsewhere"}});
    // Both names lie in the same root and refer to one file with a link count of two. Neither may
    // be planned, since deleting one name frees no space, and the pair shows up as a single
    // identity skip.
    fs::create_hard_link(home.place(".cache/swift-package-manager/linked"),
                         home.place(".cache/swift-package-manager/second-name"));
    home.workspace->setRunningApplications({{"com.google.Chrome", "Google Chrome", 42}});
    home.processTable->setRunning({"playwright"});

    {
        auto service = home.service(CatalogHome::noTools(), later());
        const auto outcome = runScan(home, service);
        ASSERT_TRUE(outcome.value);
        EXPECT_EQ(outcome.completions, 1);
        // Completion has to be the last thing a caller hears; a report after it would reach a
        // caller that already considers the scan over.
        EXPECT_FALSE(outcome.progressAfterCompletion);
        const CleanupPlan& plan = *outcome.value;

        // Root and category are checked together with the path, so a file found through the wrong
        // root fails even when its path is right.
        struct Found {
            std::string root;
            CleanupCategory category;
            bool operator==(const Found&) const = default;
        };
        std::map<std::string, Found> found;
        std::int64_t total = 0;
        for (const auto file : plan.files) {
            // Keyed by path, so the order of the files in the plan plays no part in this
            // comparison.
            found[home.describe(file.url())] = {home.describe(file.allowedRoot()), file.category()};
            total += file.allocatedSize();
        }
        const std::map<std::string, Found> expected{
            {".cache/ruff/0/a", {".cache/ruff", CleanupCategory::applicationCaches}},
            {".cache/ruff/big", {".cache/ruff", CleanupCategory::applicationCaches}},
            {".cache/swift-package-manager/single",
             {".cache/swift-package-manager", CleanupCategory::packageManagerCaches}},
            {".cache/zig/o/b", {".cache/zig", CleanupCategory::developerCaches}},
            {".local/share/Trash/files/old.txt", {".local/share/Trash", CleanupCategory::trash}},
            {".local/share/Trash/info/old.txt.trashinfo", {".local/share/Trash", CleanupCategory::trash}},
            {".vagrant.d/tmp/app/a.box", {".vagrant.d/tmp", CleanupCategory::temporaryAndLogs}},
        };
        EXPECT_TRUE(found == expected);
        EXPECT_EQ(plan.reclaimableBytes, total);
        EXPECT_GE(total, 20000);
        EXPECT_EQ(plan.skippedCount, 5);
        EXPECT_TRUE(plan.externalActions.empty());

        // Every folder met, none behind the link or inside the protected folder, deepest first;
        // equal depths in the order they were met, which across roots is catalog order. The
        // Trash's own "files" and "info" are never for removal.
        std::vector<std::string> directories;
        for (const auto& directory : plan.directories) directories.push_back(home.describe(directory));
        // All three folders lie equally deep, so depth does not separate them and catalog order
        // alone decides.
        EXPECT_EQ(directories,
                  (std::vector<std::string>{".vagrant.d/tmp/app", ".cache/ruff/0", ".cache/zig/o"}));

        // Seven roots exist in this tree. Each is reported before it is visited, as its index
        // divided by seven, and the two roots with running owners are reported and counted as
        // well.
        const double n = 7;
        EXPECT_EQ(outcome.progress, (std::vector<Report>{{0 / n, scanning("Trash")},
                                                         {1 / n, scanning("browser cache")},
                                                         {2 / n, scanning("virtualization temporary files")},
                                                         {3 / n, scanning("automation browser cache")},
                                                         {4 / n, scanning("Python tooling cache")},
                                                         {5 / n, scanning("Swift package cache")},
                                                         {6 / n, scanning("compiler cache")},
                                                         {1.0, "Scan beres"}}));
    }
    const auto records = logRecords(home);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["event"], "scan");
    EXPECT_EQ(records[0]["files"], 7);
    EXPECT_EQ(records[0]["skipped"], 5);
    // The reasons add up to the skipped count: 2 + 1 + 1 + 1 = 5. The two active ones are one root
    // held by a running application and one held by a running process.
    EXPECT_EQ(records[0]["skipReasons"],
              nlohmann::json::parse(R"({"active":2,"identity":1,"protected":1,"symlink":1})"));
}

// The clock stands exactly seven days after the cutoff, so the first file is precisely seven days
// old and is taken, while the second falls short by one microsecond. The file system must store
// times at least that finely, or both files would carry the same date.
TEST(CleanupScan, TakesAFileExactlyAtTheAgeCutoffButNotOneAMomentNewer) {
    CatalogHome home;
    home.files({".cache/zig/at-cutoff", ".cache/zig/newer"});
    const system_clock::time_point cutoff = system_clock::from_time_t(1735689600);  // 2025-01-01
    setModified(home.place(".cache/zig/at-cutoff"), cutoff);
    setModified(home.place(".cache/zig/newer"), cutoff + 1us);
    auto service = home.service(CatalogHome::noTools(), [&] { return cutoff + std::chrono::hours(24 * 7); });
    const auto plan = runScan(home, service).value;
    ASSERT_TRUE(plan);
    EXPECT_EQ(describeFiles(home, *plan), std::vector<std::string>{".cache/zig/at-cutoff"});
    ASSERT_EQ(plan->files.size(), 1u);
    // The date must come back from disk without rounding; a plan that kept whole seconds only
    // would still pass for this value, which is why the newer file above carries the microsecond.
    EXPECT_EQ(plan->files[0].modificationDate(), cutoff);
    // The newer file is left out, and said so once for its place.
    EXPECT_EQ(plan->skippedCount, 1);
    ASSERT_EQ(plan->skips.size(), 1u);
    EXPECT_EQ(plan->skips[0].kind + ":" + plan->skips[0].label, "recent:compiler cache");
}

TEST(CleanupScan, NeverListsTheProgramsOwnLogFolder) {
    CatalogHome home;
    // The program's log folder lies inside a root here.
    home.setVariable("XDG_STATE_HOME", home.place(".vagrant.d/tmp").string());
    // One log lies directly in the program's folder and one a level deeper, so the whole subtree
    // has to be left out and not just the current log. The third file sits directly in the root
    // and shows that the rest of the root is still scanned.
    home.files(
        {".vagrant.d/tmp/Velmo/optimizer.log", ".vagrant.d/tmp/Velmo/older/x.log", ".vagrant.d/tmp/app.log"});
    {
        auto service = home.service(CatalogHome::noTools(), later());
        const auto plan = runScan(home, service).value;
        ASSERT_TRUE(plan);
        EXPECT_EQ(describeFiles(home, *plan), std::vector<std::string>{".vagrant.d/tmp/app.log"});
        EXPECT_TRUE(plan->directories.empty());
        // Leaving out the program's own folder is silent, unlike a protected folder, which counts
        // as a skip.
        EXPECT_EQ(plan->skippedCount, 0);
    }
    // The record went to the very folder the scan left alone.
    const auto records = logRecords(home);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["files"], 1);
}

TEST(CleanupScan, CancelledMidScanKeepsWhatEarlierRootsFoundAndStillCompletes) {
    CatalogHome home;
    home.files({".cache/ruff/a", ".cache/ruff/b", ".cache/zig/c"});
    // Shared, because the clock is passed on as a callable that may be copied, and all copies must
    // count the same visits.
    auto token = std::make_shared<CleanupCancellationToken>();
    // The age clock is read once per root visited: the user cancels while the second root starts.
    auto visits = std::make_shared<std::atomic<int>>(0);
    auto service = home.service(CatalogHome::noTools(), [token, visits] {
        if (++*visits == 2) token->cancel();
        // Sixty days ahead, so that files created a moment ago count as old enough.
        return system_clock::now() + std::chrono::hours(24 * 60);
    });
    const auto outcome = runScan(home, service, token);
    ASSERT_TRUE(outcome.value);
    EXPECT_EQ(outcome.completions, 1);
    EXPECT_EQ(describeFiles(home, *outcome.value),
              (std::vector<std::string>{".cache/ruff/a", ".cache/ruff/b"}));
    // The second root was already announced at 0.5 when the cancel came, so its report appears
    // although its file is missing from the plan. A cancelled scan ends with the same closing text
    // as a finished one.
    EXPECT_EQ(outcome.progress, (std::vector<Report>{{0.0, scanning("Python tooling cache")},
                                                     {0.5, scanning("compiler cache")},
                                                     {1.0, "Scan beres"}}));
}

// A limit of zero has passed as soon as it is checked, which makes both cases independent of
// machine speed. The scan limit ends everything before a root is announced and counts once; the
// root limit ends only the root at hand, so both roots are announced and each adds a timeout,
// giving two.
TEST(CleanupScan, TimeLimitsCutTheScanOrEachRootShort) {
    struct Case {
        const char* name;
        std::chrono::seconds scanLimit;
        std::chrono::seconds rootLimit;
        std::vector<Report> progress;
        nlohmann::json reasons;
        int skipped;
    };
    const Case cases[] = {
        {"the whole scan's limit has passed before the first root",
         0s,
         20s,
         {{1.0, "Scan beres"}},
         R"({"timeout":1})"_json,
         1},
        {"each root's limit passes at its first item",
         120s,
         0s,
         {{0.0, scanning("Python tooling cache")}, {0.5, scanning("compiler cache")}, {1.0, "Scan beres"}},
         R"({"timeout":2})"_json,
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CatalogHome home;
        home.files({".cache/ruff/a", ".cache/zig/c"});
        {
            auto options = CatalogHome::noTools();
            options.scanLimit = c.scanLimit;
            options.rootLimit = c.rootLimit;
            auto service = home.service(options, later());
            const auto outcome = runScan(home, service);
            ASSERT_TRUE(outcome.value);
            EXPECT_TRUE(outcome.value->files.empty());
            EXPECT_EQ(outcome.value->skippedCount, c.skipped);
            EXPECT_EQ(outcome.progress, c.progress);
        }
        const auto records = logRecords(home);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0]["skipReasons"], c.reasons);
    }
}

TEST(CleanupScan, ListsContainerRootsWithTheBoundedListingAndCountsAFailedOneAsATimeout) {
    // A project's bytecode cache that lies in a folder of that name.
    const std::string root = "Projects/Library/Containers/tool/__pycache__";
    testkit::TempDir bin;
    // Fails at once instead of hanging, so the timeout counted below stems from the failed listing
    // and not from time running out.
    testkit::writeFile(bin / "failing-find", "#!/bin/sh\nexit 1\n");
    ::chmod((bin / "failing-find").c_str(), 0700);
    struct Case {
        std::string find;
        std::vector<std::string> files;
        nlohmann::json reasons;
    };
    // Both cases use the same tree and differ only in the executable. With the failing one the
    // plan is empty and even the link goes unreported, which shows that no ordinary walk takes
    // over when the listing fails.
    const Case cases[] = {
        // The link inside the container is passed over like any other.
        {"/usr/bin/find", {root + "/a", root + "/deeper/b"}, R"({"symlink":1})"_json},
        {(bin / "failing-find").string(), {}, R"({"timeout":1})"_json},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.find);
        CatalogHome home;
        home.files({root + "/a", root + "/deeper/b"});
        home.links({{root + "/link", "elsewhere"}});
        {
            auto options = CatalogHome::noTools();
            options.findExecutable = c.find;
            auto service = home.service(options, later());
            const auto plan = runScan(home, service).value;
            ASSERT_TRUE(plan);
            EXPECT_EQ(describeFiles(home, *plan), c.files);
        }
        const auto records = logRecords(home);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0]["skipReasons"], c.reasons);
    }
}

// Not knowing what runs is treated as everything running, so a root with an owner process is
// skipped rather than risked. Roots that name no process are unaffected.
TEST(CleanupScan, AnUnreadableProcessTableCountsEveryOwnerProcessAsRunning) {
    CatalogHome home;
    home.files({".cache/zig/c", ".local/share/Trash/files/t"});
    home.processTable->setUnreadable(true);
    auto service = home.service(CatalogHome::noTools(), later());
    const auto plan = runScan(home, service).value;
    ASSERT_TRUE(plan);
    // The Trash names no owner process; the compiler cache does ("zig").
    EXPECT_EQ(describeFiles(home, *plan), std::vector<std::string>{".local/share/Trash/files/t"});
    EXPECT_EQ(plan->skippedCount, 1);
}

TEST(CleanupScan, ReadsTheProcessTableOnceForTheRootsAndThePackageManagers) {
    // npm runs as node: then it gets no estimate. The compiler cache's owner is zig.
    struct Case {
        std::set<std::string> running;
        std::vector<std::string> files;
        std::size_t actions;
    };
    // Each running process blocks only what belongs to it: node removes the npm action and leaves
    // the compiler cache file, zig does the reverse.
    const Case cases[] = {
        {{}, {".cache/zig/c"}, 1},
        {{"node"}, {".cache/zig/c"}, 0},
        {{"zig"}, {}, 1},
    };
    for (const auto& c : cases) {
        CatalogHome home;
        home.files({".cache/zig/c", ".npm/_cacache/x"});
        const fs::path bin = home.dir / "bin";
        // Does nothing and succeeds, which is enough for npm to be found and get an action.
        testkit::writeFile(bin / "npm", "#!/bin/sh\n");
        ::chmod((bin / "npm").c_str(), 0700);
        home.processTable->setRunning(c.running);
        auto options = CatalogHome::noTools();
        options.tools.searchFolders = {bin};
        auto service = home.service(options, later());
        const auto plan = runScan(home, service).value;
        ASSERT_TRUE(plan);
        // The home is new for each case, so this is the total: one snapshot serves both the roots
        // and the package managers.
        EXPECT_EQ(home.processTable->queryCount(), 1u);
        EXPECT_EQ(describeFiles(home, *plan), c.files);
        EXPECT_EQ(plan->externalActions.size(), c.actions);
    }
}

TEST(CleanupScan, AsksThePackageManagersWhileItWalksTheRoots) {
    // pnpm, asked for its store, first signals on a pipe; the walk's first root waits for that
    // signal before it goes on. Asked only after the walk, the tool would find no reader and the
    // walk would wait in vain, until the bound below.
    CatalogHome home;
    home.files({".cache/ruff/a", ".local/share/pnpm/store/v3/x"});
    const fs::path signal = home.dir / "asked";
    // Opening a named pipe for writing blocks until someone opens it for reading. The script
    // therefore hangs at its echo until the clock below opens the other end, which ties the two
    // sides together without sleeping.
    ASSERT_EQ(::mkfifo(signal.c_str(), 0600), 0);
    const fs::path bin = home.dir / "bin";
    testkit::writeFile(bin / "pnpm", "#!/bin/sh\necho asked > '" + signal.string() + "'\n");
    ::chmod((bin / "pnpm").c_str(), 0700);
    // Has three states: empty when the clock was not called at all, false when the wait was in
    // vain, true when the signal arrived. The two checks after the scan tell them apart.
    auto askedBeforeTheWalk = std::make_shared<std::optional<bool>>();
    auto options = CatalogHome::noTools();
    options.tools.searchFolders = {bin};
    options.tools.folderQueryTimeout = 2.0;  // ends the tool that waits for a reader in vain
    auto service = home.service(options, [signal, askedBeforeTheWalk] {
        // Only the first call waits; later calls find the value set and return the time at once.
        if (!askedBeforeTheWalk->has_value()) {
            // Without the non-blocking flag this open would itself wait for a writer, outside the
            // ten-second bound of the poll. The poll result counts only if there is data to read,
            // so a writer that merely hung up does not pass for a signal.
            const int fd = ::open(signal.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            pollfd wait{fd, POLLIN, 0};
            *askedBeforeTheWalk = fd >= 0 && ::poll(&wait, 1, 10000) == 1 && (wait.revents & POLLIN);
            if (fd >= 0) ::close(fd);
        }
        return system_clock::now() + std::chrono::hours(24 * 60);
    });
    const auto plan = runScan(home, service).value;
    ASSERT_TRUE(plan);
    ASSERT_TRUE(askedBeforeTheWalk->has_value());
    EXPECT_TRUE(**askedBeforeTheWalk) << "the walk began before the package managers were asked";
    // The store's file is not listed for deletion; pnpm appears only as an action to be run by the
    // tool itself.
    EXPECT_EQ(describeFiles(home, *plan), (std::vector<std::string>{".cache/ruff/a"}));
    ASSERT_EQ(plan->externalActions.size(), 1u);
    EXPECT_EQ(plan->externalActions[0].kind.tool(), CleanupExternalAction::ToolCache::pnpm);
}

TEST(CleanupScan, StaysOnTheRootsMountAndStopsAtTheFolderDepthLimit) {
    // Before any thread of the test starts.
    const std::string unavailable = testkit::PrivateMount::enterNamespace();
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
    CatalogHome home;
    home.files({".cache/zig/own", ".cache/wget/own", "elsewhere/bound"});
    home.folders({".cache/zig/tmpfs", ".cache/wget/bind"});
    // Folders at depths 1 to 255 with a file at the limit, 256, beside a folder that is not
    // entered any more.
    std::string deep = ".cache/ruff";
    for (int depth = 1; depth < CleanupDirectoryWalk::kDepthLimit; ++depth) deep += "/d";
    // The file at depth 256 is still taken, but the folder beside it at the same depth is not
    // entered. The two files below that folder lead to one depth skip between them, because
    // neither is ever reached.
    home.files({deep + "/atTheLimit", deep + "/d/below", deep + "/d/d/further"});
    {
        // Another file system, and a folder of the same one bound in place.
        testkit::PrivateMount tmpfs(home.place(".cache/zig/tmpfs"));
        // A bind mount of the same file system has the same device number as its surroundings, so
        // comparing device numbers alone would not notice this one. The tmpfs above covers the
        // case where they differ.
        testkit::PrivateMount bind(home.place("elsewhere"), home.place(".cache/wget/bind"));
        // Written after mounting, so the file lands on the mounted file system and not in the
        // folder hidden beneath it.
        testkit::writeFile(home.place(".cache/zig/tmpfs/mounted"));
        // Confirms that the bind is in effect; otherwise the file's absence from the plan would
        // prove nothing.
        ASSERT_TRUE(fs::exists(home.place(".cache/wget/bind/bound")));

        auto service = home.service(CatalogHome::noTools(), later());
        const auto plan = runScan(home, service).value;
        ASSERT_TRUE(plan);
        EXPECT_EQ(describeFiles(home, *plan),
                  (std::vector<std::string>{deep + "/atTheLimit", ".cache/wget/own", ".cache/zig/own"}));
        // Folders the scan did not enter must not be offered for removal either, since nothing is
        // known about what they hold.
        for (const auto& directory : plan->directories) {
            EXPECT_NE(home.describe(directory), ".cache/zig/tmpfs");
            EXPECT_NE(home.describe(directory), ".cache/wget/bind");
            EXPECT_NE(home.describe(directory), deep + "/d");
        }
    }
    const auto records = logRecords(home);
    ASSERT_EQ(records.size(), 1u);
    // One mount skip comes from each of the two mount points, each in a root of its own.
    EXPECT_EQ(records[0]["skipReasons"], nlohmann::json::parse(R"({"depth":1,"mount":2})"));
}
