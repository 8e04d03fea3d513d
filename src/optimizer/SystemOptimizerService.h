#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cleanup/OptimizerLog.h"
#include "optimizer/OptimizerProcessRunner.h"
#include "optimizer/OptimizerTaskOutcome.h"
#include "optimizer/SystemOptimizing.h"
#include "platform/DesktopSearch.h"
#include "platform/Locations.h"
#include "platform/MainLoop.h"
#include "platform/ProcessLauncher.h"
#include "platform/ProcessTable.h"

namespace velmo::optimizer {

// What the Optimize System sequence works with besides its log and the user's places.
struct SystemOptimizerFacilities {
    std::shared_ptr<platform::MainLoop> mainLoop;  // receives progress and completion
    std::shared_ptr<platform::ProcessLauncher> launcher;
    std::shared_ptr<platform::ProcessTable> processes;
    std::shared_ptr<platform::DesktopSearch> search;
    // The tools' complete environment.
    std::map<std::string, std::string> environment;
    // Whether the macOS tools the sequence was made for exist (the simulated host). Without them the
    // sequence uses this system's own checks and reports the tasks that have none as unavailable.
    bool hasMacTools = false;
    // Where the kernel's process information and the system's settings are read (tests use fixtures).
    std::filesystem::path procRoot = "/proc";
    std::filesystem::path etcRoot = "/etc";
    // This system's tools, by absolute path.
    std::string resolvectl = "/usr/bin/resolvectl";
    std::string findmnt = "/usr/bin/findmnt";
    // Whether a tool may be started; empty: a regular file this process may run.
    OptimizerProcessRunner::ExecutableCheck isExecutable;
    uid_t userID = ::getuid();
    // The user's login name; empty: from the user database.
    std::string userName;
};

// The Optimize System sequence: a health check, the standard folder step and 15 tasks, run strictly in
// order on a worker of its own, each completed or skipped with its fixed reason, and one "optimize"
// record in the optimizer log. Destroying the service neither waits for a run nor lets it report: the
// worker keeps what it uses alive and its reports are dropped.
class SystemOptimizerService : public SystemOptimizing {
public:
    // One entry of the task table; run says how the task ended and what it names.
    struct Task {
        std::string progress;  // shown while the task runs
        std::string title;     // short name
        std::string reason;    // why it was skipped, unless the task names why
        std::function<OptimizerTaskReport()> run;
    };

    static constexpr int kStepCount = 16;  // the folder step and the 15 tasks
    static constexpr const char* kFolderStepTitle = "Akses folder standar";
    // The reason of a task that this system has nothing for.
    static constexpr const char* kUnavailableReason = "Nggak tersedia di sistem ini.";
    // A task whose indexer check was passed over because the indexer does not run.
    static constexpr const char* kIndexerNotRunningReason =
        "Pengindeks file lagi nggak jalan, jadi pengecekannya dilewatin.";

    SystemOptimizerService(std::shared_ptr<cleanup::OptimizerLog> log, platform::Locations locations,
                           SystemOptimizerFacilities facilities);
    ~SystemOptimizerService() override;
    SystemOptimizerService(const SystemOptimizerService&) = delete;
    SystemOptimizerService& operator=(const SystemOptimizerService&) = delete;

    void optimize(Progress progress, Completion completion) override;

private:
    class Engine;

    std::shared_ptr<const Engine> engine_;
    // Present while the service lives; reports of a run check it before calling out.
    std::shared_ptr<const bool> alive_;
};

}  // namespace velmo::optimizer
