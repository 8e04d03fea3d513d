/*
 * Plays a process launcher from tables guarded by one mutex. run() records the request, picks a
 * canned result or a handler, and then fits the answer to the request's output routes and limit.
 * startDetached() has its own table, looked up by executable alone. The static builders make ready
 * results, and run() uses launchFailed() for its own failures.
 */
#include "platform/sim/SimProcessLauncher.h"

#include <cerrno>

namespace velmo::platform::sim {

namespace {

// Cuts only above the limit: with a limit of 4, "abcdef" becomes "abcd" and is flagged, while
// "abcd" stays as it is. Without a limit the stream stays whole, and a flag already set in the
// result is kept.
void limit(std::string& stream, bool& truncated, const std::optional<std::size_t>& max) {
    if (max && stream.size() > *max) {
        stream.resize(*max);
        truncated = true;
    }
}

}  // namespace

DetachedResult SimProcessLauncher::startDetached(const DetachedRequest& request) {
    std::lock_guard lock(mutex_);
    // Recorded before the lookup, so starts of missing programs are listed too.
    detachedRequests_.push_back(request);
    if (const auto found = detachedResults_.find(request.executable); found != detachedResults_.end())
        return found->second;
    DetachedResult missing;
    missing.launchError = ENOENT;
    return missing;
}

void SimProcessLauncher::setDetachedResult(std::string executable, DetachedResult result) {
    std::lock_guard lock(mutex_);
    detachedResults_[std::move(executable)] = result;
}

std::vector<DetachedRequest> SimProcessLauncher::detachedRequests() const {
    std::lock_guard lock(mutex_);
    return detachedRequests_;
}

ProcessResult SimProcessLauncher::run(const ProcessRequest& request) {
    // Cancellation is looked at only here; a request cancelled while its handler runs still gets
    // the handler's answer.
    if (request.cancellation && request.cancellation->isCancelled()) {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        auto cancelled = launchFailed(ECANCELED);
        cancelled.cancelled = true;
        return cancelled;
    }
    ProcessResult result;
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        // An exact match of executable and arguments wins over the program's handler.
        if (auto it = results_.find({request.executable, request.arguments}); it != results_.end()) {
            result = it->second;
        } else if (auto h = handlers_.find(request.executable); h != handlers_.end()) {
            // Copied under the lock, so setHandler() or reset() can replace the stored handler
            // while this one runs.
            handler = h->second;
        } else {
            return launchFailed(ENOENT);
        }
    }
    if (handler) result = handler(request);  // outside the lock: a handler may inspect the launcher
    // A failed launch is returned as it was given, with no routing or limit applied.
    if (result.outcome == ProcessResult::Outcome::launchFailed) return result;

    // Merging comes before the limit, so the limit counts both streams together: "abc" and "de"
    // with a limit of 4 give "abcd", flagged on standard output.
    if (request.standardError == OutputRoute::merge) {
        result.standardOutput += result.standardError;
        result.standardError.clear();
    }
    if (request.standardOutput != OutputRoute::capture) result.standardOutput.clear();
    if (request.standardError != OutputRoute::capture) result.standardError.clear();
    limit(result.standardOutput, result.standardOutputTruncated, request.outputLimit);
    limit(result.standardError, result.standardErrorTruncated, request.outputLimit);
    return result;
}

void SimProcessLauncher::setResult(std::string executable, std::vector<std::string> arguments,
                                   ProcessResult result) {
    std::lock_guard lock(mutex_);
    results_[{std::move(executable), std::move(arguments)}] = std::move(result);
}

void SimProcessLauncher::setHandler(std::string executable, Handler handler) {
    std::lock_guard lock(mutex_);
    handlers_[std::move(executable)] = std::move(handler);
}

void SimProcessLauncher::reset() {
    std::lock_guard lock(mutex_);
    results_.clear();
    handlers_.clear();
    requests_.clear();
}

std::vector<ProcessRequest> SimProcessLauncher::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<std::vector<std::string>> SimProcessLauncher::argumentsOf(const std::string& executable) const {
    std::lock_guard lock(mutex_);
    std::vector<std::vector<std::string>> out;
    // Cancelled runs and runs of missing programs are included, since run() records them as well.
    for (const auto& r : requests_)
        if (r.executable == executable) out.push_back(r.arguments);
    return out;
}

ProcessResult SimProcessLauncher::exited(int status, std::string output, std::string error) {
    ProcessResult r;
    r.outcome = ProcessResult::Outcome::exited;
    r.exitStatus = status;
    r.standardOutput = std::move(output);
    r.standardError = std::move(error);
    return r;
}

ProcessResult SimProcessLauncher::signalled(int signal) {
    ProcessResult r;
    r.outcome = ProcessResult::Outcome::signalled;
    r.signal = signal;
    return r;
}

ProcessResult SimProcessLauncher::timedOut(bool killed) {
    ProcessResult r;
    r.outcome = ProcessResult::Outcome::timedOut;
    r.killed = killed;
    return r;
}

ProcessResult SimProcessLauncher::launchFailed(int error) {
    ProcessResult r;
    r.outcome = ProcessResult::Outcome::launchFailed;
    r.launchError = error;
    return r;
}

}  // namespace velmo::platform::sim
