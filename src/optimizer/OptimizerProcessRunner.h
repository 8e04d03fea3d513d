#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ProcessLauncher.h"

namespace velmo::optimizer {

// The optimizer's bounded runs of system tools: by absolute path with an argument list, never
// through a shell, standard error discarded, working folder "/", the given environment. A run that
// outlives its time-out (seconds) is terminated, given 2 s, killed when still running and given
// 2 s more. Every call blocks the calling worker thread and never throws.
class OptimizerProcessRunner {
public:
    static constexpr double kTerminateGrace = 2.0;  // seconds, and again after SIGKILL

    // Whether a path may be started; the real check asks for a regular file this process may run.
    using ExecutableCheck = std::function<bool(const std::string&)>;

    OptimizerProcessRunner(std::shared_ptr<platform::ProcessLauncher> launcher,
                           std::map<std::string, std::string> environment, ExecutableCheck isExecutable = {});

    // True only when the tool was started and exited 0 within the time-out; its output is
    // discarded. Nothing is started when the path is not an executable file.
    bool run(const std::string& executable, const std::vector<std::string>& arguments, double timeout) const;
    // The tool's standard output when it exited 0 within the time-out, else empty: a failure and an
    // empty answer look the same.
    std::string runData(const std::string& executable, const std::vector<std::string>& arguments,
                        double timeout) const;
    // The same run, telling a failure (nothing) from an empty answer.
    std::optional<std::string> runOutput(const std::string& executable,
                                         const std::vector<std::string>& arguments, double timeout) const;

    bool isExecutable(const std::string& executable) const;

private:
    platform::ProcessResult start(const std::string& executable, const std::vector<std::string>& arguments,
                                  double timeout, platform::OutputRoute standardOutput) const;

    std::shared_ptr<platform::ProcessLauncher> launcher_;
    std::map<std::string, std::string> environment_;
    ExecutableCheck isExecutable_;
};

}  // namespace velmo::optimizer
