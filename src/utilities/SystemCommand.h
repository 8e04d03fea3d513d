#pragma once

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/Host.h"
#include "platform/MainLoop.h"
#include "platform/ProcessLauncher.h"

namespace velmo {

// What running a system tool needs: the launcher (used on a worker thread), the main loop that receives
// the outcome, and the child's complete environment.
struct SystemCommandContext {
    std::shared_ptr<platform::ProcessLauncher> launcher;
    std::shared_ptr<platform::MainLoop> mainLoop;
    std::map<std::string, std::string> environment;

    // The host's launcher and main loop; the environment holds a fixed PATH and the session's own
    // variables that graphical tools need (display, X authority, home, runtime folder, language).
    static SystemCommandContext of(const platform::Host& host);
};

// The tool that puts the displays to sleep, and its arguments.
inline constexpr const char* kDisplaySleepTool = "/usr/bin/xset";
inline const std::vector<std::string> kDisplaySleepArguments = {"dpms", "force", "off"};

// The output on success, or the error on failure; exactly one of them is set.
using SystemCommandCompletion = std::function<void(std::string output, std::exception_ptr error)>;

// Runs the tool (an absolute path) with the arguments on a worker, without a time limit, its standard
// error merged into its standard output, and delivers the outcome on the main loop. Output that is not
// UTF-8 counts as empty. Exit status 0 gives the output without leading and trailing white space; any
// other end fails with UtilityError::commandFailed and the whole output, or "Perintah sistem gagal
// dijalankan." when there was none. A tool that cannot be started fails with its system error.
void runSystemCommand(const SystemCommandContext& context, std::string tool,
                      std::vector<std::string> arguments, SystemCommandCompletion completion);

// Runs the work on a thread of its own and hands its error (or nothing) to the completion on the main
// loop. The thread is not joined: a tool may wait for the user for as long as the user takes.
void runOnWorker(const std::shared_ptr<platform::MainLoop>& mainLoop, std::function<void()> work,
                 std::function<void(std::exception_ptr)> completion);

}  // namespace velmo
