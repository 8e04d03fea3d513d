#include "platform/linux/LinuxContainingApplication.h"

#include "platform/ProcessEnvironment.h"
#include "platform/linux/QtApplication.h"

namespace velmo::platform::linux_impl {

LinuxContainingApplication::LinuxContainingApplication(std::shared_ptr<ProcessLauncher> launcher,
                                                       std::filesystem::path program,
                                                       std::filesystem::path instanceSocket)
    : launcher_(std::move(launcher)), program_(std::move(program)), instanceSocket_(std::move(instanceSocket)) {}

bool LinuxContainingApplication::isRunning() const {
    // Nothing is sent: the instance drops a connection that asks for nothing.
    return QtApplication::connectToInstance(instanceSocket_).valid();
}

void LinuxContainingApplication::openInBackground(const std::vector<std::string>& arguments) {
    DetachedRequest request;
    request.executable = program_.string();
    request.arguments = arguments;
    request.environment = currentProcessEnvironment();
    // Not waited for: a failed launch is not noticed, and the request stays queued for the next start.
    launcher_->startDetached(request);
}

}  // namespace velmo::platform::linux_impl
