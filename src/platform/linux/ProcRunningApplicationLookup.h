#pragma once

#include <filesystem>

#include "platform/RunningApplicationLookup.h"
#include "platform/linux/ProcFileSystem.h"

namespace velmo::platform::linux_impl {

// Finds a process in /proc and names it after its executable, as LinuxWorkspace names the running
// applications; whoever owns it. Linux has no bundle identifiers, so the application never has one.
class ProcRunningApplicationLookup : public RunningApplicationLookup {
public:
    // procRoot is the process table to read; tests point it at a folder laid out like /proc.
    explicit ProcRunningApplicationLookup(std::filesystem::path procRoot = "/proc")
        : table_(std::move(procRoot)) {}

    std::optional<RunningApplication> runningApplication(int processIdentifier) const override;

private:
    ProcFileSystem table_;
};

}  // namespace velmo::platform::linux_impl
