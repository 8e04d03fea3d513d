/*
 * Builds a bounded request for each of two kinds of child process, hands it to the launcher and
 * reduces the result to what callers need. A tool run keeps its text even after a failing exit,
 * whereas a folder listing is all or nothing. Both pass on the same cancellation flag, so
 * cancelling it affects either kind.
 */
#include "cleanup/CleanupProcessRunner.h"

#include "support/PathChecks.h"
#include "support/Utf8Validation.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string_view>

namespace velmo::cleanup {

namespace {

using platform::OutputRoute;
using platform::ProcessRequest;

}  // namespace

CleanupProcessRunner::CleanupProcessRunner(std::shared_ptr<platform::ProcessLauncher> launcher,
                                           std::string findExecutable,
                                           std::optional<support::CancellationFlag> stopping)
    : launcher_(std::move(launcher)),
      findExecutable_(std::move(findExecutable)),
      stopping_(std::move(stopping)) {}

std::optional<CleanupProcessOutput> CleanupProcessRunner::runOutputWithTimeout(
    const std::string& executable, const std::vector<std::string>& arguments, double timeout,
    const std::map<std::string, std::string>& environment) const {
    ProcessRequest request;
    request.executable = executable;
    request.arguments = arguments;
    request.environment = environment;
    request.standardOutput = OutputRoute::capture;
    // Errors share the pipe with normal output, so a caller reading the text also sees what the
    // tool complained about.
    request.standardError = OutputRoute::merge;
    request.timeout = ProcessRequest::fromSeconds(timeout);
    request.terminateGrace = ProcessRequest::fromSeconds(kToolTerminateGrace);
    request.killGrace = ProcessRequest::fromSeconds(kToolTerminateGrace);
    request.cancellation = stopping_;
    auto result = launcher_->run(request);
    // Only a run that did not end gives nothing. A non-zero exit still returns a value, with
    // succeeded false.
    if (!result.ended()) return std::nullopt;
    CleanupProcessOutput out;
    out.succeeded = result.succeeded();
    // Text that is not valid UTF-8 is dropped without changing succeeded, so a successful run can
    // have empty output.
    if (support::isValidUtf8(result.standardOutput)) out.output = std::move(result.standardOutput);
    return out;
}

std::optional<std::vector<std::filesystem::path>> CleanupProcessRunner::boundedContainerDescendants(
    const std::filesystem::path& root, double timeout) const {
    // Standardized before the run because find prints the root as it was given, and the loop below
    // compares entries with this same text.
    const std::string rootPath = support::standardizedPath(root).string();
    // Only an absolute path: anything else could read as an expression of the command.
    if (rootPath.empty() || rootPath.front() != '/') return std::nullopt;

    ProcessRequest request;
    request.executable = findExecutable_;
    // -P keeps find from following links, -xdev keeps it on the root's file system, and -print0
    // ends each path with a NUL, since a file name may contain a newline.
    request.arguments = {"-P", rootPath, "-xdev", "-print0"};
    request.environment = {{"PATH", "/usr/bin:/bin"}, {"LC_ALL", "C"}};
    request.standardOutput = OutputRoute::capture;
    // Messages must not mix with the NUL-separated paths.
    request.standardError = OutputRoute::discard;
    request.outputLimit = kListingOutputLimit;
    request.timeout = ProcessRequest::fromSeconds(timeout);
    request.terminateGrace = ProcessRequest::fromSeconds(kListingTerminateGrace);
    request.killGrace = ProcessRequest::fromSeconds(kListingTerminateGrace);
    request.cancellation = stopping_;
    const auto result = launcher_->run(request);
    // find also exits non-zero when it cannot read one subfolder, so a single such folder discards
    // the whole listing.
    if (!result.succeeded() || result.truncated()) return std::nullopt;

    std::vector<std::filesystem::path> entries;
    // A view into the result's buffer, so result must live until the loop ends.
    std::string_view rest = result.standardOutput;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\0');
        const std::string_view raw = rest.substr(0, end);
        // For root /a and output "/a", NUL, "/a/b", NUL, the first pass drops the root, the second
        // keeps /a/b, and the empty remainder ends the loop. Text without a closing NUL is taken
        // as the last entry.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (raw.empty() || raw == rootPath || !support::isValidUtf8(raw)) continue;
        auto entry = support::standardizedPath(std::filesystem::path(raw));
        // Tested after standardizing, so the path that is returned is the one that was checked.
        if (support::isStrictlyBelow(entry, rootPath)) entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace velmo::cleanup
