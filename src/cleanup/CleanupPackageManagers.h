#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cleanup/CleanupModels.h"
#include "cleanup/CleanupPlaces.h"
#include "cleanup/CleanupProcessRunner.h"
#include "platform/ProcessTable.h"

namespace velmo::cleanup {

// The environment the package managers are started with.
struct CleanupProcessEnvironment {
    using Environment = std::map<std::string, std::string>;

    // The environment with the thirteen variables that switch off the tools' analytics, update
    // checks and prompts, each replacing a value already present.
    static Environment privacyPreserving(Environment environment);
    // This process's own environment, read afresh.
    static Environment current();
};

// The package managers' estimates for a plan: the actions, and the tools left out with why.
struct CleanupToolEstimate {
    std::vector<CleanupExternalAction> actions;
    std::vector<CleanupSkip> skips;
};

// Where the package managers are looked for and what they start from.
struct CleanupToolSettings {
    // Searched in this order for a tool's executable.
    std::vector<std::filesystem::path> searchFolders = {"/home/linuxbrew/.linuxbrew/bin", "/usr/local/bin",
                                                        "/usr/bin", "/nix/var/nix/profiles/default/bin"};
    // Homebrew's own places on Linux, in this order.
    std::vector<std::filesystem::path> brewExecutables = {"/home/linuxbrew/.linuxbrew/bin/brew",
                                                          "/usr/local/bin/brew"};
    // The environment the tools' environment is made from; none: this process's own, read at every run.
    std::optional<CleanupProcessEnvironment::Environment> environment;
    // How long a tool may take to name its cache folder, in seconds; none: the standard limit.
    std::optional<double> folderQueryTimeout;
};

// The package managers' caches: found, measured, estimated and cleaned by the tools themselves
// (Homebrew, npm, pnpm, pip through python3, mise and Nix), and the probe for running processes.
// A tool's cache folder is read from its own configuration (CleanupToolPlaces); the tool is asked
// only where that cannot be read. Nothing is remembered between calls: executables, processes and
// cache folders are looked up afresh each time. Every call blocks its (worker) thread while a tool
// runs; nothing throws.
class CleanupPackageManagers {
public:
    using ToolCache = CleanupExternalAction::ToolCache;
    using Environment = CleanupProcessEnvironment::Environment;

    // Time-outs in seconds.
    static constexpr double kFolderQueryTimeout = 8;
    static constexpr double kHomebrewEstimateTimeout = 20;
    static constexpr double kHomebrewCleanupTimeout = 30;
    static constexpr double kToolCleanupTimeout = 45;
    static constexpr double kNixCleanupTimeout = 120;

    // places are the user's home and XDG folders; every measured cache folder must lie below the
    // home folder.
    CleanupPackageManagers(CleanupPlaces places, std::shared_ptr<const CleanupProcessRunner> runner,
                           std::shared_ptr<platform::ProcessTable> processTable,
                           CleanupToolSettings settings = {});

    // The Homebrew estimate (when Homebrew would remove something) first, then one action per
    // installed tool that is not busy, in the order npm, pnpm, pip, mise, nix. Reads the process
    // table once.
    std::vector<CleanupExternalAction> externalCleanupActions() const;
    // The same, judged by running: the names of busyProcessNames() a reading of the process table
    // found running (a scan reads the table once for all it needs).
    std::vector<CleanupExternalAction> externalCleanupActions(const std::set<std::string>& running) const;
    // The same with the installed tools left out because one of their processes runs. The tools
    // are measured side by side, so that the few that must be asked for their folder start at once.
    CleanupToolEstimate estimate(const std::set<std::string>& running) const;
    // The tool's action with the allocated size of its caches; nothing when it is busy or missing.
    std::optional<CleanupExternalAction> toolCacheAction(ToolCache tool) const;
    // Runs the tool's own clean command. The bytes its cache folders shrank by (0 or more); nothing
    // when it was busy, missing, failed or timed out, and then skipped (when given) says which.
    std::optional<std::int64_t> runToolCacheCleanup(ToolCache tool, CleanupSkip* skipped = nullptr) const;
    // Runs "brew cleanup --prune=30". The bytes it reports freed (0 when it names none); nothing
    // when brew or ruby runs, brew is missing, failed or timed out, and then skipped says which.
    std::optional<std::int64_t> runHomebrewCleanup(CleanupSkip* skipped = nullptr) const;
    // The label a tool's skip names it by ("pip cache"); Homebrew's is homebrewLabel.
    static std::string_view toolLabel(ToolCache tool);
    static constexpr std::string_view homebrewLabel = "Homebrew cache";

    std::optional<std::string> toolExecutable(ToolCache tool) const;
    std::optional<std::string> brewExecutable() const;
    static std::set<std::string> toolProcessNames(ToolCache tool);
    // Every name under which Homebrew or one of the tools runs: what makes an estimate wait.
    static std::set<std::string> busyProcessNames();
    // The given names under which a process runs; every name when the process table cannot be read.
    std::set<std::string> runningProcessNames(const std::set<std::string>& names) const;
    // The tool's cache folders that are real folders of the user strictly below the home folder:
    // where its configuration puts them, else where the tool answers, else its standard place.
    std::vector<std::filesystem::path> toolCacheRoots(ToolCache tool) const;
    // The absolute folder the tool answers to the query, standardized.
    std::optional<std::filesystem::path> resolvedToolPath(ToolCache tool,
                                                          const std::vector<std::string>& arguments) const;
    // The allocated bytes of the regular files below the folder, links not followed; nothing when
    // any entry cannot be read.
    static std::optional<std::int64_t> allocatedTreeSize(const std::filesystem::path& folder);
    // The size the last line mentioning "free" with a size names ("freed 1.5 GB" is 1500000000),
    // in decimal units; 0 when none does.
    static std::int64_t parseFreedBytes(std::string_view output);
    Environment homebrewEnvironment() const;

private:
    Environment baseEnvironment() const;
    // The allocated bytes below the cache folders; a folder that cannot be measured adds nothing.
    static std::int64_t cacheSize(const std::vector<std::filesystem::path>& roots);
    // The tool's processes that run; every one when the process table cannot be read.
    std::set<std::string> busy(const std::set<std::string>& processes) const;
    // The environment the tools are started with, and read as.
    Environment toolEnvironment() const;
    std::optional<CleanupExternalAction> toolCacheAction(ToolCache tool,
                                                         const std::set<std::string>& running) const;

    CleanupPlaces places_;
    std::shared_ptr<const CleanupProcessRunner> runner_;
    std::shared_ptr<platform::ProcessTable> processTable_;
    CleanupToolSettings settings_;
};

}  // namespace velmo::cleanup
