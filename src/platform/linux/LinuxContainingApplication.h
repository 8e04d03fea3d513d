#pragma once

#include <filesystem>
#include <memory>

#include "platform/ContainingApplication.h"
#include "platform/ProcessLauncher.h"

namespace velmo::platform::linux_impl {

// The application installed beside the extension's host: it runs when an instance of this user
// answers on its instance socket, and it is started by its absolute path, with the session's
// environment, in a session of its own. Main thread only (the probe waits up to a second).
class LinuxContainingApplication : public ContainingApplication {
public:
    LinuxContainingApplication(std::shared_ptr<ProcessLauncher> launcher, std::filesystem::path program,
                               std::filesystem::path instanceSocket);

    bool isRunning() const override;
    void openInBackground(const std::vector<std::string>& arguments) override;

private:
    std::shared_ptr<ProcessLauncher> launcher_;
    std::filesystem::path program_;
    std::filesystem::path instanceSocket_;
};

}  // namespace velmo::platform::linux_impl
