#include "platform/linux/ProcRunningApplicationLookup.h"

#include <fstream>

namespace velmo::platform::linux_impl {

std::optional<RunningApplication> ProcRunningApplicationLookup::runningApplication(
    int processIdentifier) const {
    if (processIdentifier <= 0) return std::nullopt;
    const auto folder = procRoot_ / std::to_string(processIdentifier);
    std::error_code error;
    std::string target = std::filesystem::read_symlink(folder / "exe", error).string();
    std::optional<std::string> name;
    if (!error) {
        // An executable replaced or removed while it runs reads "/path/name (deleted)".
        constexpr std::string_view deleted = " (deleted)";
        if (target.size() > deleted.size() && target.ends_with(deleted))
            target.erase(target.size() - deleted.size());
        const auto slash = target.find_last_of('/');
        std::string file = slash == std::string::npos ? target : target.substr(slash + 1);
        if (!file.empty()) name = std::move(file);
    }
    if (!name) {
        // Other users' executables are not ours to read; the kernel's short name of the command is.
        std::ifstream in(folder / "comm");
        std::string command;
        if (!in || !std::getline(in, command) || command.empty()) return std::nullopt;  // no such process
        name = std::move(command);
    }
    return RunningApplication{std::nullopt, std::move(name), processIdentifier};
}

}  // namespace velmo::platform::linux_impl
