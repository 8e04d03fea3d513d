#pragma once

#include "platform/PackageOpener.h"
#include "platform/ProcessLauncher.h"

#include <memory>

namespace velmo::platform::linux_impl {

// Starts the installer program detached with the package's path and this process's id, by which
// the installer ends this instance once the new one is in place.
class InstallerPackageOpener : public PackageOpener {
public:
    InstallerPackageOpener(std::shared_ptr<ProcessLauncher> launcher, std::filesystem::path installer);
    bool open(const std::filesystem::path& package) override;

private:
    std::shared_ptr<ProcessLauncher> launcher_;
    std::filesystem::path installer_;
};

}  // namespace velmo::platform::linux_impl
