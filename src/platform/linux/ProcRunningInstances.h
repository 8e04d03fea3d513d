#pragma once

#include <filesystem>

#include "platform/RunningInstances.h"
#include "platform/linux/ProcFileSystem.h"

namespace velmo::platform::linux_impl {

// Another instance is a process of this user in the process table whose executable is this process's
// executable, whose process identifier is not this one and that is not a zombie.
class ProcRunningInstances : public RunningInstances {
public:
    // procRoot is the process table to read and selfPid this process's entry in it; tests point them
    // at a folder laid out like /proc.
    ProcRunningInstances();
    ProcRunningInstances(std::filesystem::path procRoot, int selfPid);

    bool isAnotherInstanceRunning() const override;

private:
    ProcFileSystem table_;
    int selfPid_;
};

}  // namespace velmo::platform::linux_impl
