/*
 * Hands a package to a separate installer program and reports whether that program got going,
 * judged by its state after a short wait.
 */
#include "platform/linux/InstallerPackageOpener.h"

#include <unistd.h>

#include <chrono>
#include <string>

#include "platform/ProcessEnvironment.h"

namespace velmo::platform::linux_impl {

InstallerPackageOpener::InstallerPackageOpener(std::shared_ptr<ProcessLauncher> launcher,
                                               std::filesystem::path installer)
    : launcher_(std::move(launcher)), installer_(std::move(installer)) {}

bool InstallerPackageOpener::open(const std::filesystem::path& package) {
    // A relative path would depend on the working directory the installer runs in.
    if (!launcher_ || installer_.empty() || !package.is_absolute()) return false;
    DetachedRequest request;
    request.executable = installer_.string();
    request.arguments = {package.string(), std::to_string(::getpid())};
    request.environment = currentProcessEnvironment();
    // Long enough to see a program that cannot start at all (a missing library) fail.
    request.wait = std::chrono::milliseconds(200);
    const auto result = launcher_->startDetached(request);
    // Still running after the wait counts as started, and so does an early exit with status 0; an
    // exit with status 1 gives false.
    return result.outcome == DetachedResult::Outcome::running ||
           (result.outcome == DetachedResult::Outcome::exited && result.exitStatus == 0);
}

}  // namespace velmo::platform::linux_impl
