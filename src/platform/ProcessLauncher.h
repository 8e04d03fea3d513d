#pragma once

#include "support/Cancellation.h"

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velmo::platform {

// Where a child's standard output or standard error goes.
enum class OutputRoute {
    discard,  // the null device
    capture,  // a pipe that the launcher drains while the child runs
    merge,    // standard error only: the same pipe as standard output, interleaved as written
};

// One run of an external program. No shell is involved: the program is named by its absolute path
// and receives the arguments as a list. Its standard input is the null device and its working folder
// is "/", so nothing it reads depends on where this program was started.
struct ProcessRequest {
    using Duration = std::chrono::nanoseconds;
    // As the timeout: the run waits for the child however long it takes.
    static constexpr Duration kNoTimeLimit = Duration::max();

    // Seconds as a duration; a negative or not-a-number limit counts as none at all, and the longest is
    // a year.
    static Duration fromSeconds(double seconds) {
        if (!(seconds > 0)) return Duration::zero();
        constexpr double kLongest = 365.0 * 24 * 3600;
        return std::chrono::duration_cast<Duration>(
            std::chrono::duration<double>(seconds < kLongest ? seconds : kLongest));
    }

    std::string executable;                          // absolute path
    std::vector<std::string> arguments;              // without the program name itself
    std::map<std::string, std::string> environment;  // the child's complete environment
    OutputRoute standardOutput = OutputRoute::capture;
    OutputRoute standardError = OutputRoute::discard;
    // Bytes kept of each captured stream. When a stream passes it, reading that stream stops, the
    // result is marked truncated and the child is asked to terminate. None keeps everything.
    std::optional<std::size_t> outputLimit;
    // The run ends normally when the child has exited and every captured stream has reached its end
    // within this time. Otherwise the child gets SIGTERM, then terminateGrace to end, then SIGKILL
    // when it is still running, then killGrace more; the run is reported as timed out in any case.
    // kNoTimeLimit waits as long as the child runs.
    Duration timeout{0};
    Duration terminateGrace{std::chrono::seconds(2)};
    Duration killGrace{std::chrono::seconds(2)};
    // When given: cancelled before the start, nothing is started (a launch failure, ECANCELED);
    // cancelled while the child runs, the child is ended as at the time-out (SIGTERM, grace,
    // SIGKILL, grace) and the run is reported as timed out. Either way the result says cancelled.
    std::optional<support::CancellationFlag> cancellation;
};

struct ProcessResult {
    enum class Outcome {
        exited,        // ended by itself within the time-out; exitStatus holds its status
        signalled,     // ended by a signal within the time-out; signal holds it
        timedOut,      // did not end in time and was terminated (and killed when it had to be)
        launchFailed,  // never started; launchError holds the reason (an errno value)
    };

    Outcome outcome = Outcome::launchFailed;
    int exitStatus = -1;
    int signal = 0;
    int launchError = 0;
    bool killed = false;         // SIGKILL was sent after the time-out
    std::string standardOutput;  // raw bytes; with OutputRoute::merge also standard error
    std::string standardError;
    bool standardOutputTruncated = false;
    bool standardErrorTruncated = false;
    bool cancelled = false;  // ended, or never started, because the request's cancellation was set

    bool succeeded() const { return outcome == Outcome::exited && exitStatus == 0; }
    bool ended() const { return outcome == Outcome::exited || outcome == Outcome::signalled; }
    bool truncated() const { return standardOutputTruncated || standardErrorTruncated; }
};

// A program started to run on by itself (a terminal, a viewer): in a new session, in the given working
// folder, with standard input, output and error on the null device. Its first moments are watched for
// an early failure.
struct DetachedRequest {
    std::string executable;                          // absolute path
    std::vector<std::string> arguments;              // without the program name itself
    std::map<std::string, std::string> environment;  // the child's complete environment
    std::string workingFolder = "/";                 // absolute path
    std::chrono::milliseconds wait{0};               // how long to watch for an early exit
};

struct DetachedResult {
    enum class Outcome {
        running,       // still running when the wait ended
        exited,        // ended by itself within the wait; exitStatus holds its status
        signalled,     // ended by a signal within the wait
        launchFailed,  // never started; launchError holds the reason (an errno value)
    };

    Outcome outcome = Outcome::launchFailed;
    int exitStatus = -1;
    int signal = 0;
    int launchError = 0;
};

// Starts external programs. run() blocks the calling thread (a worker, never the main thread) for
// at most timeout + terminateGrace + killGrace (without a time limit, until the child ends; from a
// cancellation on, at most the two graces and a moment) and may be called from several threads at once.
class ProcessLauncher {
public:
    virtual ~ProcessLauncher() = default;
    virtual ProcessResult run(const ProcessRequest& request) = 0;
    // Starts the program and returns once it ended or the request's wait is over; a program still
    // running then goes on by itself and is reaped when it ends. Blocks for at most the wait.
    virtual DetachedResult startDetached(const DetachedRequest&) {
        DetachedResult result;
        result.launchError = ENOSYS;  // this launcher starts nothing detached
        return result;
    }
};

}  // namespace velmo::platform
