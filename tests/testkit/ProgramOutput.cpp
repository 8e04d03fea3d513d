/*
 * Runs a child process with its output logged to a temporary folder, and reads the log only after
 * the wait. A program that cannot start yields status -1 with the reason as its output.
 */
#include "testkit/ProgramOutput.h"

#include "testkit/ChildProcess.h"
#include "testkit/TempDir.h"

namespace velmo::testkit {

ProgramOutput runProgram(std::vector<std::string> arguments, std::map<std::string, std::string> environment,
                         std::chrono::milliseconds limit) {
    // Declared before the child, so the folder outlives it.
    TempDir dir;
    ChildProcess::Options options;
    options.arguments = std::move(arguments);
    options.environment = std::move(environment);
    options.log = dir / "output";
    ChildProcess child(std::move(options));
    if (!child.startProblem().empty()) return {-1, child.startProblem()};
    ProgramOutput result;
    result.status = child.waitForExit(limit);
    result.output = child.logText();
    return result;
}

}  // namespace velmo::testkit
