/*
 * Runs the system optimizer on Linux against a temporary home and checks the result, the programs
 * it starts and the files it leaves behind. Each test builds a LinuxOptimizer, changes its
 * environment, tool paths or fixture roots, and then calls run() or result(). That call assembles
 * the facilities and drives one optimization on a simulated main loop, so such changes have to
 * come first. Programs pass through a recording wrapper around the real launcher, and short shell
 * scripts stand in for resolvectl and findmnt where a test needs a certain answer. Three tests
 * bring up a private session bus for the indexer; the others call withoutIndexer().
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>
#include <mutex>
#include <set>

#include "HistoryDatabase.h"
#include "OptimizeRun.h"
#include "optimizer/SystemOptimizerService.h"
#include "platform/linux/LinuxDesktopSearch.h"
#include "platform/linux/PosixProcessLauncher.h"
#include "platform/sim/SimMainLoop.h"
#include "platform/sim/SimProcessTable.h"
#include "testkit/PrivateBus.h"
#include "testkit/TempDir.h"
#include "testkit/TrackerMiner.h"

using velmo::cleanup::OptimizerLog;
using velmo::optimizer::OptimizationResult;
using velmo::optimizer::OptimizationSkippedTask;
using velmo::optimizer::SystemOptimizerFacilities;
using velmo::optimizer::SystemOptimizerService;
using velmo::optimizer::testing::freePagesOf;
using velmo::optimizer::testing::logRecords;
using velmo::optimizer::testing::makeDatabase;
using velmo::optimizer::testing::optimizeOnce;
using velmo::optimizer::testing::OptimizeRun;
using velmo::platform::Locations;
using velmo::platform::ProcessLauncher;
using velmo::platform::ProcessRequest;
using velmo::platform::ProcessResult;
using velmo::platform::linux_impl::LinuxDesktopSearch;
using velmo::platform::linux_impl::PosixProcessLauncher;
using velmo::platform::sim::SimMainLoop;
using velmo::platform::sim::SimProcessTable;
using velmo::testkit::PrivateBus;
using velmo::testkit::readText;
using velmo::testkit::TempDir;
using velmo::testkit::TrackerMiner;
using velmo::testkit::writeFile;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using Strings = std::vector<std::string>;

// Expected when a task has nothing to work with here: its tool is missing, or the task is one of
// kMacOnlyTitles. The tests compare whole strings, so a change of wording in the service has to be
// repeated here.
constexpr const char* kUnavailable = "Nggak tersedia di sistem ini.";
// Expected when an indexer is installed but its miner does not run, which is a different outcome
// from kUnavailable.
constexpr const char* kIndexerNotRunning = "Pengindeks file lagi nggak jalan, jadi pengecekannya dilewatin.";

// The real launcher, remembering what it started.
class RecordingLauncher : public ProcessLauncher {
public:
    // The path is noted before the program starts, so a program that fails or cannot be started
    // still counts as started.
    ProcessResult run(const ProcessRequest& request) override {
        {
            // The inner scope releases the lock before real_.run, so a slow program holds up
            // neither started() nor another run.
            std::lock_guard lock(mutex_);
            started_.insert(request.executable);
        }
        return real_.run(request);
    }
    // Returns a copy made under the lock, so the caller can walk it while later runs add to the
    // original.
    std::set<std::string> started() const {
        std::lock_guard lock(mutex_);
        return started_;
    }

private:
    PosixProcessLauncher real_;
    // Mutable because started() is const and still has to lock it.
    mutable std::mutex mutex_;
    // A set tells whether a path was started, not how often or in which order.
    std::set<std::string> started_;
};

// Makes an executable shell script at this path and returns the path, ready to be used as a tool
// setting. Unless the body calls exit, the status is that of its last command, so a body that only
// echoes reports success.
std::string script(const fs::path& path, const std::string& body) {
    writeFile(path, "#!/bin/sh\n" + body + "\n");
    ::chmod(path.c_str(), 0700);
    return path.string();
}

// The reason of a skipped task of this title; nothing when it completed.
std::optional<std::string> reasonOf(const OptimizationResult& result, const std::string& title) {
    // Nothing is also returned for a title that matches no task at all, so a misspelt title looks
    // like a completed task to a test that expects std::nullopt.
    for (const auto& task : result.skippedTaskDetails)
        if (task.title == title) return task.reason;
    return std::nullopt;
}

// The Linux host on a temporary home: the real launcher and tools, the indexer's real tools unless a
// test points them elsewhere, the kernel's and the system's files unless a test gives fixtures.
struct LinuxOptimizer {
    // The order of these members matters, because each initializer reads earlier ones: home needs
    // dir, locations needs home, and environment and log need locations. Being first, dir is also
    // destroyed last, after everything that may hold paths inside it.
    TempDir dir;
    fs::path home = dir / "home";
    // Nothing creates this file, so a tool setting that points here acts as a tool that is not
    // installed.
    fs::path missing = dir / "no-such-tool";
    Locations locations = Locations::fromMap({{"HOME", home.string()}});
    // What the tools see instead of the test's own environment. The XDG folders lie under the
    // temporary home, the keyfile backend keeps GSettings in a file there rather than in the
    // user's dconf database, and the C locale keeps tool output untranslated.
    std::map<std::string, std::string> environment{
        {"HOME", home.string()},
        {"PATH", "/usr/bin:/bin"},
        {"XDG_CONFIG_HOME", locations.configHome().string()},
        {"XDG_DATA_HOME", locations.applicationSupport().string()},
        {"XDG_CACHE_HOME", locations.caches().string()},
        {"GSETTINGS_BACKEND", "keyfile"},
        {"LC_ALL", "C.UTF-8"},
    };
    std::shared_ptr<SimMainLoop> loop = std::make_shared<SimMainLoop>();
    std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();
    std::shared_ptr<OptimizerLog> log = std::make_shared<OptimizerLog>(locations);
    // Fields that neither the constructor, run() nor a test sets keep their defaults, such as the
    // real findmnt and the system's own proc and etc folders.
    SystemOptimizerFacilities facilities;
    LinuxDesktopSearch::Tools searchTools;

    // The settings folder exists from the start, and resolvectl is missing by default, so the DNS
    // task does not depend on this machine's resolver service unless a test sets another path.
    LinuxOptimizer() {
        fs::create_directories(locations.configHome());
        facilities.mainLoop = loop;
        facilities.launcher = launcher;
        facilities.resolvectl = missing.string();
    }

    // Points both indexers' tools at the missing path. Call it before run(), which hands
    // searchTools to the LinuxDesktopSearch it creates.
    void withoutIndexer() {
        searchTools.tracker3 = missing.string();
        searchTools.balooctl = missing.string();
    }

    // Runs one optimization to its end and checks that it completed once with 33 reports. Those
    // checks do not stop the test, so a caller that needs the completion has to look for it. It
    // may be called again on the same host after a change to the facilities.
    std::shared_ptr<OptimizeRun> run() {
        // The environment and the search are set here rather than in the constructor, because
        // tests add the address of a private bus after the host is built.
        facilities.environment = environment;
        facilities.search =
            std::make_shared<LinuxDesktopSearch>(launcher, environment, locations.configHome(), searchTools);
        SystemOptimizerService service(log, locations, facilities);
        auto run = optimizeOnce(service, *loop);
        EXPECT_EQ(run->completions.size(), 1u);
        EXPECT_EQ(run->reports.size(), 33u);
        return run;
    }
    // An empty result stands in when no completion arrived, so front() is not called on an empty
    // vector; run() has recorded the failure by then.
    OptimizationResult result() {
        auto done = run();
        return done->completions.empty() ? OptimizationResult{} : done->completions.front();
    }
};

// Compares whole path strings, so a tool started by its bare name or from another folder does not
// match.
bool startedAny(const std::set<std::string>& started, const Strings& tools) {
    for (const auto& tool : tools)
        if (started.contains(tool)) return true;
    return false;
}

// Tasks expected to be skipped as unavailable on Linux, with or without an indexer.
const Strings kMacOnlyTitles = {"Thumbnail & ikon", "Folder jaringan", "Pengaturan sistem",
                                "Database keamanan unduhan"};
// Some of these paths, such as pgrep, killall and sqlite3, can exist on a Linux machine too. Their
// absence from the launcher's record therefore shows that the optimizer did not try them, not just
// that they could not run.
const Strings kMacTools = {"/usr/bin/qlmanage",       "/usr/bin/pgrep",   "/usr/bin/killall",
                           "/usr/bin/defaults",       "/usr/bin/sqlite3", "/usr/bin/dscacheutil",
                           "/usr/bin/mdutil",         "/usr/bin/mdfind",  "/usr/sbin/diskutil",
                           "/usr/bin/memory_pressure"};

}  // namespace

// With a running miner the three indexer tasks have to complete, so reasonOf must give nothing for
// them. The storage task uses the machine's own findmnt, which has to be installed and answer for
// both folders.
TEST(SystemOptimizerOnLinux, TrackerOnAPrivateBusAnswersTheSearchTasksAndMacOnlyTasksStartNothing) {
    LinuxOptimizer host;
    TrackerMiner tracker(host.environment, host.dir / "miner.log");
    // Comparing with an empty string makes the failure message show what kept the miner from
    // starting.
    ASSERT_EQ(tracker.problem(), "");
    // The tracker's environment replaces the host's so that the tools started by the run reach the
    // private bus; run() reads it, so this has to come first.
    host.environment = tracker.environment();

    const auto result = host.result();
    EXPECT_EQ(reasonOf(result, "DNS & pengindeks file"), std::nullopt);
    EXPECT_EQ(reasonOf(result, "Kondisi pengindeks file"), std::nullopt);
    EXPECT_EQ(reasonOf(result, "Aturan pengindeks file"), std::nullopt);
    EXPECT_EQ(reasonOf(result, "Kondisi penyimpanan"), std::nullopt);  // the real findmnt
    for (const auto& title : kMacOnlyTitles) EXPECT_EQ(reasonOf(result, title), kUnavailable) << title;
    // A run has 16 tasks, and each ends up in exactly one of the two counts.
    EXPECT_EQ(result.completedTasks + result.skippedTasks, 16);

    // The desktop search shares this launcher, so the record covers its tools as well as the
    // service's own.
    EXPECT_FALSE(startedAny(host.launcher->started(), kMacTools));
}

TEST(SystemOptimizerOnLinux, AnIndexerThatDoesNotRunIsNotStartedAndItsChecksSaySo) {
    // A desktop that never used Tracker: the bus could start its miner, but nothing runs it.
    LinuxOptimizer host;
    const fs::path started = host.dir / "miner-started";
    // This miner only leaves a marker file and exits, which makes a start visible on disk.
    const std::string miner = script(host.dir / "miner", "touch '" + started.string() + "'");
    // A D-Bus service file lets the bus start the Exec program when something addresses the name.
    // A query that simply called the miner would therefore start it, which is what the test rules
    // out.
    writeFile(host.dir / "services/org.freedesktop.Tracker3.Miner.Files.service",
              "[D-BUS Service]\nName=org.freedesktop.Tracker3.Miner.Files\nExec=" + miner + "\n");
    PrivateBus bus(PrivateBus::Kind::session, host.dir / "services");
    ASSERT_EQ(bus.problem(), "");
    host.environment["DBUS_SESSION_BUS_ADDRESS"] = bus.address();

    const auto result = host.result();
    // This has to be checked before the explicit start further down, which creates the same
    // marker.
    EXPECT_FALSE(fs::exists(started));
    for (const char* title : {"DNS & pengindeks file", "Kondisi pengindeks file"})
        EXPECT_EQ(reasonOf(result, title), kIndexerNotRunning) << title;
    EXPECT_EQ(reasonOf(result, "Aturan pengindeks file"), std::nullopt);  // its settings, not the miner

    // The bus would have started it had anything asked it to.
    PosixProcessLauncher launcher;
    // A separate launcher is used, so this start does not enter the host's record.
    ProcessRequest start;
    start.executable = "/usr/bin/gdbus";
    start.arguments = {"call",
                       "--session",
                       "--dest",
                       "org.freedesktop.DBus",
                       "--object-path",
                       "/org/freedesktop/DBus",
                       "--method",
                       "org.freedesktop.DBus.StartServiceByName",
                       "org.freedesktop.Tracker3.Miner.Files",
                       "0"};
    // This carries the private bus address; without it, --session would reach the session bus of
    // whoever runs the tests.
    start.environment = host.environment;
    start.timeout = 60s;
    // The result is ignored on purpose: the script exits without taking the bus name, so the call
    // may report an error although the start worked. The marker file is the proof.
    launcher.run(start);
    EXPECT_TRUE(fs::exists(started));
}

// With no indexer tools the reason is kUnavailable, not kIndexerNotRunning. The first task also
// flushes DNS, but the host's default resolvectl is missing too, so neither half of it has
// anything to run.
TEST(SystemOptimizerOnLinux, WithoutAnIndexerTheSearchTasksAreUnavailable) {
    LinuxOptimizer host;
    host.withoutIndexer();
    const auto result = host.result();
    for (const char* title : {"DNS & pengindeks file", "Kondisi pengindeks file", "Aturan pengindeks file"})
        EXPECT_EQ(reasonOf(result, title), kUnavailable) << title;
    for (const auto& title : kMacOnlyTitles) EXPECT_EQ(reasonOf(result, title), kUnavailable) << title;
    EXPECT_FALSE(startedAny(host.launcher->started(), kMacTools));
}

// Each case builds its own proc and etc folders and lists which of the two network tasks must be
// skipped. Comparing the whole list also shows that an input which fails one task leaves the other
// alone.
TEST(SystemOptimizerOnLinux, NetworkTasksReadTheResolverAndTheKernelsTables) {
    const std::string header =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    // A destination and a mask of all zeros make this row the default route. The v4Local row has
    // both set, so it covers one network only.
    const std::string v4Default = header + "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n";
    const std::string v4Local = header + "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";
    // The same row as v4Default with flags 0002 instead of 0003. The bit of value 1, which the
    // kernel sets on a route that is up, is clear, so this default route must not count.
    const std::string v4DefaultDown = header + "eth0\t00000000\t010200C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n";
    // An IPv6 address in the kernel's table is 32 hex digits without colons, so this string is the
    // all-zero address.
    const std::string zero(32, '0');
    // The kernel's own unreachable default route on the loopback device, and a real one.
    const std::string v6Unreachable =
        zero + " 00 " + zero + " 00 " + zero + " ffffffff 00000001 00000000 00200200       lo\n";
    // This row names a gateway and eth0, while the row above it has neither. The \"no default
    // route\" case includes only the loopback row and still expects a skip, so a zero destination
    // alone is not enough.
    const std::string v6Default = zero + " 00 " + zero + " 00 fd000000000000000000000000000001" +
                                  " 00000400 00000003 00000000 00000003     eth0\n";
    const std::string arp =
        "IP address       HW type     Flags       HW address            Mask     Device\n";
    const std::string resolver = "# managed by hand\nsearch example.org\nnameserver 192.0.2.53\n";
    const std::string cache = "Cache jaringan";
    const std::string network = "Kondisi jaringan";

    // The optional fields and flags decide which files and tools exist for a case; the route table
    // is written for every case.
    struct Case {
        const char* name;
        std::optional<std::string> resolvConf;  // nothing: no such file
        // When set, the file is written under run/ and etc/resolv.conf becomes a link to it, so
        // the reader has to follow the link.
        bool resolvConfIsLink;
        std::optional<int> flushStatus;  // nothing: no resolvectl
        std::string route;
        std::optional<std::string> ipv6Route;  // nothing: a kernel without IPv6
        bool hasArp;
        // Listed with the cache task before the network one, the order in which the loop below
        // collects them.
        Strings skipped;  // of the two network tasks
    };
    // In the \"no nameserver\" case one nameserver line is commented out and the other has no
    // address, so neither counts. In \"no default route\" the second table loses its header
    // through substr, which leaves one header followed by two rows.
    const std::vector<Case> cases = {
        {"an IPv4 default route", resolver, false, std::nullopt, v4Default, v6Unreachable, true, {}},
        {"a resolver behind a link", resolver, true, std::nullopt, v4Default, std::nullopt, true, {}},
        {"only an IPv6 default route",
         resolver,
         false,
         std::nullopt,
         v4Local,
         v6Unreachable + v6Default,
         true,
         {}},
        {"flushed first", resolver, false, 0, v4Default, v6Unreachable, true, {}},
        {"the flush fails", resolver, false, 1, v4Default, v6Unreachable, true, {cache}},
        {"no nameserver",
         "# nameserver 192.0.2.1\nsearch example.org\nnameserver\n",
         false,
         std::nullopt,
         v4Default,
         v6Unreachable,
         true,
         {cache}},
        {"no resolver file", std::nullopt, false, std::nullopt, v4Default, v6Unreachable, true, {cache}},
        {"no default route",
         resolver,
         false,
         std::nullopt,
         v4Local + v4DefaultDown.substr(header.size()),
         v6Unreachable,
         true,
         {cache}},
        {"no ARP table", resolver, false, std::nullopt, v4Default, v6Unreachable, false, {network}},
    };
    // Every case gets a new host, so no file, tool or log carries over from the one before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LinuxOptimizer host;
        host.withoutIndexer();
        const fs::path proc = host.dir / "proc";
        const fs::path etc = host.dir / "etc";
        // Created explicitly because create_symlink does not make parent folders, and because the
        // case without a resolver file writes nothing here.
        fs::create_directories(etc);
        // Setting procRoot redirects the health check along with the network tables, so the
        // fixture needs its own memory figures.
        writeFile(proc / "meminfo", "MemTotal:       16000000 kB\nMemAvailable:    8000000 kB\n");
        writeFile(proc / "net/route", c.route);
        if (c.ipv6Route) writeFile(proc / "net/ipv6_route", *c.ipv6Route);
        if (c.hasArp) writeFile(proc / "net/arp", arp);
        if (c.resolvConf) {
            const fs::path target = c.resolvConfIsLink ? host.dir / "run/resolv.conf" : etc / "resolv.conf";
            writeFile(target, *c.resolvConf);
            if (c.resolvConfIsLink) fs::create_symlink(target, etc / "resolv.conf");
        }
        // The script exits with 9 for any arguments other than flush-caches. In the case with
        // status 0, a wrong command line therefore shows up as a failed flush instead of passing
        // unnoticed.
        if (c.flushStatus)
            host.facilities.resolvectl =
                script(host.dir / "resolvectl",
                       "[ \"$*\" = flush-caches ] || exit 9\nexit " + std::to_string(*c.flushStatus));
        host.facilities.procRoot = proc;
        host.facilities.etcRoot = etc;

        const auto result = host.result();
        Strings skipped;
        for (const auto& title : {cache, network})
            if (auto reason = reasonOf(result, title)) skipped.push_back(title);
        EXPECT_EQ(skipped, c.skipped);
        // The comparison above has settled whether the task may be skipped; this and the next
        // block only check the wording.
        if (reasonOf(result, cache)) {
            EXPECT_EQ(reasonOf(result, cache), "Pengecekan koneksi Linux belum beres.");
        }
        if (reasonOf(result, network)) {
            EXPECT_EQ(reasonOf(result, network), "Linux belum selesai cek jaringan.");
        }
        // With the indexer missing, the flush alone decides the first task.
        if (c.flushStatus) {
            // Status 0 expects no reason and status 1 the text about a service that does not
            // respond. The failing flush skips the cache task as well, although the resolver file
            // and the route are fine in that case.
            const std::optional<std::string> expected =
                *c.flushStatus == 0
                    ? std::nullopt
                    : std::optional<std::string>("Salah satu layanan Linux lagi nggak merespons.");
            EXPECT_EQ(reasonOf(result, "DNS & pengindeks file"), expected);
        }
    }
}

TEST(SystemOptimizerOnLinux, TheHealthCheckWantsTheHomeVolumeAndAvailableMemory) {
    // The second pass offers MemFree in place of MemAvailable, and that must not be accepted as a
    // substitute.
    for (const bool memAvailable : {true, false}) {
        SCOPED_TRACE(memAvailable);
        LinuxOptimizer host;
        host.withoutIndexer();
        writeFile(host.dir / "proc/meminfo", memAvailable ? "MemTotal: 16 kB\nMemAvailable: 8 kB\n"
                                                          : "MemTotal: 16 kB\nMemFree: 8 kB\n");
        host.facilities.procRoot = host.dir / "proc";
        const auto result = host.result();
        const auto records = logRecords(host.log);
        ASSERT_EQ(records.size(), 1u);
        // The fallback is the opposite of the expected value, so a record without this field fails
        // in both passes.
        EXPECT_EQ(records.front().value("healthCheckPassed", !memAvailable), memAvailable);
        EXPECT_EQ(records.front().value("completed", -1), result.completedTasks);
    }
}

TEST(SystemOptimizerOnLinux, TheStorageCheckAsksFindmntForTheRootAndTheHomeFolder) {
    const std::string reason = "Pengecekan storage kelamaan, jadi dilewatin.";
    LinuxOptimizer host;
    host.withoutIndexer();
    const fs::path calls = host.dir / "findmnt-calls";
    // Each call appends its arguments as one line, so the file shows how often findmnt ran, in
    // which order and for which folder.
    host.facilities.findmnt = script(host.dir / "findmnt", "echo \"$*\" >> '" + calls.string() + "'");
    EXPECT_EQ(reasonOf(host.result(), "Kondisi penyimpanan"), std::nullopt);
    EXPECT_EQ(readText(calls), "-n --target /\n-n --target " + host.home.string() + "\n");

    // A mount that does not answer ends the check, not the run; the home folder is not asked then.
    fs::remove(calls);
    // The arguments are written before the exit, so the failing call is recorded too. A second
    // call would add a second line, and the comparison below would fail.
    host.facilities.findmnt =
        script(host.dir / "failing-findmnt", "echo \"$*\" >> '" + calls.string() + "'\nexit 1");
    EXPECT_EQ(reasonOf(host.result(), "Kondisi penyimpanan"), reason);
    EXPECT_EQ(readText(calls), "-n --target /\n");

    // A missing findmnt is reported as unavailable, not with the reason used when the tool runs
    // and fails.
    host.facilities.findmnt = host.missing.string();
    EXPECT_EQ(reasonOf(host.result(), "Kondisi penyimpanan"), kUnavailable);
}

// What a new user sees: a fresh home, this machine's own tools, kernel tables and resolver, and a
// desktop session whose indexer runs.
TEST(SystemOptimizerOnLinux, TheWholeSequenceOnAFreshHomeWithThisMachinesTools) {
    // Unlike the other tests, this one fixes no exact outcome for most tasks, since that depends
    // on the machine. It checks that the counts agree and that each reason is one the service may
    // give.
    LinuxOptimizer host;
    TrackerMiner tracker(host.environment, host.dir / "miner.log");
    ASSERT_EQ(tracker.problem(), "");
    host.environment = tracker.environment();
    // A default-constructed value brings back the path that the host's constructor had replaced
    // with the missing tool.
    host.facilities.resolvectl = SystemOptimizerFacilities{}.resolvectl;

    const auto run = host.run();
    ASSERT_EQ(run->completions.size(), 1u);
    const auto& result = run->completions.front();
    EXPECT_EQ(result.completedTasks + result.skippedTasks, 16);
    EXPECT_EQ(result.skippedTasks, static_cast<int>(result.skippedTaskDetails.size()));
    // Maps every title to the one reason, besides kUnavailable, that it may be skipped with. The
    // folder step's reason names the folder concerned, so its entry is empty and the loop below
    // leaves it out of the comparison.
    const std::map<std::string, std::string> reasons = {
        {"Akses folder standar", ""},
        {"DNS & pengindeks file", "Salah satu layanan Linux lagi nggak merespons."},
        {"Thumbnail & ikon", "Layanan tampilan desktop lagi sibuk."},
        {"Pengaturan aplikasi", "Aplikasinya masih buka atau filenya nggak aman diubah."},
        {"Cache jaringan", "Pengecekan koneksi Linux belum beres."},
        {"Database aplikasi", "Nggak ada database yang aman diproses, atau aplikasinya masih buka."},
        {"Folder jaringan", "Perlindungan file manager belum bisa dipasang."},
        {"Pengaturan sistem", "Pengaturan lama belum aman buat dibalikin."},
        {"Kondisi jaringan", "Linux belum selesai cek jaringan."},
        {"Kondisi pengindeks file", "Pengindeks file lagi sibuk."},
        {"Aturan pengindeks file", "Aturannya belum pasti aman buat dirapihin."},
        {"Daftar file terbaru", "Filenya lagi dipake atau nggak aman diubah."},
        {"Kondisi penyimpanan", "Pengecekan storage kelamaan, jadi dilewatin."},
        {"Aplikasi saat login", "Daftar aplikasi login belum kebaca lengkap."},
        {"Database keamanan unduhan", "Database ini masih dipake Linux."},
        {"Layanan latar belakang", "Ada data layanan yang belum bisa diverifikasi."},
    };
    // The outcome is printed because it differs between machines, and a passing test would
    // otherwise not show which tasks were skipped.
    std::cout << "completed " << result.completedTasks << ", skipped " << result.skippedTasks << "\n";
    for (const auto& line : result.details) std::cout << "detail: " << line << "\n";
    for (const auto& task : result.skippedTaskDetails) {
        std::cout << "skipped: " << task.title << " | " << task.reason << "\n";
        // Stops on an unknown title, because reasons.at below would throw for it.
        ASSERT_TRUE(reasons.contains(task.title)) << task.title;
        if (task.title != "Akses folder standar") {
            EXPECT_TRUE(task.reason == reasons.at(task.title) || task.reason == kUnavailable) << task.id();
        }
    }
    for (const auto& title : kMacOnlyTitles) EXPECT_EQ(reasonOf(result, title), kUnavailable) << title;
    const auto records = logRecords(host.log);
    ASSERT_EQ(records.size(), 1u);
    std::cout << "log: " << records.front().dump() << "\n";
    // The fallback of -1 cannot be a real count, so a missing field fails instead of matching.
    EXPECT_EQ(records.front().value("completed", -1), result.completedTasks);
    EXPECT_EQ(records.front().value("skipped", -1), result.skippedTasks);
}

namespace {

// Debian's own ImageMagick policy where the package is installed, else one of the same shape: a comment
// that holds "--", which libxml2 refuses and ImageMagick reads.
std::string imageMagickPolicy() {
    // The text can differ between machines. The caller relies only on a closing policymap tag,
    // before which it inserts a rule.
    const fs::path debian = "/etc/ImageMagick-6/policy.xml";
    if (fs::exists(debian)) return readText(debian);
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE policymap [\n<!ELEMENT policymap "
           "(policy)*>\n]>\n"
           "<policymap>\n  <!-- <policy domain=\"cache\" name=\"shared-secret\" value=\"passphrase\"/>\n"
           "  <!-- <policy domain=\"system\" name=\"shred\" value=\"2\"/> -->\n</policymap>\n";
}

// Splits a joined reason at each \"; \" so that a test can compare the parts in any order: \"a: x;
// b: y\" gives \"a: x\" and \"b: y\". No reason gives an empty set, and equal parts collapse into
// one.
std::set<std::string> partsOf(const std::optional<std::string>& reason) {
    std::set<std::string> parts;
    if (!reason) return parts;
    // A view into the caller's string, which outlives the loop; each step moves its start past one
    // part and the two-character separator.
    std::string_view rest = *reason;
    while (true) {
        const auto end = rest.find("; ");
        // When no separator is left, end is npos and substr takes the whole rest, so the last part
        // is stored before the return.
        parts.emplace(rest.substr(0, end));
        if (end == std::string_view::npos) return parts;
        rest.remove_prefix(end + 2);
    }
}

}  // namespace

// A settings file is moved only when its program's reader would refuse it: the user's ImageMagick
// policy (Debian's, with a rule of the user's) stays and keeps ruling; what is not XML at all is moved,
// and the result says which file went where.
TEST(SystemOptimizerOnLinux, SettingsFilesThatAreXmlStayAndEachMovedOneIsNamed) {
    LinuxOptimizer host;
    host.withoutIndexer();
    const fs::path config = host.locations.configHome();
    std::string policy = imageMagickPolicy();
    // The last closing tag is the place, so the user's rule lands inside the root element, after
    // the comments. If the tag were absent, insert would throw and the test would fail.
    policy.insert(policy.rfind("</policymap>"),
                  "  <policy domain=\"coder\" rights=\"none\" pattern=\"GIF\" />\n");
    writeFile(config / "ImageMagick/policy.xml", policy);
    // Half of the policy ends before its root element is closed, so no XML reader accepts it.
    writeFile(config / "velmo-test-editor/state.xml", policy.substr(0, policy.size() / 2));  // cut off
    writeFile(config / "velmo-test-viewer/layout.xml", "");

    const auto result = host.result();
    EXPECT_TRUE(readText(config / "ImageMagick/policy.xml") == policy) << "the policy was moved or changed";
    // Moving unreadable files away counts as completing the task; the moves appear in the details,
    // not as a skip.
    EXPECT_EQ(reasonOf(result, "Pengaturan aplikasi"), std::nullopt);
    const fs::path recovery = host.locations.applicationSupport() / "Velmo/Recovery/Preferences";
    std::set<std::string> expected;
    // The names in the recovery folder carry a prefix that the test cannot predict, so the
    // expected lines are built from what is found there. If nothing was moved and the folder does
    // not exist, the iterator throws and the test fails.
    for (const auto& entry : fs::directory_iterator(recovery)) {
        const std::string name = entry.path().filename().string();
        const std::string from =
            name.ends_with("-state.xml") ? "velmo-test-editor/state.xml" : "velmo-test-viewer/layout.xml";
        expected.insert("~/.config/" + from + " dipindahin ke ~/.local/share/Velmo/Recovery/Preferences/" +
                        name);
    }
    // Guards the comparison below, which would also hold if both sets were empty.
    EXPECT_EQ(expected.size(), 2u);
    EXPECT_EQ(std::set<std::string>(result.details.begin(), result.details.end()), expected);
}

// The history of Debian's Chromium and of a Firefox that made its profile in the settings folder, and
// the same in their Flatpaks, made by the system's sqlite3, is compacted while no browser runs.
TEST(SystemOptimizerOnLinux, CompactsTheHistoryWhereChromiumAndFirefoxKeepIt) {
    LinuxOptimizer host;
    host.withoutIndexer();
    // An empty process table, so a browser that happens to run on this machine does not make the
    // task pass over its history.
    host.facilities.processes = std::make_shared<SimProcessTable>();
    const fs::path config = host.locations.configHome();
    const std::vector<fs::path> databases = {
        config / "chromium/Default/History",
        config / "mozilla/firefox/abcd1234.default-esr/places.sqlite",
        host.home / ".var/app/org.chromium.Chromium/config/chromium/Default/History",
        host.home / ".var/app/org.mozilla.firefox/config/mozilla/firefox/efgh5678.default/places.sqlite",
    };
    // Each database starts with 10 free pages, and compacting it brings them to 0; that difference
    // is what the test measures.
    for (const auto& database : databases) makeDatabase(database, 10);

    EXPECT_EQ(reasonOf(host.result(), "Database aplikasi"), std::nullopt);
    for (const auto& database : databases) EXPECT_EQ(freePagesOf(database), 0) << database;
}

// A browser that runs keeps its history as it is, and the task says which browser it passed over.
TEST(SystemOptimizerOnLinux, TheHistoryOfARunningBrowserIsSkippedByName) {
    // The reason shows display names, not process names: firefox-esr appears as Firefox. With both
    // running, the names come joined in one sentence.
    const struct {
        const char* name;
        std::set<std::string> running;
        std::optional<std::string> reason;
    } rows[] = {
        {"none runs", {}, std::nullopt},
        {"firefox-esr runs", {"firefox-esr"}, "History browser yang masih jalan dilewatin: Firefox."},
        {"both run",
         {"firefox-esr", "chromium"},
         "History browser yang masih jalan dilewatin: Chromium, Firefox."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        LinuxOptimizer host;
        host.withoutIndexer();
        auto processes = std::make_shared<SimProcessTable>();
        processes->setRunning(row.running);
        host.facilities.processes = processes;
        const fs::path chromium = host.locations.configHome() / "chromium/Default/History";
        // The profile in the classic folder under the home, where the test above uses the settings
        // folder.
        const fs::path firefox = host.home / ".mozilla/firefox/abcd1234.default-esr/places.sqlite";
        makeDatabase(chromium, 10);
        makeDatabase(firefox, 10);

        EXPECT_EQ(reasonOf(host.result(), "Database aplikasi"), row.reason);
        // Each browser is judged by itself. In the second row only firefox-esr runs, so Chromium's
        // database goes to 0 free pages while Firefox's keeps its 10.
        EXPECT_EQ(freePagesOf(chromium), row.running.contains("chromium") ? 10 : 0);
        EXPECT_EQ(freePagesOf(firefox), row.running.contains("firefox-esr") ? 10 : 0);
    }
}

// Every autostart entry and user unit is read; those that cannot be read or verified are named with
// why, and the rest judged.
TEST(SystemOptimizerOnLinux, TheStartupAuditsNameEveryEntryTheyCouldNotVerify) {
    LinuxOptimizer host;
    host.withoutIndexer();
    const fs::path config = host.locations.configHome();
    // Never created, so every program below this path is missing.
    const std::string gone = (host.dir / "gone").string();
    // The command goes in as it is, which lets a caller write one with broken quoting.
    const auto entry = [](const std::string& exec) {
        return "[Desktop Entry]\nType=Application\nName=Entry\nExec=" + exec + "\n";
    };
    const auto unit = [](const std::string& exec) { return "[Service]\nExecStart=" + exec + "\n"; };
    // The expected reason names only the program's path, so the argument has to be split off
    // before the check.
    writeFile(config / "autostart/first.desktop", entry(gone + "/first --tray"));
    writeFile(config / "autostart/second.desktop", entry(gone + "/second"));
    // A key without a section header above it, so this is no desktop entry even though its program
    // exists.
    writeFile(config / "autostart/plain.desktop", "Exec=/bin/true\n");
    // The opening quote is never closed, so the command cannot be split into a program and its
    // arguments.
    writeFile(config / "autostart/quoting.desktop", entry("\"/bin/true"));
    writeFile(config / "autostart/fine.desktop", entry("/bin/true"));
    writeFile(config / "systemd/user/sync.service", unit(gone + "/sync"));
    writeFile(config / "systemd/user/plain.service", "ExecStart=/bin/true\n");
    writeFile(config / "systemd/user/fine.service", unit("/bin/true"));
    // The folder lists the link although its target does not exist; the audit has to report it
    // rather than pass over it.
    fs::create_symlink(host.dir / "missing.service", config / "systemd/user/dangling.service");

    const auto result = host.result();
    // The comparison is exact, so fine.desktop must not be named, and one bad entry must not hide
    // the others.
    EXPECT_EQ(partsOf(reasonOf(result, "Aplikasi saat login")),
              (std::set<std::string>{"first.desktop: programnya nggak ada: " + gone + "/first",
                                     "second.desktop: programnya nggak ada: " + gone + "/second",
                                     "plain.desktop: bukan desktop entry yang bener",
                                     "quoting.desktop: perintah Exec-nya nggak kebaca"}));
    EXPECT_EQ(partsOf(reasonOf(result, "Layanan latar belakang")),
              (std::set<std::string>{"sync.service: programnya nggak ada: " + gone + "/sync",
                                     "plain.service: bukan unit file yang bener",
                                     "dangling.service: link-nya ngarah ke file yang nggak ada"}));
}
