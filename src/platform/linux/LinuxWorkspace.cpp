#include "platform/linux/LinuxWorkspace.h"

namespace velmo::platform::linux_impl {

LinuxWorkspace::LinuxWorkspace(std::filesystem::path procRoot) : table_(std::move(procRoot)) {}

std::vector<RunningApplication> LinuxWorkspace::runningApplications() const {
    // Other users' applications are not ours.
    std::vector<RunningApplication> applications;
    for (const int pid : table_.ownProcesses())
        if (auto name = table_.executableName(pid))  // else ended meanwhile
            applications.push_back({std::nullopt, std::move(name), pid});
    return applications;
}

bool LinuxWorkspace::isApplicationInstalled(const std::string&) const { return false; }

}  // namespace velmo::platform::linux_impl
