#pragma once

#include "platform/ProcessLauncher.h"

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace velmo::platform::sim {

// Starts nothing: answers each run from canned results and records every request. A program that
// has neither a result for its arguments nor a handler counts as missing (launch failure ENOENT).
// The answer is shaped by the request as a real run would be: discarded streams are empty, merged
// standard error follows standard output, and the output limit cuts and flags the streams.
class SimProcessLauncher : public ProcessLauncher {
public:
    using Handler = std::function<ProcessResult(const ProcessRequest&)>;

    ProcessResult run(const ProcessRequest& request) override;
    // Answers from the program's detached result; a program without one counts as missing (ENOENT).
    DetachedResult startDetached(const DetachedRequest& request) override;
    void setDetachedResult(std::string executable, DetachedResult result);
    std::vector<DetachedRequest> detachedRequests() const;

    // The answer to this program with exactly these arguments; replaces an earlier one.
    void setResult(std::string executable, std::vector<std::string> arguments, ProcessResult result);
    // Answers the program's runs whose arguments have no result of their own.
    void setHandler(std::string executable, Handler handler);
    void reset();

    std::vector<ProcessRequest> requests() const;
    // The argument lists of the runs of one program, in order.
    std::vector<std::vector<std::string>> argumentsOf(const std::string& executable) const;

    static ProcessResult exited(int status, std::string output = {}, std::string error = {});
    static ProcessResult signalled(int signal);
    static ProcessResult timedOut(bool killed = false);
    static ProcessResult launchFailed(int error);

private:
    mutable std::mutex mutex_;
    std::map<std::pair<std::string, std::vector<std::string>>, ProcessResult> results_;
    std::map<std::string, Handler> handlers_;
    std::vector<ProcessRequest> requests_;
    std::map<std::string, DetachedResult> detachedResults_;
    std::vector<DetachedRequest> detachedRequests_;
};

}  // namespace velmo::platform::sim
