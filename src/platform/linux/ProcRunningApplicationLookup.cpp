/*
 * Asks table_ for the process's name and returns it together with the identifier; a process
 * without a name gives nullopt.
 */
#include "platform/linux/ProcRunningApplicationLookup.h"

namespace velmo::platform::linux_impl {

std::optional<RunningApplication> ProcRunningApplicationLookup::runningApplication(
    int processIdentifier) const {
    auto name = table_.executableName(processIdentifier);
    if (!name) return std::nullopt;  // no such process
    return RunningApplication{std::nullopt, std::move(name), processIdentifier};
}

}  // namespace velmo::platform::linux_impl
