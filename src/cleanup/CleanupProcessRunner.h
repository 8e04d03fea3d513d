#pragma once

#include "platform/ProcessLauncher.h"
#include "support/Cancellation.h"

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmo::cleanup {

// What a tool printed on standard output and standard error together, and whether it exited 0.
struct CleanupProcessOutput {
    bool succeeded = false;
    std::string output;  // interleaved as written; empty when it is not valid UTF-8

    bool operator==(const CleanupProcessOutput&) const = default;
};

// The clean-up engine's two bounded process runs: the package managers' own tools and the listing
// of application container folders. Both block the calling worker thread.
class CleanupProcessRunner {
public:
    static constexpr std::size_t kListingOutputLimit = 33554432;  // 32 MiB
    static constexpr double kListingTerminateGrace = 1.0;         // seconds, and again after SIGKILL
    static constexpr double kToolTerminateGrace = 2.0;            // seconds, and again after SIGKILL

    // findExecutable is the listing command; tests point it at a fixture script. Once stopping is
    // cancelled, no run starts any more and a running one is ended (ProcessRequest::cancellation).
    explicit CleanupProcessRunner(std::shared_ptr<platform::ProcessLauncher> launcher,
                                  std::string findExecutable = "/usr/bin/find",
                                  std::optional<support::CancellationFlag> stopping = std::nullopt);

    // Runs the program (absolute path, argument list, the complete environment of the child) with
    // standard output and standard error on one pipe. Nothing when it could not be started or did
    // not end within the time-out (seconds); it is then terminated, given 2 s, killed when still
    // running and given 2 s more.
    std::optional<CleanupProcessOutput> runOutputWithTimeout(
        const std::string& executable, const std::vector<std::string>& arguments, double timeout,
        const std::map<std::string, std::string>& environment) const;

    // Every entry strictly below the root, standardized, in the order "find -P <root> -xdev -print0"
    // printed them, without entries whose paths are not UTF-8. Nothing when the command could not
    // be started, exited with a status other than 0, printed more than 32 MiB or did not finish
    // within the time limit (seconds); never a list cut short.
    std::optional<std::vector<std::filesystem::path>> boundedContainerDescendants(
        const std::filesystem::path& root, double timeout) const;

private:
    std::shared_ptr<platform::ProcessLauncher> launcher_;
    std::string findExecutable_;
    std::optional<support::CancellationFlag> stopping_;
};

}  // namespace velmo::cleanup
