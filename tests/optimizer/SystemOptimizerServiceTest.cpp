/*
 * Drives the whole optimizer on simulated parts and checks its results, progress reports, started
 * programs and log record. A SimOptimizer holds the state they share: a temporary home, a main
 * loop, a launcher with a prepared answer per tool, a process table and a search engine. Tests
 * change those answers first and then call run(), which builds the service from facilities() and
 * drives it on the loop. record() comes last, because it drops the service before reading the log.
 * The macOS commands are switched on and answered by the launcher, so none of them has to be
 * installed.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <future>
#include <map>
#include <mutex>

#include "OptimizeRun.h"
#include "optimizer/SystemOptimizerService.h"
#include "platform/sim/SimDesktopSearch.h"
#include "platform/sim/SimMainLoop.h"
#include "platform/sim/SimProcessLauncher.h"
#include "platform/sim/SimProcessTable.h"
#include "testkit/TempDir.h"

using velmo::cleanup::OptimizerLog;
using velmo::optimizer::OptimizationResult;
using velmo::optimizer::OptimizationSkippedTask;
using velmo::optimizer::SystemOptimizerFacilities;
using velmo::optimizer::SystemOptimizerService;
using velmo::optimizer::testing::logRecords;
using velmo::optimizer::testing::optimizeOnce;
using velmo::optimizer::testing::OptimizeRun;
using velmo::platform::DesktopSearch;
using velmo::platform::Locations;
using velmo::platform::ProcessRequest;
using velmo::platform::ProcessResult;
using velmo::platform::sim::SimDesktopSearch;
using velmo::platform::sim::SimMainLoop;
using velmo::platform::sim::SimProcessLauncher;
using velmo::platform::sim::SimProcessTable;
using velmo::testkit::TempDir;
using velmo::testkit::writeFile;
namespace fs = std::filesystem;

namespace {

using Strings = std::vector<std::string>;
using Skipped = std::vector<OptimizationSkippedTask>;

// Each of these gets a handler with exit 0 in the constructor, which makes a run without further
// changes succeed in all 16 tasks.
const Strings kMacTools = {
    "/usr/bin/memory_pressure", "/usr/bin/dscacheutil", "/usr/bin/mdutil",  "/usr/bin/qlmanage",
    "/usr/bin/pgrep",           "/usr/bin/killall",     "/usr/sbin/scutil", "/usr/sbin/route",
    "/usr/bin/defaults",        "/usr/sbin/netstat",    "/usr/sbin/arp",    "/usr/bin/mdfind",
    "/usr/sbin/diskutil",
};

// The simulated host on a temporary home: every macOS tool answers with exit 0 unless a test says
// otherwise, and an indexer is set up.
struct SimOptimizer {
    // Later members are initialized from earlier ones: home from dir, locations from home, log
    // from locations. Their order has to stay.
    TempDir dir;
    fs::path home = dir / "home";
    Locations locations = Locations::fromMap({{"HOME", home.string()}});
    std::shared_ptr<SimMainLoop> loop = std::make_shared<SimMainLoop>();
    std::shared_ptr<SimProcessLauncher> launcher = std::make_shared<SimProcessLauncher>();
    std::shared_ptr<SimProcessTable> processes = std::make_shared<SimProcessTable>();
    std::shared_ptr<SimDesktopSearch> search = std::make_shared<SimDesktopSearch>();
    std::shared_ptr<OptimizerLog> log = std::make_shared<OptimizerLog>(locations);
    // Declared last and so destroyed first, while the loop, the log and the home folder still
    // exist.
    std::shared_ptr<SystemOptimizerService> service;

    SimOptimizer() {
        fs::create_directories(locations.configHome());  // other programs' settings live there
        // Without an engine the task for the indexer's rules would be skipped as unavailable, as
        // the \"no indexer\" case shows.
        search->setEngine(DesktopSearch::Engine::tracker3);
        for (const auto& tool : kMacTools) exitWith(tool, 0);
    }

    // Sets the answer for one tool, replacing the constructor's. The status is captured by value
    // because the handler runs after this call has returned.
    void exitWith(const std::string& tool, int status) {
        launcher->setHandler(tool,
                             [status](const ProcessRequest&) { return SimProcessLauncher::exited(status); });
    }

    // The simulated parts are shared rather than copied, so a test can change them before a run
    // and inspect them afterwards.
    SystemOptimizerFacilities facilities() const {
        SystemOptimizerFacilities facilities;
        facilities.mainLoop = loop;
        facilities.launcher = launcher;
        facilities.processes = processes;
        facilities.search = search;
        facilities.environment = {{"PATH", "/usr/bin:/bin"}};
        // Makes the tasks use the macOS commands on whatever system the tests run.
        facilities.hasMacTools = true;
        facilities.isExecutable = [](const std::string&) { return true; };  // the launcher decides
        // Turns up in the expected killall command, which is limited to this user's processes.
        facilities.userName = "tester";
        return facilities;
    }

    // Builds a new service for each call and keeps it in the member, so a test can go on using
    // that same service.
    std::shared_ptr<OptimizeRun> run() {
        service = std::make_shared<SystemOptimizerService>(log, locations, facilities());
        return optimizeOnce(*service, *loop);
    }

    // The one record of the run; the service and the log are let go.
    nlohmann::json record() {
        service.reset();
        const auto records = logRecords(log);
        // Meant for a single run: after two runs the log holds two records and this check fails.
        EXPECT_EQ(records.size(), 1u);
        return records.empty() ? nlohmann::json() : records.front();
    }

    // The programs started, with their arguments, in order.
    std::vector<Strings> started() const {
        // Flattens each request into one list with the program first, such as \"/usr/bin/mdutil\",
        // \"-s\", \"/\", so a whole run compares with a plain table.
        std::vector<Strings> out;
        for (const auto& request : launcher->requests()) {
            Strings line{request.executable};
            line.insert(line.end(), request.arguments.begin(), request.arguments.end());
            out.push_back(std::move(line));
        }
        return out;
    }
    // Counts one per start, and gives 0 for a tool that was not started.
    int runsOf(const std::string& tool) const { return static_cast<int>(launcher->argumentsOf(tool).size()); }
};

// The 33 reports of a run: the health check, the folder step, two per task and the closing one.
std::vector<OptimizeRun::Report> expectedReports() {
    // One text per task after the folder step, in the order in which the tasks run. There are 15,
    // so the list comes to 2 + 15 * 2 + 1 = 33 reports.
    const Strings texts = {
        "Lagi segerin DNS dan cek pengindeks file…",
        "Lagi segerin thumbnail dan ikon…",
        "Lagi benerin pengaturan aplikasi…",
        "Lagi segerin cache jaringan…",
        "Lagi rapihin database aman…",
        "Lagi jagain metadata folder jaringan…",
        "Lagi balikin pengaturan sistem aman…",
        "Lagi cek jaringan…",
        "Lagi cek kesehatan pengindeks file…",
        "Lagi bersihin aturan pengindeks file lama…",
        "Lagi benerin daftar file terbaru…",
        "Lagi cek kesehatan storage…",
        "Lagi cek aplikasi saat login…",
        "Lagi rapihin database keamanan…",
        "Lagi cek layanan background…",
    };
    std::vector<OptimizeRun::Report> reports{{0.0, "Lagi cek kesehatan komputer ini…"},
                                             {0.0625, "Lagi cek akses folder standar…"}};
    // Each text is reported when its task begins and again when it ends. The first goes from 1/16
    // = 0.0625 to 2/16 = 0.125 and the last from 15/16 to 16/16, after which the closing report
    // repeats 1.0. Sixteenths are exact in binary, so comparing the doubles directly works.
    for (std::size_t i = 0; i < texts.size(); ++i) {
        reports.push_back({static_cast<double>(i + 1) / 16, texts[i]});
        reports.push_back({static_cast<double>(i + 2) / 16, texts[i]});
    }
    reports.push_back({1.0, "Beres"});
    return reports;
}

}  // namespace

TEST(SystemOptimizer, EverythingSucceedsInOrderWithThirtyThreeReportsThenOneCompletion) {
    SimOptimizer f;
    const auto run = f.run();

    ASSERT_EQ(run->completions.size(), 1u);
    EXPECT_EQ(run->completions.front(), (OptimizationResult{16, 0, {}, {}}));
    EXPECT_EQ(run->reports, expectedReports());
    EXPECT_EQ(run->misplaced, 0);

    const std::string query = "kMDItemContentType == 'com.apple.application-bundle'";
    // The full sequence, so an extra, missing or reordered command fails the test. The health
    // check comes first, and the DNS flush appears twice because both the first task and the
    // network cache task ask for it.
    const std::vector<Strings> tools = {
        {"/usr/bin/memory_pressure", "-Q"},
        {"/usr/bin/dscacheutil", "-flushcache"},
        {"/usr/bin/mdutil", "-s", "/"},
        {"/usr/bin/qlmanage", "-r", "cache"},
        {"/usr/bin/pgrep", "-x", "iconservicesagent"},
        {"/usr/bin/killall", "-u", "tester", "iconservicesagent"},
        {"/usr/bin/dscacheutil", "-flushcache"},
        {"/usr/sbin/scutil", "--dns"},
        {"/usr/sbin/route", "-n", "get", "default"},
        {"/usr/bin/defaults", "write", "com.apple.desktopservices", "DSDontWriteNetworkStores", "-bool",
         "true"},
        {"/usr/bin/defaults", "write", "com.apple.desktopservices", "DSDontWriteUSBStores", "-bool", "true"},
        {"/usr/bin/defaults", "read", "NSGlobalDomain", "NSAppSleepDisabled"},
        {"/usr/bin/defaults", "read", "NSGlobalDomain", "NSDisabledAutomaticTermination"},
        {"/usr/bin/defaults", "read", "com.apple.frameworks.diskimages", "skip-verify"},
        {"/usr/bin/defaults", "read", "com.apple.frameworks.diskimages", "skip-verify-locked"},
        {"/usr/bin/defaults", "read", "com.apple.frameworks.diskimages", "skip-verify-remote"},
        {"/usr/sbin/netstat", "-rn"},
        {"/usr/sbin/arp", "-an"},
        {"/usr/bin/mdutil", "-s", "/"},
        {"/usr/bin/mdfind", "-onlyin", "/Applications", query},
        {"/usr/sbin/diskutil", "info", "/"},
        {"/usr/sbin/diskutil", "apfs", "list"},
    };
    EXPECT_EQ(f.started(), tools);
    // Queries to diskutil and reads of defaults get 20 seconds, everything else 30, including the
    // writes of defaults. Calling front() relies on each request having an argument, which the
    // table above confirms.
    for (const auto& request : f.launcher->requests()) {
        const double seconds = request.executable == "/usr/sbin/diskutil" ? 20
                               : request.arguments.front() == "read"      ? 20
                                                                          : 30;
        EXPECT_EQ(request.timeout, ProcessRequest::fromSeconds(seconds)) << request.executable;
    }

    const auto record = f.record();
    // The eight fields are the ones checked below; a new field in the record has to be added to
    // this count.
    EXPECT_EQ(record.size(), 8u) << record.dump();
    EXPECT_EQ(record.value("event", ""), "optimize");
    EXPECT_TRUE(record.contains("timestamp"));
    EXPECT_EQ(record.value("completed", -1), 16);
    EXPECT_EQ(record.value("skipped", -1), 0);
    EXPECT_EQ(record.value("healthCheckPassed", false), true);
    EXPECT_EQ(record.value("foldersChecked", -1), 2);  // the home and settings folders
    EXPECT_EQ(record.value("foldersRepaired", -1), 0);
    EXPECT_EQ(record.value("folderIssues", -1), 0);
    ASSERT_TRUE(record["healthCheckPassed"].is_boolean());
}

TEST(SystemOptimizer, FolderIssuesOnlySkipTheFolderStepWithItsFirstIssueAndASummary) {
    SimOptimizer f;
    // A plain file where a folder belongs cannot be put right by changing permissions, so it
    // remains as an issue.
    writeFile(f.home / "Desktop", "not a folder");
    fs::create_directories(f.locations.caches());
    ::chmod(f.locations.caches().c_str(), 0500);  // repaired: counted, but no issue

    const auto run = f.run();
    ASSERT_EQ(run->completions.size(), 1u);
    // The skipped task carries the issue itself, while the summary counts the repaired folder and
    // the open issue separately. The other 15 tasks go on and complete.
    EXPECT_EQ(run->completions.front(),
              (OptimizationResult{15,
                                  1,
                                  {"Akses folder: 1 diperbaiki; 1 perlu ditinjau."},
                                  {{"Akses folder standar", "Desktop: bukan folder"}}}));
    EXPECT_EQ(run->reports.size(), 33u);

    const auto record = f.record();
    EXPECT_EQ(record.value("completed", -1), 15);
    EXPECT_EQ(record.value("skipped", -1), 1);
    // The home and settings folders as in the run above, plus Desktop and the cache folder that
    // this test creates.
    EXPECT_EQ(record.value("foldersChecked", -1), 4);
    EXPECT_EQ(record.value("foldersRepaired", -1), 1);
    EXPECT_EQ(record.value("folderIssues", -1), 1);
}

TEST(SystemOptimizer, ASummaryOfIssuesAloneEndsInFoldersToReview) {
    SimOptimizer f;
    writeFile(f.home / "Desktop", "not a folder");
    const auto run = f.run();
    ASSERT_EQ(run->completions.size(), 1u);
    // With nothing repaired the summary has a single part and says \"folder\" after the number,
    // unlike the wording for repairs and issues together.
    EXPECT_EQ(run->completions.front().details, Strings{"Akses folder: 1 folder perlu ditinjau."});
    EXPECT_EQ(run->completions.front().completedTasks, 15);
}

TEST(SystemOptimizer, FailingToolsSkipTheirTasksWithTheFixedReasons) {
    // A title and the one fixed reason that goes with it. The cases use these pairs in task order,
    // because the skipped lists are compared as sequences.
    const OptimizationSkippedTask dns{"DNS & pengindeks file",
                                      "Salah satu layanan Linux lagi nggak merespons."};
    const OptimizationSkippedTask previews{"Thumbnail & ikon", "Layanan tampilan desktop lagi sibuk."};
    const OptimizationSkippedTask network{"Cache jaringan", "Pengecekan koneksi Linux belum beres."};
    const OptimizationSkippedTask folders{"Folder jaringan",
                                          "Perlindungan file manager belum bisa dipasang."};
    const OptimizationSkippedTask netState{"Kondisi jaringan", "Linux belum selesai cek jaringan."};
    const OptimizationSkippedTask spotlight{"Kondisi pengindeks file", "Pengindeks file lagi sibuk."};
    const OptimizationSkippedTask storage{"Kondisi penyimpanan",
                                          "Pengecekan storage kelamaan, jadi dilewatin."};

    struct Case {
        const char* name;
        // Applied to the new host before its run starts.
        std::function<void(SimOptimizer&)> setUp;
        Skipped skipped;
        // A tool that is not listed here is not checked; a count of 0 demands that it was not
        // started.
        std::map<std::string, int> runs;  // how often these tools were started
    };
    // The counts show where a task stops. A missing icon agent is no failure, so killall is left
    // out and the task still completes. A failing mdutil is asked twice, by the first task and by
    // the indexer check, and mdfind is then left out. Without an indexer only the rules task is
    // skipped, since the other two ask mdutil.
    const std::vector<Case> cases = {
        // The flush failing: task 1 still asks the indexer, task 4 stops at once.
        {"flush fails",
         [](SimOptimizer& f) { f.exitWith("/usr/bin/dscacheutil", 1); },
         {dns, network},
         {{"/usr/bin/dscacheutil", 2},
          {"/usr/bin/mdutil", 2},
          {"/usr/sbin/scutil", 0},
          {"/usr/sbin/route", 0}}},
        {"icon agent not running",
         [](SimOptimizer& f) { f.exitWith("/usr/bin/pgrep", 1); },
         {},
         {{"/usr/bin/killall", 0}}},
        {"icon agent not running, previews fail",
         [](SimOptimizer& f) {
             // A missing agent alone would pass, so the skip in this case comes from qlmanage.
             f.exitWith("/usr/bin/pgrep", 1);
             f.exitWith("/usr/bin/qlmanage", 1);
         },
         {previews},
         {{"/usr/bin/killall", 0}}},
        {"icon agent not stopped",
         [](SimOptimizer& f) { f.exitWith("/usr/bin/killall", 1); },
         {previews},
         {}},
        {"defaults cannot write", [](SimOptimizer& f) { f.exitWith("/usr/bin/defaults", 1); }, {folders}, {}},
        {"no routing table",
         [](SimOptimizer& f) { f.exitWith("/usr/sbin/netstat", 1); },
         {netState},
         {{"/usr/sbin/arp", 0}}},
        {"index status fails",
         [](SimOptimizer& f) { f.exitWith("/usr/bin/mdutil", 1); },
         {dns, spotlight},
         {{"/usr/bin/mdutil", 2}, {"/usr/bin/mdfind", 0}}},
        {"disk hangs",
         [](SimOptimizer& f) {
             // A diskutil that times out is started once: the second query, the APFS list, does
             // not follow.
             f.launcher->setHandler("/usr/sbin/diskutil",
                                    [](const ProcessRequest&) { return SimProcessLauncher::timedOut(true); });
         },
         {storage},
         {{"/usr/sbin/diskutil", 1}}},
        {"no indexer",
         [](SimOptimizer& f) { f.search->setEngine(DesktopSearch::Engine::none); },
         {{"Aturan pengindeks file", "Nggak tersedia di sistem ini."}},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimOptimizer f;
        c.setUp(f);
        const auto run = f.run();
        ASSERT_EQ(run->completions.size(), 1u);
        const auto& result = run->completions.front();
        EXPECT_EQ(result.skippedTaskDetails, c.skipped);
        EXPECT_EQ(result.skippedTasks, static_cast<int>(c.skipped.size()));
        // A skip only moves a task from one count to the other, and the number of reports stays at
        // 33 as well.
        EXPECT_EQ(result.completedTasks + result.skippedTasks, 16);
        EXPECT_EQ(run->reports.size(), 33u);
        for (const auto& [tool, count] : c.runs) EXPECT_EQ(f.runsOf(tool), count) << tool;
    }
}

// Compares with an undisturbed run instead of fixed values, so the failed check must leave both
// the result and the reports as they were.
TEST(SystemOptimizer, AFailedHealthCheckChangesOnlyTheLogRecord) {
    SimOptimizer passing;
    const auto expected = passing.run();
    SimOptimizer f;
    f.exitWith("/usr/bin/memory_pressure", 1);
    const auto run = f.run();
    ASSERT_EQ(run->completions.size(), 1u);
    EXPECT_EQ(run->completions, expected->completions);
    EXPECT_EQ(run->reports, expected->reports);
    const auto record = f.record();
    // The fallback is true, so a record without the field fails here.
    EXPECT_EQ(record.value("healthCheckPassed", true), false);
    EXPECT_EQ(record.value("completed", -1), 16);
}

TEST(SystemOptimizer, EqualSkippedTasksShareTheirIdentifier) {
    const OptimizationSkippedTask a{"Kondisi jaringan", "Linux belum selesai cek jaringan."};
    const OptimizationSkippedTask b{"Kondisi jaringan", "Linux belum selesai cek jaringan."};
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.id(), b.id());
    // The identifier joins title and reason with a bar, so the same title with another reason gets
    // another identifier.
    EXPECT_EQ(a.id(), "Kondisi jaringan|Linux belum selesai cek jaringan.");
    const OptimizationSkippedTask other{"Kondisi jaringan", "Nggak tersedia di sistem ini."};
    EXPECT_NE(a, other);
    EXPECT_NE(a.id(), other.id());
}

TEST(SystemOptimizer, RunsAreIndependentAndEachCompletesOnce) {
    SimOptimizer f;
    const auto first = f.run();
    // Uses the service that the first run left in place, which shows that one service can serve
    // several runs.
    const auto second = optimizeOnce(*f.service, *f.loop);
    ASSERT_EQ(first->completions.size(), 1u);
    ASSERT_EQ(second->completions.size(), 1u);
    EXPECT_EQ(first->completions, second->completions);
    EXPECT_EQ(second->reports, expectedReports());
    f.service.reset();
    // Both runs write to the same log, one record each.
    EXPECT_EQ(logRecords(f.log).size(), 2u);
}

TEST(SystemOptimizer, LettingTheServiceGoMidRunNeitherWaitsNorReports) {
    SimOptimizer f;
    // Keeps the worker inside the first task until the test lets it go; the future is shared
    // because the handler waits on it more than once.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> entered;
    // The flush runs twice in one optimization, and setting a promise a second time throws, so
    // only the first call may signal. The flag sits behind a shared pointer because it cannot be
    // copied, while a stored handler has to be.
    auto enteredOnce = std::make_shared<std::once_flag>();
    f.launcher->setHandler("/usr/bin/dscacheutil", [&entered, enteredOnce, released](const ProcessRequest&) {
        std::call_once(*enteredOnce, [&] { entered.set_value(); });
        released.wait();
        return SimProcessLauncher::exited(0);
    });

    f.service = std::make_shared<SystemOptimizerService>(f.log, f.locations, f.facilities());
    // Shared by both callbacks, so the counter stays alive for as long as either of them does.
    auto calls = std::make_shared<int>(0);
    f.service->optimize([calls](double, const std::string&) { ++*calls; },
                        [calls](OptimizationResult) { ++*calls; });
    entered.get_future().wait();  // the worker is inside task 1
    // Delivers the reports that the worker had posted by the time it entered the tool.
    f.loop->runUntilIdle();
    const int before = *calls;
    EXPECT_EQ(before, 3);  // the health check, the folder step and task 1 began

    // A destructor that waited for the worker would hang here, since the worker is released only
    // on the next line.
    f.service.reset();  // returns while the worker is still blocked
    release.set_value();
    // The worker lets everything go before its last post; then the log is the test's alone.
    EXPECT_TRUE(f.loop->runUntil([&] { return f.log.use_count() == 1; }, std::chrono::seconds(60)));
    // Drains the loop once more, so a callback posted late would still be counted below.
    f.loop->runUntilIdle();
    EXPECT_EQ(*calls, before);
    // The record of the run is still written.
    const auto records = logRecords(f.log);
    ASSERT_EQ(records.size(), 1u);
    // Letting the service go does not cut the run short: all 16 tasks are finished and logged,
    // only without callbacks.
    EXPECT_EQ(records.front().value("completed", -1), 16);
}
