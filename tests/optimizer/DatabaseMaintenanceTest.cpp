/*
 * Exercises the compaction of browser history databases and of the quarantine database, from the
 * choice of candidates to the final VACUUM. The policy tests build folder trees and ask which
 * files are found and which may be touched. The maintenance tests then run the sqlite3 tool on
 * real databases through a launcher that records each request and can call a hook after it, so a
 * test can change things between the read-only checks and the write. The quarantine test scripts
 * the answers instead and starts no process. Both fixtures build a new maintenance object per
 * call, so a changed field takes effect on the next call.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include "HistoryDatabase.h"
#include "optimizer/OptimizerDatabaseMaintenance.h"
#include "platform/linux/PosixProcessLauncher.h"
#include "platform/linux/ProcProcessTable.h"
#include "platform/sim/SimProcessLauncher.h"
#include "platform/sim/SimProcessTable.h"
#include "testkit/ChildProcess.h"
#include "testkit/TempDir.h"

using velmo::optimizer::DatabaseMaintenancePolicy;
using velmo::optimizer::DatabaseMaintenanceTarget;
using velmo::optimizer::OptimizerDatabaseMaintenance;
using velmo::optimizer::OptimizerProcessRunner;
using velmo::optimizer::OptimizerTaskOutcome;
using velmo::optimizer::testing::freePagesOf;
using velmo::optimizer::testing::makeDatabase;
using velmo::optimizer::testing::sqlite;
using velmo::platform::ProcessLauncher;
using velmo::platform::ProcessRequest;
using velmo::platform::ProcessResult;
using velmo::platform::linux_impl::PosixProcessLauncher;
using velmo::platform::linux_impl::ProcProcessTable;
using velmo::platform::sim::SimProcessLauncher;
using velmo::platform::sim::SimProcessTable;
using velmo::testkit::ChildProcess;
using velmo::testkit::TempDir;
using velmo::testkit::writeFile;
namespace fs = std::filesystem;

namespace {

// The browser tests start the tool at this path, so it has to be installed there; the quarantine
// test uses the path just as a key for scripted answers.
constexpr const char* kSqlite = "/usr/bin/sqlite3";
// Two to the power of 40 bytes, 1 TiB, far more than any database here needs. The cast comes first
// because shifting a 32-bit int by 40 would be undefined.
constexpr std::uint64_t kPlenty = std::uint64_t{1} << 40;

// Runs the real tools and lets a test act after a run of its choosing.
class ObservedLauncher : public ProcessLauncher {
public:
    ProcessResult run(const ProcessRequest& request) override {
        requests.push_back(request);
        auto result = real_.run(request);
        // Called when the process has ended but before its result is returned, so whatever the
        // hook changes is already in place when the maintenance takes its next step. An unset
        // function would throw when called, hence the test.
        if (afterRun) afterRun(request);
        return result;
    }
    // Counts requests that have an argument equal to the given text. A part of an argument does
    // not match, so a whole SQL command has to be given.
    std::size_t runsWith(const std::string& argument) const {
        return static_cast<std::size_t>(std::count_if(requests.begin(), requests.end(), [&](const auto& r) {
            return std::find(r.arguments.begin(), r.arguments.end(), argument) != r.arguments.end();
        }));
    }
    std::function<void(const ProcessRequest&)> afterRun;
    // Grows over all runs of one fixture; a test that wants to look at one call alone clears it
    // first.
    std::vector<ProcessRequest> requests;

private:
    PosixProcessLauncher real_;
};

// The exact SQL argument that the maintenance is expected to pass; requests are recognised by
// comparing with it, so a change of even a space there has to be made here too. The time-out is in
// milliseconds, and VACUUM rewrites the file without its free pages.
constexpr const char* kCompaction = "PRAGMA busy_timeout=1000; PRAGMA optimize; VACUUM;";

// A child whose first line of output the test can wait for; it reads the given input.
ChildProcess startChild(std::vector<std::string> arguments, const fs::path& log, int input = -1) {
    ChildProcess::Options options;
    options.arguments = std::move(arguments);
    options.log = log;
    options.input = input;
    options.lineDescriptor = STDOUT_FILENO;
    return ChildProcess(std::move(options));
}

// Extends an empty file to the wanted length without writing data, so a test of the 100 MiB limit
// needs hardly any disk space where the file system supports holes.
void makeSparse(const fs::path& file, off_t size) {
    writeFile(file);
    fs::resize_file(file, static_cast<std::uintmax_t>(size));
}

// A temporary home with a recording launcher and a process table under the test's control. The
// paths are built from the members before them, so the order of declaration matters.
struct Fixture {
    TempDir dir;
    fs::path home = dir / "home";
    fs::path chrome = home / ".config/google-chrome";
    fs::path firefox = home / ".mozilla/firefox";
    std::shared_ptr<ObservedLauncher> launcher = std::make_shared<ObservedLauncher>();
    // Held by its base type so that a test can put the table of real processes in its place.
    std::shared_ptr<velmo::platform::ProcessTable> processes = std::make_shared<SimProcessTable>();
    std::uint64_t freeSpace = kPlenty;
    std::string sqliteTool = kSqlite;

    Fixture() { fs::create_directories(home); }

    // Valid only while processes still holds the simulated table. After a test has swapped in the
    // real one this cast would be undefined behaviour.
    SimProcessTable& simProcesses() { return static_cast<SimProcessTable&>(*processes); }

    // Reads the fields as they are at the call, so a test may change the tool or the process table
    // between two calls. The result refers back to the fixture and must not outlive it.
    OptimizerDatabaseMaintenance maintenance() {
        OptimizerDatabaseMaintenance::Context context;
        context.runner = std::make_shared<OptimizerProcessRunner>(
            launcher, std::map<std::string, std::string>{{"PATH", "/usr/bin:/bin"}, {"HOME", home.string()}});
        context.processes = processes;
        context.home = home;
        context.configHome = home / ".config";
        context.sqlite = sqliteTool;
        // Captures the fixture rather than the number, so the value is read when the maintenance
        // asks for it.
        context.freeSpace = [this](const fs::path&) { return std::optional<std::uint64_t>(freeSpace); };
        return OptimizerDatabaseMaintenance(context);
    }
};

// Gives the same answer for any path, which lets a case sit exactly on a limit.
DatabaseMaintenancePolicy::FreeSpaceQuery fixedSpace(std::uint64_t bytes) {
    return [bytes](const fs::path&) { return std::optional<std::uint64_t>(bytes); };
}

}  // namespace

// Each browser's own folder (the Chromium family below the settings folder, Firefox in ~/.mozilla or
// in the settings folder), and each one's Flatpak.
TEST(DatabaseMaintenancePolicy, FindsOneCandidatePerProfileWhereEachBrowserKeepsIt) {
    Fixture f;
    const fs::path config = f.home / ".config";
    const fs::path flatpaks = f.home / ".var/app";
    writeFile(f.chrome / "Default/History", "x");
    // Together with the next two entries this forms the negative cases: a profile without a
    // history file, a plain file where a folder is expected, and a hidden folder that does hold
    // one.
    writeFile(f.chrome / "Profile 1/Preferences", "{}");  // no database
    writeFile(f.chrome / "Local State", "{}");            // a plain file among the profiles
    writeFile(f.chrome / ".hidden/History", "x");
    // Serves both as the list of files to create and as the expected answer, so its order is part
    // of the test.
    const std::vector<fs::path> found = {
        f.chrome / "Default/History",
        flatpaks / "com.google.Chrome/config/google-chrome/Default/History",
        config / "chromium/Default/History",
        flatpaks / "org.chromium.Chromium/config/chromium/Default/History",
        config / "microsoft-edge/Default/History",
        f.firefox / "abc.default-release/places.sqlite",
        config / "mozilla/firefox/def.default-esr/places.sqlite",
        flatpaks / "org.mozilla.firefox/.mozilla/firefox/ghi.default/places.sqlite",
        flatpaks / "org.mozilla.firefox/config/mozilla/firefox/jkl.default/places.sqlite",
    };
    for (const auto& database : found) writeFile(database, "x");
    // The write-ahead log beside a database must not become a candidate of its own.
    writeFile(f.firefox / "abc.default-release/places.sqlite-wal", "x");
    writeFile(f.firefox / "profiles.ini", "[General]\n");
    // A root that is itself a link: nothing below it counts.
    writeFile(f.dir / "elsewhere/Default/History", "x");
    fs::create_directories(config / "BraveSoftware");
    // The folder behind the link contains Default/History, so following it would add a Brave entry
    // to the result.
    fs::create_directory_symlink(f.dir / "elsewhere", config / "BraveSoftware/Brave-Browser");

    const auto targets = DatabaseMaintenancePolicy::targets(f.home, config, fixedSpace(kPlenty));
    std::vector<fs::path> urls;
    for (const auto& target : targets) urls.push_back(target.url);
    EXPECT_EQ(urls, found);                            // in the order of the browser table
    EXPECT_EQ(targets.front().allowedRoot, f.chrome);  // the browser's folder, not the profile
    EXPECT_EQ(targets[2],
              (DatabaseMaintenanceTarget{
                  config / "chromium/Default/History", config / "chromium", {"chromium"}, "Chromium"}));
    // The last entry is Firefox from the Flatpak's settings folder. It names two owner processes,
    // and the database is to be left alone while one of them runs.
    EXPECT_EQ(targets.back(),
              (DatabaseMaintenanceTarget{found.back(),
                                         flatpaks / "org.mozilla.firefox/config/mozilla/firefox",
                                         {"firefox", "firefox-esr"},
                                         "Firefox"}));
    // The owner names come from the browser table and not from what was found: brave is listed
    // although its linked folder gave no candidate.
    EXPECT_EQ(DatabaseMaintenancePolicy::ownerProcesses(),
              (std::set<std::string>{"brave", "chrome", "chromium", "firefox", "firefox-esr", "msedge"}));
}

TEST(DatabaseMaintenancePolicy, IsSafeOnlyForAPlainSmallFileOfTheUserWithRoomBeside) {
    struct Case {
        const char* name;
        // Builds its files when it is called in the loop below, inside a root that is new for each
        // case, so no case sees the files of another.
        std::function<fs::path(const fs::path& root)> make;  // returns the database
        std::uint64_t freeSpace;
        bool safe;
    };
    constexpr std::uint64_t MiB = 1024 * 1024;
    // The space needed is twice the database's size but at least 64 MiB. A one-byte file therefore
    // needs 64 MiB, and one of 100 MiB needs 200 MiB; both limits are tried exactly and one byte
    // short.
    const std::vector<Case> cases = {
        {"small",
         [](const fs::path& r) {
             writeFile(r / "p/db", "x");
             return r / "p/db";
         },
         64 * MiB, true},
        {"a byte short of 64 MiB",
         [](const fs::path& r) {
             writeFile(r / "p/db", "x");
             return r / "p/db";
         },
         64 * MiB - 1, false},
        {"empty",
         [](const fs::path& r) {
             writeFile(r / "p/db");
             return r / "p/db";
         },
         kPlenty, false},
        {"100 MiB, room for twice",
         [](const fs::path& r) {
             // 100 * 1024 * 1024 = 104857600, the largest size still accepted. The case with
             // 104857601 is refused even with plenty of room.
             makeSparse(r / "p/db", 104857600);
             return r / "p/db";
         },
         200 * MiB, true},
        {"100 MiB, a byte short",
         [](const fs::path& r) {
             makeSparse(r / "p/db", 104857600);
             return r / "p/db";
         },
         200 * MiB - 1, false},
        {"a byte over 100 MiB",
         [](const fs::path& r) {
             makeSparse(r / "p/db", 104857601);
             return r / "p/db";
         },
         kPlenty, false},
        {"folder",
         [](const fs::path& r) {
             fs::create_directories(r / "p/db");
             return r / "p/db";
         },
         kPlenty, false},
        {"missing", [](const fs::path& r) { return r / "p/db"; }, kPlenty, false},
        {"linked file",
         [](const fs::path& r) {
             writeFile(r / "real", "x");
             fs::create_directories(r / "p");
             // The target of the link is a plain file inside the root, so the link itself is the
             // one reason for refusal.
             fs::create_symlink(r / "real", r / "p/db");
             return r / "p/db";
         },
         kPlenty, false},
        {"linked profile",
         [](const fs::path& r) {
             writeFile(r / "real/db", "x");
             // Here the database is a plain file and a folder on the way to it is the link, so
             // checking the last path component alone would not be enough.
             fs::create_directory_symlink(r / "real", r / "p");
             return r / "p/db";
         },
         kPlenty, false},
        {"outside the root",
         [](const fs::path& r) {
             writeFile(r / "../out/db", "x");
             return r / "p/../../out/db";
         },
         kPlenty, false},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const fs::path root = dir / "root";
        fs::create_directories(root);
        const DatabaseMaintenanceTarget target{c.make(root), root, {"owner"}, "Owner"};
        EXPECT_EQ(DatabaseMaintenancePolicy::isSafe(target, DatabaseMaintenancePolicy::kLargestDatabase,
                                                    fixedSpace(c.freeSpace)),
                  c.safe)
            << c.name;
    }

    TempDir dir;
    writeFile(dir / "p/db", "x");
    // One byte against a limit of 100, below its own root: acceptable in itself, so the refusals
    // that follow come from the free space and from the owner.
    const DatabaseMaintenanceTarget target{dir / "p/db", dir.path(), {}, {}};
    // Free space that cannot be told.
    EXPECT_FALSE(
        DatabaseMaintenancePolicy::isSafe(target, 100, [](const fs::path&) { return std::nullopt; }));
    // The real query on an existing folder; its value depends on the machine, so just its presence
    // is checked.
    EXPECT_TRUE(DatabaseMaintenancePolicy::availableSpace(dir.path()).has_value());
    if (::getuid() == 0) {  // only root can give a file away
        // The file keeps its content and place and changes its owner, which alone must make it
        // unsafe. Without root rights this part is passed over.
        ASSERT_EQ(::chown((dir / "p/db").c_str(), 65534, 65534), 0);
        EXPECT_FALSE(DatabaseMaintenancePolicy::isSafe(target, 100, fixedSpace(kPlenty)));
    }
}

// The second argument of makeDatabase is the number of free pages: 3 lies below the limit and
// stays, 5 reaches it and drops to 0. Leaving a database that needs no work still counts as
// completed.
TEST(DatabaseMaintenance, CompactsOnlyDatabasesWithAtLeastFivePercentFree) {
    Fixture f;
    makeDatabase(f.chrome / "Default/History", 3);
    makeDatabase(f.firefox / "p.default/places.sqlite", 5);
    EXPECT_EQ(f.maintenance().optimizeKnownDatabases().outcome, OptimizerTaskOutcome::completed);
    EXPECT_EQ(freePagesOf(f.chrome / "Default/History"), 3);
    EXPECT_EQ(freePagesOf(f.firefox / "p.default/places.sqlite"), 0);
    EXPECT_EQ(f.launcher->runsWith(kCompaction), 1u);
    // Checks and statistics are read without writing, with the tool's time-outs.
    for (const auto& request : f.launcher->requests) {
        // The SQL is the last argument of a request, which tells the one writing run from the
        // reading ones.
        const bool compaction = request.arguments.back() == kCompaction;
        // Compares two truth values, so it demands -readonly on the checks and equally demands its
        // absence on the compaction, which could not write with it.
        EXPECT_EQ(std::find(request.arguments.begin(), request.arguments.end(), "-readonly") !=
                      request.arguments.end(),
                  !compaction);
        EXPECT_EQ(request.timeout, compaction ? std::chrono::seconds(30) : std::chrono::seconds(20));
    }
}

TEST(DatabaseMaintenance, CompactsWhenTheStatisticsCannotBeRead) {
    Fixture f;
    makeDatabase(f.chrome / "Default/History", 3);
    // The tool answers the statistics with one number only.
    f.sqliteTool = (f.dir / "sqlite3").string();
    // A wrapper around the tool: when its arguments mention page_count it prints 100 and stops,
    // otherwise it hands everything to the real sqlite3. The free-page count is thus missing from
    // the answer.
    writeFile(
        f.sqliteTool,
        "#!/bin/sh\ncase \"$*\" in *page_count*) echo 100; exit 0;; esac\nexec /usr/bin/sqlite3 \"$@\"\n");
    fs::permissions(f.sqliteTool, fs::perms::owner_all);
    EXPECT_EQ(f.maintenance().optimizeKnownDatabases().outcome, OptimizerTaskOutcome::completed);
    // Three free pages were too few in the test above. Without readable statistics the share
    // cannot be worked out, and the database is compacted anyway.
    EXPECT_EQ(freePagesOf(f.chrome / "Default/History"), 0);
}

TEST(DatabaseMaintenance, NothingToDoOrNothingToDoItWith) {
    Fixture f;
    EXPECT_EQ(f.maintenance().optimizeKnownDatabases().outcome,
              OptimizerTaskOutcome::completed);  // no databases

    // A database that fails its integrity check is passed over, and then none was done.
    writeFile(f.chrome / "Default/History", std::string(4096, 'x'));
    // 4096 times the letter x is not an SQLite file, so the check fails. Having found a database
    // but done none gives skipped, while having found none at all gives completed.
    EXPECT_EQ(f.maintenance().optimizeKnownDatabases().outcome, OptimizerTaskOutcome::skipped);
    EXPECT_EQ(f.launcher->runsWith(kCompaction), 0u);

    // Without the tool nothing is looked at.
    f.launcher->requests.clear();
    f.sqliteTool = (f.dir / "no-sqlite3").string();
    // The process table was already asked by the calls above, so the count is compared with its
    // value now instead of zero.
    const auto queries = f.simProcesses().queryCount();
    EXPECT_EQ(f.maintenance().optimizeKnownDatabases().outcome, OptimizerTaskOutcome::skipped);
    EXPECT_TRUE(f.launcher->requests.empty());
    EXPECT_EQ(f.simProcesses().queryCount(), queries);
}

TEST(DatabaseMaintenance, LeavesTheDatabaseOfARunningBrowser) {
    Fixture f;
    makeDatabase(f.firefox / "p.default/places.sqlite", 10);

    // A process table that cannot be read counts every browser as running: passed over by name.
    const std::string skipped = "History browser yang masih jalan dilewatin: Firefox.";
    // Not knowing what runs is treated like a running browser, because writing under an open
    // browser is the worse mistake.
    f.simProcesses().setUnreadable(true);
    auto report = f.maintenance().optimizeKnownDatabases();
    EXPECT_EQ(report.outcome, OptimizerTaskOutcome::skipped);
    EXPECT_EQ(report.reason, skipped);
    // The owner is checked before the tool is started, so not even a read-only check has run.
    EXPECT_TRUE(f.launcher->requests.empty());

    // A real process of that name, seen in the process table.
    const fs::path shell = f.dir / "firefox";
    // A copy of the shell under this file name gives a live process called firefox without needing
    // the browser.
    fs::copy_file("/bin/sh", shell);
    int input[2];
    // The flag keeps the write end out of child processes. If the child inherited it, closing our
    // end would not end its input, and it would wait forever.
    ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
    ChildProcess browser =
        startChild({shell.string(), "-c", "echo ready; read line"}, f.dir / "browser.log", input[0]);
    ::close(input[0]);
    // Waits until the shell has printed its line, so the process is surely running under its new
    // name before the table is read.
    ASSERT_EQ(browser.readLineWithin(std::chrono::seconds(10)), "ready") << browser.startProblem();
    f.processes = std::make_shared<ProcProcessTable>();

    report = f.maintenance().optimizeKnownDatabases();
    EXPECT_EQ(report.outcome, OptimizerTaskOutcome::skipped);
    EXPECT_EQ(report.reason, skipped);
    EXPECT_TRUE(f.launcher->requests.empty());
    ::close(input[1]);
    // The child must have ended and been collected before the next call, since an ended process
    // stays in the process table until then.
    browser.waitForExit(std::chrono::seconds(10));

    // The browser ended: now it is done.
    EXPECT_EQ(f.maintenance().optimizeKnownDatabases().outcome, OptimizerTaskOutcome::completed);
    EXPECT_EQ(freePagesOf(f.firefox / "p.default/places.sqlite"), 0);
}

TEST(DatabaseMaintenance, ChecksTheOwnerAndTheFileAgainRightBeforeWriting) {
    {  // The browser starts while the statistics are read.
        Fixture f;
        makeDatabase(f.chrome / "Default/History", 10);
        // The owner check at the start sees no browser. The hook then marks Chrome as running once
        // the statistics query has ended, so the second check is the one that has to stop the
        // write.
        f.launcher->afterRun = [&](const ProcessRequest& request) {
            if (request.arguments.back().find("page_count") != std::string::npos)
                f.simProcesses().setRunning({"chrome"});
        };
        const auto report = f.maintenance().optimizeKnownDatabases();
        EXPECT_EQ(report.outcome, OptimizerTaskOutcome::skipped);
        EXPECT_EQ(report.reason, "History browser yang masih jalan dilewatin: Google Chrome.");
        EXPECT_EQ(freePagesOf(f.chrome / "Default/History"), 10);
    }
    {  // The file is replaced by another one in the meantime.
        Fixture f;
        const fs::path database = f.chrome / "Default/History";
        makeDatabase(database, 10);
        f.launcher->afterRun = [&](const ProcessRequest& request) {
            if (request.arguments.back().find("page_count") == std::string::npos) return;
            // The copy has the same bytes but is a different file, and the rename puts it under
            // the old name in one step. Path, size and content all still match, so the refusal has
            // to come from the file's identity.
            fs::copy_file(database, f.dir / "replacement");
            fs::rename(f.dir / "replacement", database);
        };
        EXPECT_EQ(f.maintenance().optimizeKnownDatabases().outcome, OptimizerTaskOutcome::skipped);
        EXPECT_EQ(f.launcher->runsWith(kCompaction), 0u);
        EXPECT_EQ(freePagesOf(database), 10);
    }
}

TEST(DatabaseMaintenance, ABusyDatabaseIsNotCounted) {
    Fixture f;
    const fs::path database = f.chrome / "Default/History";
    makeDatabase(database, 10);
    int input[2];
    ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
    // BEGIN IMMEDIATE takes the write lock but still lets others read, so the integrity check and
    // the statistics succeed and just the compaction meets the lock. The script holds it until its
    // input ends, which happens when the test closes the pipe.
    ChildProcess holder = startChild({"/usr/bin/python3", "-c",
                                      "import sqlite3, sys\n"
                                      "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                                      "c.execute('BEGIN IMMEDIATE')\n"
                                      "print('locked', flush=True)\n"
                                      "sys.stdin.read()\n",
                                      database.string()},
                                     f.dir / "holder.log", input[0]);
    ::close(input[0]);
    // Without this wait the maintenance could get to the database before the lock is taken.
    ASSERT_EQ(holder.readLineWithin(std::chrono::seconds(10)), "locked") << holder.logText();

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(f.maintenance().optimizeKnownDatabases().outcome, OptimizerTaskOutcome::skipped);
    const auto waited = std::chrono::steady_clock::now() - start;
    // The compaction was started once and failed on the lock; it is not tried again.
    EXPECT_EQ(f.launcher->runsWith(kCompaction), 1u);
    // The command waits up to 1000 ms for the lock; 900 leaves a margin for timing. The upper
    // bound shows that the tool gave up by itself and was not stopped by its 30-second limit.
    EXPECT_GE(waited, std::chrono::milliseconds(900));  // the tool's own wait for the lock
    EXPECT_LT(waited, std::chrono::seconds(20));
    ::close(input[1]);
    EXPECT_EQ(holder.waitForExit(std::chrono::seconds(10)), 0);
    EXPECT_EQ(freePagesOf(database), 10);
}

TEST(DatabaseMaintenance, KeepsWhatOnlyTheWriteAheadLogHolds) {
    Fixture f;
    const fs::path database = f.firefox / "p.default/places.sqlite";
    fs::create_directories(database.parent_path());
    // A browser that ended without folding its log back: the rows live in places.sqlite-wal.
    const fs::path script = f.dir / "wal.py";
    // Inserts 50 rows and deletes those above 10, which leaves ten rows and many free pages.
    // Automatic checkpoints are off, and the files are copied while the connection is still open,
    // because closing the last one would fold the log into the database and delete it.
    writeFile(script,
              "import sqlite3, shutil, sys\n"
              "c = sqlite3.connect(sys.argv[1] + '.tmp', isolation_level=None)\n"
              "c.execute('PRAGMA journal_mode=WAL'); c.execute('PRAGMA wal_autocheckpoint=0')\n"
              "c.execute('CREATE TABLE t(x)')\n"
              "c.execute('WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM r WHERE i<50) "
              "INSERT INTO t SELECT zeroblob(900) FROM r')\n"
              "c.execute('DELETE FROM t WHERE rowid > 10')\n"
              "shutil.copy(sys.argv[1] + '.tmp', sys.argv[1]); shutil.copy(sys.argv[1] + '.tmp-wal', "
              "sys.argv[1] + '-wal')\n");
    ChildProcess writer =
        startChild({"/usr/bin/python3", script.string(), database.string()}, f.dir / "writer.log");
    ASSERT_EQ(writer.waitForExit(std::chrono::seconds(20)), 0) << writer.logText();
    // Removing a file that is not there returns false without an error, so it does not matter
    // whether SQLite has already deleted the temporary log on closing.
    fs::remove(database.string() + ".tmp");
    fs::remove(database.string() + ".tmp-wal");
    // Guards the premise: without a log beside the database the rest would pass without testing
    // anything.
    ASSERT_TRUE(fs::exists(database.string() + "-wal"));

    // Called without a free-space query, so this uses the default one and needs real room on the
    // disk of the temporary folder.
    EXPECT_EQ(DatabaseMaintenancePolicy::targets(f.home, f.home / ".config").size(), 1u);
    EXPECT_EQ(f.maintenance().optimizeKnownDatabases().outcome, OptimizerTaskOutcome::completed);
    EXPECT_EQ(f.launcher->runsWith(kCompaction), 1u);
    // The log is gone because its content was folded into the database. The ten rows counted below
    // prove that it was not simply thrown away.
    EXPECT_FALSE(fs::exists(database.string() + "-wal"));
    EXPECT_EQ(sqlite(database, "SELECT count(*) FROM t;"), "10\n");
    EXPECT_EQ(freePagesOf(database), 0);
}

namespace {

// The launcher here answers from a script, so neither pgrep nor sqlite3 is started, and the tests
// compare the exact arguments.
struct QuarantineFixture {
    TempDir dir;
    fs::path home = dir / "home";
    fs::path database = home / OptimizerDatabaseMaintenance::kQuarantineDatabase;
    std::shared_ptr<SimProcessLauncher> launcher = std::make_shared<SimProcessLauncher>();

    OptimizerDatabaseMaintenance maintenance(bool hasDatabase = true) {
        OptimizerDatabaseMaintenance::Context context;
        context.runner = std::make_shared<OptimizerProcessRunner>(
            launcher, std::map<std::string, std::string>{}, [](const std::string&) { return true; });
        context.processes = std::make_shared<SimProcessTable>();
        context.home = home;
        context.freeSpace = fixedSpace(kPlenty);
        // Says whether the platform has such a database at all, apart from whether its file
        // exists: false gives unavailable, true without a file gives completed.
        context.hasQuarantineDatabase = hasDatabase;
        return OptimizerDatabaseMaintenance(context);
    }
};

}  // namespace

TEST(QuarantineDatabase, CompactedOnlyWhileItsServiceIsAway) {
    QuarantineFixture f;
    EXPECT_EQ(f.maintenance(false).optimizeQuarantineDatabase(), OptimizerTaskOutcome::unavailable);
    EXPECT_EQ(f.maintenance().optimizeQuarantineDatabase(), OptimizerTaskOutcome::completed);  // no file
    EXPECT_TRUE(f.launcher->requests().empty());

    // The content is no real database; that is enough, because the scripted tool does not open it.
    writeFile(f.database, "db");
    // pgrep exits with 0 and prints process ids when it finds a match, and with 1 when it finds
    // none. So lsd counts as running here and as away in the next step.
    f.launcher->setResult("/usr/bin/pgrep", {"-x", "lsd"}, SimProcessLauncher::exited(0, "81\n"));
    EXPECT_EQ(f.maintenance().optimizeQuarantineDatabase(), OptimizerTaskOutcome::skipped);
    EXPECT_TRUE(f.launcher->argumentsOf(kSqlite).empty());

    f.launcher->setResult("/usr/bin/pgrep", {"-x", "lsd"}, SimProcessLauncher::exited(1));
    // Answers ok to the integrity check and nothing to the compaction, both with exit code 0.
    f.launcher->setHandler(kSqlite, [](const ProcessRequest& request) {
        return SimProcessLauncher::exited(0, request.arguments.back() == "PRAGMA quick_check;" ? "ok\n" : "");
    });
    EXPECT_EQ(f.maintenance().optimizeQuarantineDatabase(), OptimizerTaskOutcome::completed);
    const std::string path = f.database.string();
    // The full list fixes the order: first the read-only check, then the writing run without
    // -readonly. Giving /dev/null as the init file keeps a user's own sqlite3 start-up file from
    // influencing the result.
    EXPECT_EQ(f.launcher->argumentsOf(kSqlite),
              (std::vector<std::vector<std::string>>{
                  {"-init", "/dev/null", "-readonly", path, "PRAGMA quick_check;"},
                  {"-init", "/dev/null", path, kCompaction}}));
    // One question in the refused call, then two in the successful one: before the integrity check
    // and again right before the write.
    EXPECT_EQ(f.launcher->argumentsOf("/usr/bin/pgrep").size(), 3u);  // once refused, twice now

    // An integrity check that does not answer "ok": no compaction.
    f.launcher->setHandler(kSqlite,
                           [](const ProcessRequest&) { return SimProcessLauncher::exited(0, "not ok\n"); });
    EXPECT_EQ(f.maintenance().optimizeQuarantineDatabase(), OptimizerTaskOutcome::skipped);
    // Two runs from the successful call and one new integrity check make three; a compaction would
    // have made it four.
    EXPECT_EQ(f.launcher->argumentsOf(kSqlite).size(), 3u);
}
