#include "platform/linux/ProcProcessTable.h"

namespace velmo::platform::linux_impl {

ProcProcessTable::ProcProcessTable(std::filesystem::path procRoot) : proc_(std::move(procRoot)) {}

std::optional<std::set<std::string>> ProcProcessTable::runningNames(
    const std::set<std::string>& names) const {
    std::set<std::string> found;
    if (names.empty()) return found;
    if (!proc_.isReadable()) return std::nullopt;
    for (const int pid : proc_.processes()) {
        for (const auto& name : {proc_.commandName(pid), proc_.firstArgumentName(pid)})
            if (name && names.contains(*name)) found.insert(*name);
        if (found.size() == names.size()) break;
    }
    return found;
}

}  // namespace velmo::platform::linux_impl
