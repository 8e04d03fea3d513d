/*
 * Runs a health check, a folder access repair and a table of tasks in order on a detached thread,
 * and turns their outcomes into one result and one log record. optimize() wraps the caller's
 * callbacks for the main loop and starts the thread, which holds its own share of the Engine.
 * Engine::run() walks the table from tasks(), whose entries lead to the checks below or to the
 * settings, database and startup helpers built in the constructor. With hasMacTools the checks run
 * macOS commands; otherwise they read kernel and configuration files or use the resolver, desktop
 * search and findmnt.
 */
#include "optimizer/SystemOptimizerService.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>

#include <charconv>
#include <iterator>
#include <sstream>
#include <system_error>
#include <thread>

#include "optimizer/DatabaseMaintenancePolicy.h"
#include "optimizer/MainLoopReports.h"
#include "optimizer/OptimizerDatabaseMaintenance.h"
#include "optimizer/OptimizerMaintenancePolicy.h"
#include "optimizer/OptimizerRecoveryFolder.h"
#include "optimizer/OptimizerSettingsRepairs.h"
#include "optimizer/OptimizerStartupAudits.h"
#include "support/UniqueFd.h"

namespace velmo::optimizer {

namespace {

namespace fs = std::filesystem;
using Outcome = OptimizerTaskOutcome;

// Time limits in seconds that tool() passes to the runner: 30 unless the caller gives another, and
// 20 for the storage commands.
constexpr double kToolSeconds = 30;
constexpr double kStorageSeconds = 20;
// System files read by the checks are small; anything larger is not what they look for.
constexpr std::size_t kLargestSystemFile = 1024 * 1024;

// The indexer's one health query: an installed application, whose answer is not used.
constexpr const char* kApplicationQuery =
    "SELECT ?application WHERE { ?application a nfo:SoftwareApplication } LIMIT 1";
// The macOS counterpart, which searchState() gives to mdfind for /Applications only.
constexpr const char* kMacApplicationQuery = "kMDItemContentType == 'com.apple.application-bundle'";

// Route flags of the kernel's tables.
constexpr unsigned long kRouteUp = 0x0001;
constexpr unsigned long kRouteReject = 0x0200;

// A whole system file (links followed: /etc/resolv.conf usually is one); nothing when it cannot be
// read, is not a regular file or is too large.
std::optional<std::string> readSystemFile(const fs::path& file) {
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer, and O_CLOEXEC keeps the
    // descriptor out of tools started meanwhile on another thread.
    const support::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return std::nullopt;
    struct stat st {};
    // The type is asked of the open descriptor, not of the path, so the file that was checked is
    // also the one that is read.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    std::string contents;
    char buffer[8192];
    // Reads until the end instead of relying on st_size, because files under /proc usually report
    // a size of 0.
    while (true) {
        const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        if (count < 0) {
            // A signal interrupted the read before any data came, so it is tried again. Any other
            // error drops what was read so far; callers never get part of a file.
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (count == 0) return contents;
        contents.append(buffer, static_cast<std::size_t>(count));
        // Tested after the append, so the text may pass the limit by up to one buffer before it is
        // dropped. A file of exactly 1048576 bytes is still accepted.
        if (contents.size() > kLargestSystemFile) return std::nullopt;
    }
}

// Splits at whitespace and treats a run of it as one separator, so padded columns give no empty
// fields. A blank line gives an empty list, which is why callers test the size before they index.
std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string word; in >> word;) out.push_back(std::move(word));
    return out;
}

// The whole text must be hexadecimal digits: "0003" gives 3, while "3x" and "0x3" stop before the
// end and give nothing. Empty text and a number too large for unsigned long give nothing too.
std::optional<unsigned long> hexNumber(const std::string& text) {
    unsigned long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Both bits count, since a route can be up and still refuse traffic: "0003" has the up bit and no
// reject bit and passes, "0201" has both and fails. Flags that do not parse fail as well.
bool isUsableRoute(const std::string& flags) {
    const auto value = hexNumber(flags);
    return value && (*value & kRouteUp) && !(*value & kRouteReject);
}

// A resolver line "nameserver <address>", comments ("#", ";") aside.
bool namesAServer(const std::string& resolvConf) {
    std::istringstream in(resolvConf);
    for (std::string line; std::getline(in, line);) {
        const auto fields = words(line);
        // The first word must match exactly, which is what leaves out "#nameserver" and "#
        // nameserver". The address only has to be present; its form is not examined.
        if (fields.size() >= 2 && fields[0] == "nameserver") return true;
    }
    return false;
}

// An IPv4 route to 0.0.0.0/0 that is up (the first line names the columns).
bool hasIpv4DefaultRoute(const std::string& table) {
    std::istringstream in(table);
    std::string line;
    // Drops the column names. On an empty table this read already fails, the loop ends at once and
    // the answer is false.
    std::getline(in, line);
    while (std::getline(in, line)) {
        const auto fields = words(line);  // Iface Destination Gateway Flags RefCnt Use Metric Mask ...
        if (fields.size() >= 8 && fields[1] == "00000000" && fields[7] == "00000000" &&
            isUsableRoute(fields[3]))
            return true;
    }
    return false;
}

// An IPv6 route to ::/0 that is up; the kernel's unreachable default routes are rejects.
bool hasIpv6DefaultRoute(const std::string& table) {
    // This table has no line of column names, so the first line is examined like the others.
    std::istringstream in(table);
    for (std::string line; std::getline(in, line);) {
        const auto fields = words(line);  // destination, prefix length, source, its length, next hop,
                                          // metric, references, use, flags, interface
        if (fields.size() >= 10 && fields[0] == std::string(32, '0') && fields[1] == "00" &&
            isUsableRoute(fields[8]))
            return true;
    }
    return false;
}

// The name is copied into the returned string while the buffer still lives, because the entry's
// pointers lead into that buffer.
std::string loginName(uid_t userID) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // A user without an entry gives a return value of 0 with found left null, so both are tested.
    if (::getpwuid_r(userID, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return found->pw_name;
    // Without a name the number stands in for it, so user 1000 becomes "1000".
    return std::to_string(userID);
}

// The checks of a task that this system has: a failed one skips the task; else one passed over
// because its service does not run says so; else none ran means the task is unavailable here, and
// otherwise it completed.
class Checks {
public:
    // A failure sticks: a later success cannot turn ok_ back to true.
    void add(bool succeeded) {
        ran_ = true;
        ok_ = ok_ && succeeded;
    }
    // Does not count as a check that ran, but outcome() still ranks it above completed: a
    // successful flush plus a stopped indexer ends as notRunning.
    void notRunning() { notRunning_ = true; }
    bool failed() const { return !ok_; }
    Outcome outcome() const {
        if (!ok_) return Outcome::skipped;
        if (notRunning_) return Outcome::notRunning;
        // Reached only when nothing failed and nothing was passed over, so ran_ alone tells a
        // finished task from one with nothing to check.
        return ran_ ? Outcome::completed : Outcome::unavailable;
    }

private:
    bool ran_ = false;
    bool ok_ = true;
    bool notRunning_ = false;
};

}  // namespace

// Everything one run uses; a run keeps it alive on its own, so the service may go while it works.
class SystemOptimizerService::Engine {
public:
    using Report = std::function<void(double, std::string)>;

    // The parameters are moved into the members first, so the body must use the members. The order
    // in the body matters too: runner_ has to exist before the repair and database contexts that
    // receive it.
    Engine(std::shared_ptr<cleanup::OptimizerLog> log, platform::Locations locations,
           SystemOptimizerFacilities facilities)
        : log_(std::move(log)), locations_(std::move(locations)), facilities_(std::move(facilities)) {
        if (facilities_.userName.empty()) facilities_.userName = loginName(facilities_.userID);
        // One runner serves tool(), the settings repairs and the database work, so all of them
        // start tools with the same environment and the same executable check.
        runner_ = std::make_shared<const OptimizerProcessRunner>(
            facilities_.launcher, facilities_.environment, facilities_.isExecutable);
        auto recovery = std::make_shared<const OptimizerRecoveryFolder>(
            locations_.home(), OptimizerRecoveryFolder::defaultRoot(locations_), facilities_.userID);
        // contextFor() supplies the starting values; the assignments after it replace those that
        // depend on the facilities, so that another procRoot or etcRoot reaches the repairs too.
        auto repairs = OptimizerSettingsRepairs::contextFor(locations_, runner_, std::move(recovery),
                                                            facilities_.search, facilities_.userID);
        repairs.procRoot = facilities_.procRoot;
        repairs.fileSystemTable = facilities_.etcRoot / "fstab";
        if (facilities_.hasMacTools) repairs.defaultsTool = "/usr/bin/defaults";
        repairs_ = std::make_unique<const OptimizerSettingsRepairs>(std::move(repairs));

        const auto path = facilities_.environment.find("PATH");
        // The fallback covers only a missing PATH; one that is set but empty is passed on as it
        // is.
        audits_ = std::make_unique<const OptimizerStartupAudits>(OptimizerStartupAudits::contextFor(
            locations_, path != facilities_.environment.end() ? path->second : "/usr/bin:/bin"));

        auto databases = OptimizerDatabaseMaintenance::contextFor(locations_, runner_, facilities_.processes);
        // Tied to the macOS tools, like defaultsTool above.
        databases.hasQuarantineDatabase = facilities_.hasMacTools;
        databases_ = std::make_unique<const OptimizerDatabaseMaintenance>(std::move(databases));
    }

    const std::shared_ptr<platform::MainLoop>& mainLoop() const { return facilities_.mainLoop; }

    OptimizationResult run(const Report& report) const {
        report(0.0, "Lagi cek kesehatan komputer ini…");
        // A failed health check neither stops the run nor counts as a step. If the check throws,
        // the fallback is a default bool, which is false.
        const bool healthy = guarded([this] { return healthCheck(); });
        const auto folders =
            OptimizerMaintenancePolicy::repairStandardFolderAccess(locations_, facilities_.userID);
        const auto table = tasks();

        // Each step raises exactly one of the two counters, so together they come to 16, the value
        // of kStepCount.
        OptimizationResult result;
        // One folder with an issue makes the whole step skipped, even when others were repaired.
        // With 2 repaired and 1 issue the step is skipped with that issue as its reason, while the
        // summary still tells of both.
        if (folders.issues.empty()) {
            result.completedTasks = 1;
        } else {
            result.skippedTasks = 1;
            result.skippedTaskDetails.push_back({kFolderStepTitle, folders.issues.front()});
        }
        report(1.0 / kStepCount, "Lagi cek akses folder standar…");

        // What the tasks name comes after the folder summary, in task order.
        std::vector<std::string> named;
        for (std::size_t i = 0; i < table.size(); ++i) {
            const Task& task = table[i];
            // Task i moves the bar from (i + 1)/16 to (i + 2)/16: the first from 0.0625 to 0.125,
            // the last, i = 14, up to 1.0. This holds only while kStepCount is one more than the
            // number of tasks.
            report(static_cast<double>(i + 1) / kStepCount, task.progress);
            // The fallback is spelled out so that a task that throws counts as skipped, whatever a
            // default report would say.
            OptimizerTaskReport done =
                guarded([&] { return task.run(); }, OptimizerTaskReport(Outcome::skipped));
            if (done.outcome == Outcome::completed) {
                ++result.completedTasks;
            } else {
                ++result.skippedTasks;
                // Must come before the details are moved out below, as reasonFor() reads the same
                // report.
                result.skippedTaskDetails.push_back({task.title, reasonFor(done, task)});
            }
            // Details are collected whatever the outcome, so a skipped task can still name what it
            // found.
            std::move(done.details.begin(), done.details.end(), std::back_inserter(named));
            report(static_cast<double>(i + 2) / kStepCount, task.progress);
        }

        if (auto summary = folders.userSummary()) result.details.push_back(std::move(*summary));
        std::move(named.begin(), named.end(), std::back_inserter(result.details));
        // Only counts and the health flag are recorded, not the folder texts or task names. This
        // is the one use of the health check's answer.
        log_->write("optimize", {
                                    {"completed", result.completedTasks},
                                    {"skipped", result.skippedTasks},
                                    {"healthCheckPassed", healthy},
                                    {"foldersChecked", folders.checkedCount},
                                    {"foldersRepaired", folders.repairedCount},
                                    {"folderIssues", static_cast<int>(folders.issues.size())},
                                });
        return result;
    }

    // The result of a run whose worker could not be started: every step passed over.
    OptimizationResult notStarted() const {
        // Nothing is run or logged here; the table serves only for its titles and reasons. The
        // folder step has no entry in it and is added by hand, which makes 1 + 15 details for the
        // 16 skipped steps.
        OptimizationResult result;
        result.skippedTasks = kStepCount;
        result.skippedTaskDetails.push_back({kFolderStepTitle, kUnavailableReason});
        for (const auto& task : tasks()) result.skippedTaskDetails.push_back({task.title, task.reason});
        return result;
    }

private:
    // A step's body never ends the sequence: whatever it throws counts as the fallback.
    template <typename Body, typename Result = std::invoke_result_t<Body>>
    static Result guarded(Body body, Result fallback = Result{}) {
        try {
            return body();
        } catch (...) {
            // Unless the caller names another, the fallback is a value-initialized result.
            return fallback;
        }
    }

    // The outcomes unavailable and notRunning have fixed texts that win over the task's own. For a
    // skipped task the reason in its report comes first, and the table's reason fills in when that
    // is empty.
    static std::string reasonFor(const OptimizerTaskReport& report, const Task& task) {
        switch (report.outcome) {
            case Outcome::unavailable:
                return kUnavailableReason;
            case Outcome::notRunning:
                return kIndexerNotRunningReason;
            // run() does not ask for the reason of a completed task; the case is listed so that
            // the switch covers the outcome too.
            case Outcome::completed:
            case Outcome::skipped:
                break;
        }
        return report.reason.empty() ? task.reason : report.reason;
    }

    bool tool(const std::string& path, const std::vector<std::string>& arguments,
              double timeout = kToolSeconds) const {
        return runner_->run(path, arguments, timeout);
    }

    bool mac() const { return facilities_.hasMacTools; }

    // The volume of the home folder answers, and the system reports its memory.
    bool healthCheck() const {
        // Only whether the value tests true matters here; no minimum amount of space is demanded.
        if (!DatabaseMaintenancePolicy::availableSpace(locations_.home())) return false;
        if (mac()) return tool("/usr/bin/memory_pressure", {"-Q"});
        const auto memory = readSystemFile(facilities_.procRoot / "meminfo");
        if (!memory) return false;
        // The line's presence is enough, and its number is not read.
        std::istringstream in(*memory);
        for (std::string line; std::getline(in, line);)
            if (line.starts_with("MemAvailable:")) return true;
        return false;
    }

    bool refreshIconServices() const {
        // A failing pgrep is taken to mean that no agent runs. That counts as success, since there
        // is nothing to restart and killall would fail for lack of a match.
        if (!tool("/usr/bin/pgrep", {"-x", "iconservicesagent"})) return true;
        // Limited to the user's own processes by name, which is why the constructor fills in an
        // empty userName.
        return tool("/usr/bin/killall", {"-u", facilities_.userName, "iconservicesagent"});
    }

    // Lets callers tell a missing resolvectl, which adds no check, from one that runs and fails,
    // which skips the task.
    bool hasResolver() const { return runner_->isExecutable(facilities_.resolvectl); }
    bool flushResolver() const { return tool(facilities_.resolvectl, {"flush-caches"}); }
    bool hasSearch() const {
        // The pointer may be null, so it is tested first. Code that uses facilities_.search relies
        // on this method having returned true.
        return facilities_.search && facilities_.search->engine() != platform::DesktopSearch::Engine::none;
    }
    bool hasNameserver() const {
        const auto conf = readSystemFile(facilities_.etcRoot / "resolv.conf");
        return conf && namesAServer(*conf);
    }
    bool hasDefaultRoute() const {
        const auto v4 = readSystemFile(facilities_.procRoot / "net/route");
        // A default route of either family is enough, so the IPv6 table is read only when IPv4 has
        // none.
        if (v4 && hasIpv4DefaultRoute(*v4)) return true;
        const auto v6 = readSystemFile(facilities_.procRoot / "net/ipv6_route");
        return v6 && hasIpv6DefaultRoute(*v6);
    }
    // The IPv4 table, and the IPv6 one where the kernel has IPv6.
    bool routeTablesReadable() const {
        if (!readSystemFile(facilities_.procRoot / "net/route")) return false;
        const auto v6 = facilities_.procRoot / "net/ipv6_route";
        std::error_code error;
        // The overload with an error code returns false instead of throwing when the path cannot
        // be examined. A table that exists must also be readable.
        return !fs::exists(v6, error) || readSystemFile(v6).has_value();
    }

    Outcome dnsAndSearch() const {
        if (mac()) {
            // Both commands run before their results are combined, so a failed flush does not keep
            // the indexer from being asked.
            const bool flushed = tool("/usr/bin/dscacheutil", {"-flushcache"});
            const bool indexed = tool("/usr/bin/mdutil", {"-s", "/"});
            return completedIf(flushed && indexed);
        }
        // The two parts are independent, and one that this system lacks adds nothing. With neither
        // present the outcome is unavailable; with a failed flush and a stopped indexer it is
        // skipped.
        Checks checks;
        if (hasResolver()) checks.add(flushResolver());
        if (hasSearch()) {
            if (facilities_.search->isRunning())
                checks.add(facilities_.search->status());
            else
                checks.notRunning();
        }
        return checks.outcome();
    }

    Outcome previewsAndIcons() const {
        if (!mac()) return Outcome::unavailable;
        // As in dnsAndSearch(), the second refresh is made even if the first failed, and both must
        // succeed.
        const bool previews = tool("/usr/bin/qlmanage", {"-r", "cache"});
        const bool icons = refreshIconServices();
        return completedIf(previews && icons);
    }

    Outcome networkCaches() const {
        if (mac())
            return completedIf(tool("/usr/bin/dscacheutil", {"-flushcache"}) &&
                               tool("/usr/sbin/scutil", {"--dns"}) &&
                               tool("/usr/sbin/route", {"-n", "get", "default"}));
        Checks checks;
        if (hasResolver()) {
            checks.add(flushResolver());
            // The first failure already fixes the outcome as skipped, so the remaining checks are
            // left out.
            if (checks.failed()) return checks.outcome();
        }
        // Added whether or not resolvectl exists, so outside macOS this task ends as completed or
        // skipped, never as unavailable.
        checks.add(hasNameserver());
        if (checks.failed()) return checks.outcome();
        checks.add(hasDefaultRoute());
        return checks.outcome();
    }

    Outcome networkFolders() const {
        if (!mac()) return Outcome::unavailable;
        const std::string defaults = "/usr/bin/defaults";
        // These two Finder settings stop it from leaving .DS_Store files on network and USB
        // volumes. The second is not written when the first fails.
        return completedIf(
            tool(defaults,
                 {"write", "com.apple.desktopservices", "DSDontWriteNetworkStores", "-bool", "true"}) &&
            tool(defaults, {"write", "com.apple.desktopservices", "DSDontWriteUSBStores", "-bool", "true"}));
    }

    Outcome networkState() const {
        if (mac()) return completedIf(tool("/usr/sbin/netstat", {"-rn"}) && tool("/usr/sbin/arp", {"-an"}));
        Checks checks;
        checks.add(routeTablesReadable());
        if (checks.failed()) return checks.outcome();
        // An empty table is fine: readSystemFile() then returns an empty string, which still
        // counts as a value, and only a failed read skips the task.
        checks.add(readSystemFile(facilities_.procRoot / "net/arp").has_value());
        return checks.outcome();
    }

    Outcome searchState() const {
        if (mac())
            return completedIf(tool("/usr/bin/mdutil", {"-s", "/"}) &&
                               tool("/usr/bin/mdfind", {"-onlyin", "/Applications", kMacApplicationQuery}));
        if (!hasSearch()) return Outcome::unavailable;
        auto& search = *facilities_.search;
        // Returned directly because this task has no other check whose outcome could be combined
        // with it.
        if (!search.isRunning()) return Outcome::notRunning;
        Checks checks;
        checks.add(search.status());
        if (checks.failed()) return checks.outcome();
        // Only tracker answers queries here; Baloo's health is its status alone.
        if (search.engine() == platform::DesktopSearch::Engine::tracker3)
            checks.add(search.query(kApplicationQuery).has_value());
        return checks.outcome();
    }

    Outcome storageState() const {
        if (mac())
            return completedIf(tool("/usr/sbin/diskutil", {"info", "/"}, kStorageSeconds) &&
                               tool("/usr/sbin/diskutil", {"apfs", "list"}, kStorageSeconds));
        const std::string& findmnt = facilities_.findmnt;
        // A missing findmnt is reported as unavailable, not as a failed check.
        if (!runner_->isExecutable(findmnt)) return Outcome::unavailable;
        // With --target findmnt looks up the file system that holds the path, so the home folder
        // need not be a mount point itself. If both are on one file system, the two calls ask
        // about the same one.
        return completedIf(tool(findmnt, {"-n", "--target", "/"}, kStorageSeconds) &&
                           tool(findmnt, {"-n", "--target", locations_.home().string()}, kStorageSeconds));
    }

    // The 15 tasks, in order.
    std::vector<Task> tasks() const {
        // Each entry gives progress text, title, default reason and body. The bodies capture this,
        // so a table must not outlive its Engine; run() and notStarted() keep it local. Bodies
        // that return a plain Outcome rely on its conversion to OptimizerTaskReport. Adding or
        // removing an entry means changing kStepCount too, or the progress and the skipped count
        // of notStarted() no longer fit.
        return {
            {"Lagi segerin DNS dan cek pengindeks file…", "DNS & pengindeks file",
             "Salah satu layanan Linux lagi nggak merespons.", [this] { return dnsAndSearch(); }},
            {"Lagi segerin thumbnail dan ikon…", "Thumbnail & ikon", "Layanan tampilan desktop lagi sibuk.",
             [this] { return previewsAndIcons(); }},
            {"Lagi benerin pengaturan aplikasi…", "Pengaturan aplikasi",
             "Aplikasinya masih buka atau filenya nggak aman diubah.",
             [this] { return repairs_->repairBrokenPreferences(); }},
            {"Lagi segerin cache jaringan…", "Cache jaringan", "Pengecekan koneksi Linux belum beres.",
             [this] { return networkCaches(); }},
            {"Lagi rapihin database aman…", "Database aplikasi",
             "Nggak ada database yang aman diproses, atau aplikasinya masih buka.",
             [this] { return databases_->optimizeKnownDatabases(); }},
            {"Lagi jagain metadata folder jaringan…", "Folder jaringan",
             "Perlindungan file manager belum bisa dipasang.", [this] { return networkFolders(); }},
            {"Lagi balikin pengaturan sistem aman…", "Pengaturan sistem",
             "Pengaturan lama belum aman buat dibalikin.",
             [this] { return repairs_->restoreLegacyOverrides(); }},
            {"Lagi cek jaringan…", "Kondisi jaringan", "Linux belum selesai cek jaringan.",
             [this] { return networkState(); }},
            {"Lagi cek kesehatan pengindeks file…", "Kondisi pengindeks file", "Pengindeks file lagi sibuk.",
             [this] { return searchState(); }},
            {"Lagi bersihin aturan pengindeks file lama…", "Aturan pengindeks file",
             "Aturannya belum pasti aman buat dirapihin.",
             [this] { return repairs_->pruneOrphanedSpotlightRules(); }},
            {"Lagi benerin daftar file terbaru…", "Daftar file terbaru",
             "Filenya lagi dipake atau nggak aman diubah.",
             [this] { return repairs_->repairSharedFileLists(); }},
            {"Lagi cek kesehatan storage…", "Kondisi penyimpanan",
             "Pengecekan storage kelamaan, jadi dilewatin.", [this] { return storageState(); }},
            {"Lagi cek aplikasi saat login…", "Aplikasi saat login",
             "Daftar aplikasi login belum kebaca lengkap.", [this] { return audits_->auditLoginItems(); }},
            {"Lagi rapihin database keamanan…", "Database keamanan unduhan",
             "Database ini masih dipake Linux.", [this] { return databases_->optimizeQuarantineDatabase(); }},
            {"Lagi cek layanan background…", "Layanan latar belakang",
             "Ada data layanan yang belum bisa diverifikasi.",
             [this] { return audits_->auditLaunchAgents(); }},
        };
    }

    std::shared_ptr<cleanup::OptimizerLog> log_;
    platform::Locations locations_;
    // As given to the constructor, except that an empty userName has been filled in.
    SystemOptimizerFacilities facilities_;
    // Shared because the settings repairs and the database work receive it as well.
    std::shared_ptr<const OptimizerProcessRunner> runner_;
    std::unique_ptr<const OptimizerSettingsRepairs> repairs_;
    std::unique_ptr<const OptimizerStartupAudits> audits_;
    std::unique_ptr<const OptimizerDatabaseMaintenance> databases_;
};

SystemOptimizerService::SystemOptimizerService(std::shared_ptr<cleanup::OptimizerLog> log,
                                               platform::Locations locations,
                                               SystemOptimizerFacilities facilities)
    : engine_(std::make_shared<const Engine>(std::move(log), std::move(locations), std::move(facilities))),
      alive_(std::make_shared<const bool>(true)) {}

// Gives up only the service's share of the Engine; a worker that is still running holds another.
SystemOptimizerService::~SystemOptimizerService() = default;

void SystemOptimizerService::optimize(Progress progress, Completion completion) {
    auto reports = mainLoopReports<OptimizationResult>(engine_->mainLoop(), alive_, std::move(progress),
                                                       std::move(completion), {{1.0, "Beres"}});
    auto report = std::move(reports.report);
    auto finish = std::move(reports.finish);

    try {
        // report and finish are copied into the thread's function, not moved, because the catch
        // branch still needs finish when the thread cannot be created.
        std::thread([engine = engine_, report, finish]() mutable {
            // Moved out of the closure, which would otherwise hold the Engine until the thread
            // ends and make the reset below release nothing. The move is also why the lambda is
            // mutable.
            auto own = std::move(engine);
            OptimizationResult result = own->run(report);
            own.reset();  // what the run used (the log among it) is let go before the completion is seen
            finish(std::move(result));
        }).detach();
    } catch (const std::system_error&) {
        // std::thread throws this error when the system cannot start a thread. The caller then
        // still gets a completion, with every step listed as skipped.
        finish(engine_->notStarted());
    }
}

}  // namespace velmo::optimizer
