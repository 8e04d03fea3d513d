/*
 * Starts tools through the launcher and turns each result into a bool, an optional text or a plain
 * text. run() and runOutput() ask isExecutable() first and then go through start(), which builds
 * the request; runData() only wraps runOutput(). The members are set in the constructor and no
 * method changes them, so each request gets the same environment.
 */
#include "optimizer/OptimizerProcessRunner.h"

#include <algorithm>
#include <chrono>

#include "support/PathChecks.h"

namespace velmo::optimizer {

namespace {

using platform::OutputRoute;
using platform::ProcessRequest;

}  // namespace

OptimizerProcessRunner::OptimizerProcessRunner(std::shared_ptr<platform::ProcessLauncher> launcher,
                                               std::map<std::string, std::string> environment,
                                               ExecutableCheck isExecutable)
    : launcher_(std::move(launcher)),
      environment_(std::move(environment)),
      isExecutable_(std::move(isExecutable)) {
    // Calling an empty std::function throws, so a missing check is replaced here and
    // isExecutable() can call it without looking.
    if (!isExecutable_)
        isExecutable_ = [](const std::string& path) { return support::isExecutableFile(path); };
}

bool OptimizerProcessRunner::isExecutable(const std::string& executable) const {
    return isExecutable_(executable);
}

platform::ProcessResult OptimizerProcessRunner::start(const std::string& executable,
                                                      const std::vector<std::string>& arguments,
                                                      double timeout, OutputRoute standardOutput) const {
    ProcessRequest request;
    request.executable = executable;
    request.arguments = arguments;
    request.environment = environment_;
    request.standardOutput = standardOutput;
    request.standardError = OutputRoute::discard;
    request.timeout = ProcessRequest::fromSeconds(timeout);
    request.terminateGrace = ProcessRequest::fromSeconds(kTerminateGrace);
    // Both graces use the same constant: with a time-out of 30 the limits add up to 30 + 2 + 2 =
    // 34 seconds.
    request.killGrace = ProcessRequest::fromSeconds(kTerminateGrace);
    return launcher_->run(request);
}

bool OptimizerProcessRunner::run(const std::string& executable, const std::vector<std::string>& arguments,
                                 double timeout) const {
    if (!isExecutable(executable)) return false;
    return start(executable, arguments, timeout, OutputRoute::discard).succeeded();
}

std::optional<std::string> OptimizerProcessRunner::runOutput(const std::string& executable,
                                                             const std::vector<std::string>& arguments,
                                                             double timeout) const {
    if (!isExecutable(executable)) return std::nullopt;
    auto result = start(executable, arguments, timeout, OutputRoute::capture);
    // When a tool prints something and then fails, its partial output is dropped here along with
    // the result.
    if (!result.succeeded()) return std::nullopt;
    // A member of a local is not moved implicitly on return; without std::move the captured text
    // would be copied.
    return std::move(result.standardOutput);
}

std::string OptimizerProcessRunner::runData(const std::string& executable,
                                            const std::vector<std::string>& arguments, double timeout) const {
    return runOutput(executable, arguments, timeout).value_or(std::string());
}

}  // namespace velmo::optimizer
