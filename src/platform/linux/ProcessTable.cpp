/*
 * Reads facts about processes from the folders below root_: the numbered folders give the
 * processes, and the exe link, comm and stat inside one give its name, file identity and state. A
 * process may vanish between two reads, so a failed read becomes an ordinary answer (left out,
 * nullopt or ended) and not an error.
 */
#include "platform/linux/ProcessTable.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <string_view>

namespace velmo::platform::linux_impl {

namespace {

// The whole name must be a positive number: "42" gives 42, while "self", "42x", "0" and a number
// too large for int give nothing. This filters out the table's other entries.
std::optional<int> processIdentifier(const std::string& name) {
    int pid = 0;
    const char* end = name.data() + name.size();
    auto [ptr, error] = std::from_chars(name.data(), end, pid);
    if (error != std::errc() || ptr != end || pid <= 0) return std::nullopt;
    return pid;
}

}  // namespace

std::vector<int> ProcessTable::ownProcesses() const {
    std::vector<int> processes;
    std::error_code error;
    std::filesystem::directory_iterator entries(root_, error);
    if (error) return processes;
    const uid_t user = ::getuid();
    for (auto it = entries; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error) break;
        const auto pid = processIdentifier(it->path().filename().string());
        if (!pid) continue;
        // A process folder belongs to the process's user.
        struct stat st {};
        // stat also fails when the process ended after its folder was listed; it is then left out.
        if (::stat(it->path().c_str(), &st) != 0 || st.st_uid != user) continue;
        processes.push_back(*pid);
    }
    std::sort(processes.begin(), processes.end());
    return processes;
}

std::optional<std::string> ProcessTable::executableName(int processIdentifier) const {
    if (processIdentifier <= 0) return std::nullopt;
    const auto processFolder = folder(processIdentifier);
    std::error_code error;
    std::string target = std::filesystem::read_symlink(processFolder / "exe", error).string();
    if (!error) {
        // An executable replaced or removed while it runs reads "/path/name (deleted)".
        constexpr std::string_view deleted = " (deleted)";
        // "/opt/app/tool (deleted)" loses its last 10 characters here, and the part after the last
        // slash, "tool", becomes the name.
        if (target.size() > deleted.size() && target.ends_with(deleted))
            target.erase(target.size() - deleted.size());
        const auto slash = target.find_last_of('/');
        std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
        if (!name.empty()) return name;
    }
    std::ifstream in(processFolder / "comm");
    std::string name;
    if (in && std::getline(in, name) && !name.empty()) return name;
    return std::nullopt;
}

std::optional<ProcessTable::Executable> ProcessTable::executable(int processIdentifier) const {
    if (processIdentifier <= 0) return std::nullopt;
    struct stat st {};
    // stat follows the exe link, so the identity is that of the program and not of the link.
    if (::stat((folder(processIdentifier) / "exe").c_str(), &st) != 0) return std::nullopt;
    return Executable{st.st_dev, st.st_ino};
}

bool ProcessTable::hasEnded(int processIdentifier) const {
    if (processIdentifier <= 0) return true;
    std::ifstream in(folder(processIdentifier) / "stat");
    std::string line;
    if (!in || !std::getline(in, line)) return true;  // gone
    // The command name in parentheses may itself hold parentheses; the state follows the last one.
    const auto close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) return true;
    // The state stands two places after the parenthesis, past a space. In "42 (a) b) Z 1" the last
    // one is at 8 and the state at 10 is Z; counting from the first one, at 5, would read b.
    const char state = line[close + 2];
    return state == 'Z' || state == 'X' || state == 'x';
}

}  // namespace velmo::platform::linux_impl
