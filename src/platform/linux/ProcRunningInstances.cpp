/*
 * Compares this process's executable with those of the user's other processes, by device and inode
 * and not by name.
 */
#include "platform/linux/ProcRunningInstances.h"

#include <unistd.h>

namespace velmo::platform::linux_impl {

ProcRunningInstances::ProcRunningInstances() : ProcRunningInstances("/proc", static_cast<int>(::getpid())) {}

ProcRunningInstances::ProcRunningInstances(std::filesystem::path procRoot, int selfPid)
    : table_(std::move(procRoot)), selfPid_(selfPid) {}

bool ProcRunningInstances::isAnotherInstanceRunning() const {
    const auto own = table_.executable(selfPid_);
    // Without this return, an unreadable own executable would equal every other unreadable one, as
    // two empty optionals compare equal.
    if (!own) return false;
    for (const int pid : table_.ownProcesses())
        if (pid != selfPid_ && table_.executable(pid) == own && !table_.hasEnded(pid)) return true;
    return false;
}

}  // namespace velmo::platform::linux_impl
