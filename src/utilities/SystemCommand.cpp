/*
 * Runs work on a detached thread and brings its outcome back to the main loop. runSystemCommand
 * builds a process request from the context and leaves the threading to runOnWorker. What the work
 * throws becomes the completion's error, while the output crosses over in a shared string.
 */
#include "utilities/SystemCommand.h"

#include <system_error>
#include <thread>

#include "support/Utf8Validation.h"
#include "utilities/UtilityError.h"

namespace velmo {

namespace {

constexpr const char* kWhiteSpace = " \t\n\r\v\f";

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(kWhiteSpace);
    // Empty or all-blank text ends here; substr would throw with npos as its start.
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(kWhiteSpace);
    return text.substr(first, last - first + 1);
}

}  // namespace

SystemCommandContext SystemCommandContext::of(const platform::Host& host) {
    SystemCommandContext context{host.processes, host.mainLoop, {{"PATH", "/usr/bin:/bin"}}};
    // A variable the host lacks is left out, not set to an empty string.
    for (const char* name : {"DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "HOME", "XDG_RUNTIME_DIR", "LANG"})
        if (auto value = host.appInfo->environment(name)) context.environment[name] = *value;
    return context;
}

void runOnWorker(const std::shared_ptr<platform::MainLoop>& mainLoop, std::function<void()> work,
                 std::function<void(std::exception_ptr)> completion) {
    // deliver is copied into the thread and also kept for the catch below; the shared pointer
    // makes both copies call the same completion object.
    auto deliver = [mainLoop, completion = std::make_shared<decltype(completion)>(std::move(completion))](
                       std::exception_ptr error) {
        mainLoop->post([completion, error] { (*completion)(error); });
    };
    try {
        std::thread([deliver, work = std::move(work)] {
            std::exception_ptr error;
            try {
                work();
            } catch (...) {
                // An exception leaving the thread function would end the program, so it is carried
                // over as a pointer.
                error = std::current_exception();
            }
            deliver(error);
        }).detach();
    } catch (...) {
        deliver(std::current_exception());  // no thread to be had
    }
}

void runSystemCommand(const SystemCommandContext& context, std::string tool,
                      std::vector<std::string> arguments, SystemCommandCompletion completion) {
    platform::ProcessRequest request;
    request.executable = std::move(tool);
    request.arguments = std::move(arguments);
    request.environment = context.environment;
    request.standardOutput = platform::OutputRoute::capture;
    request.standardError = platform::OutputRoute::merge;
    request.timeout = platform::ProcessRequest::kNoTimeLimit;

    // The worker writes it before the completion is posted and does not touch it afterwards, so it
    // needs no lock.
    auto output = std::make_shared<std::string>();
    runOnWorker(
        context.mainLoop,
        [launcher = context.launcher, request = std::move(request), output] {
            const auto result = launcher->run(request);
            if (result.outcome == platform::ProcessResult::Outcome::launchFailed)
                throw std::system_error(result.launchError, std::generic_category());
            std::string text = support::isValidUtf8(result.standardOutput) ? result.standardOutput : "";
            if (!result.succeeded())
                throw UtilityError::commandFailed(text.empty() ? "Perintah sistem gagal dijalankan." : text);
            *output = trimmed(text);
        },
        [output, completion = std::move(completion)](std::exception_ptr error) {
            completion(error ? std::string() : std::move(*output), error);
        });
}

}  // namespace velmo
