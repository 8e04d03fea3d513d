#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "optimizer/DatabaseMaintenancePolicy.h"
#include "optimizer/OptimizerProcessRunner.h"
#include "optimizer/OptimizerTaskOutcome.h"
#include "platform/Locations.h"
#include "platform/ProcessTable.h"

namespace velmo::optimizer {

// Two tasks of Optimize System that compact other programs' SQLite databases with the system's
// sqlite3 tool: the browsers' history databases, and the download quarantine database where the
// system has one. A database is written only while its owner does not run, after a read-only
// integrity check, and only when the very file that was checked is still there. Every task blocks the
// calling worker thread and never throws.
class OptimizerDatabaseMaintenance {
public:
    static constexpr double kReadSeconds = 20;   // integrity check and statistics
    static constexpr double kWriteSeconds = 30;  // VACUUM and the process check
    // The quarantine database below the home folder, where the system keeps one.
    static constexpr const char* kQuarantineDatabase =
        "Library/Preferences/com.apple.LaunchServices.QuarantineEventsV2";

    struct Context {
        std::shared_ptr<const OptimizerProcessRunner> runner;
        std::shared_ptr<const platform::ProcessTable> processes;
        std::filesystem::path home;
        std::filesystem::path configHome;  // $XDG_CONFIG_HOME
        std::string sqlite = "/usr/bin/sqlite3";
        std::string processCheck = "/usr/bin/pgrep";
        DatabaseMaintenancePolicy::FreeSpaceQuery freeSpace = &DatabaseMaintenancePolicy::availableSpace;
        // Whether this system keeps a download quarantine database (this OS does not).
        bool hasQuarantineDatabase = false;
    };

    static Context contextFor(const platform::Locations& locations,
                              std::shared_ptr<const OptimizerProcessRunner> runner,
                              std::shared_ptr<const platform::ProcessTable> processes);

    explicit OptimizerDatabaseMaintenance(Context context);

    // Compacts each browser history database that needs it while its browser does not run.
    // Skipped, naming them, when a browser with a database runs; otherwise completed when at least one
    // was compacted or found compact enough, or when there was none to look at; skipped when sqlite3
    // is missing or every database was passed over.
    OptimizerTaskReport optimizeKnownDatabases() const;
    // Compacts the quarantine database while the service that writes it does not run.
    OptimizerTaskOutcome optimizeQuarantineDatabase() const;

private:
    // The owners that run now; all of them when the process table cannot be read.
    std::set<std::string> runningOwners() const;
    std::string readOnlyAnswer(const std::filesystem::path& database, const std::string& sql) const;
    bool isSound(const std::filesystem::path& database) const;
    // Fewer than 5 % of the pages are free; false too when the statistics cannot be read.
    bool isCompactEnough(const std::filesystem::path& database) const;
    bool compact(const std::filesystem::path& database) const;
    bool writerServiceRuns() const;

    Context context_;
};

}  // namespace velmo::optimizer
