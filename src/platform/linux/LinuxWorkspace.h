#pragma once

#include "platform/Workspace.h"
#include "platform/linux/ProcFileSystem.h"

#include <filesystem>

namespace velmo::platform::linux_impl {

// Running applications are the user's own processes as /proc lists them, each named after its
// executable. Linux has no bundle identifiers: no process carries one, and no application is
// installed under one, so isApplicationInstalled always answers false. Which application has the
// keyboard focus is not known to the program here, so there is no frontmost application.
class LinuxWorkspace : public Workspace {
public:
    // procRoot is the process table to read; tests point it at a folder laid out like /proc.
    explicit LinuxWorkspace(std::filesystem::path procRoot = "/proc");

    std::vector<RunningApplication> runningApplications() const override;
    // No process here carries a bundle identifier, so there is nothing to read /proc for.
    std::set<std::string> runningBundleIdentifiers() const override { return {}; }
    bool isApplicationInstalled(const std::string& bundleIdentifier) const override;
    std::optional<RunningApplication> frontmostApplication() const override { return std::nullopt; }
    // No window of another application is known here, so none can be hidden or shown.
    bool hide(int) override { return false; }
    bool unhide(int) override { return false; }

private:
    ProcFileSystem table_;
};

}  // namespace velmo::platform::linux_impl
