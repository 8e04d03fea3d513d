#include "platform/linux/ProcRunningInstances.h"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <optional>
#include <string>

namespace velmo::platform::linux_impl {

namespace {

std::optional<int> processIdentifier(const std::string& name) {
    int pid = 0;
    const char* end = name.data() + name.size();
    auto [ptr, error] = std::from_chars(name.data(), end, pid);
    if (error != std::errc() || ptr != end || pid <= 0) return std::nullopt;
    return pid;
}

// The file the process runs, identified by device and inode (a file replaced by an update keeps its
// identity for the processes that still run it).
struct Executable {
    dev_t device;
    ino_t inode;
    bool operator==(const Executable&) const = default;
};

std::optional<Executable> executableOf(const std::filesystem::path& processFolder) {
    struct stat st {};
    if (::stat((processFolder / "exe").c_str(), &st) != 0) return std::nullopt;
    return Executable{st.st_dev, st.st_ino};
}

// A zombie has ended and only waits for its parent; "X" is a process being removed.
bool hasEnded(const std::filesystem::path& processFolder) {
    std::ifstream in(processFolder / "stat");
    std::string line;
    if (!in || !std::getline(in, line)) return true;  // gone meanwhile
    // The command name in parentheses may itself hold parentheses; the state follows the last one.
    const auto close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) return true;
    const char state = line[close + 2];
    return state == 'Z' || state == 'X' || state == 'x';
}

}  // namespace

ProcRunningInstances::ProcRunningInstances() : ProcRunningInstances("/proc", static_cast<int>(::getpid())) {}

ProcRunningInstances::ProcRunningInstances(std::filesystem::path procRoot, int selfPid)
    : procRoot_(std::move(procRoot)), selfPid_(selfPid) {}

bool ProcRunningInstances::isAnotherInstanceRunning() const {
    const auto own = executableOf(procRoot_ / std::to_string(selfPid_));
    if (!own) return false;
    std::error_code error;
    std::filesystem::directory_iterator entries(procRoot_, error);
    if (error) return false;
    const uid_t user = ::getuid();
    for (auto it = entries; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error) break;
        const auto pid = processIdentifier(it->path().filename().string());
        if (!pid || *pid == selfPid_) continue;
        struct stat st {};
        if (::stat(it->path().c_str(), &st) != 0 || st.st_uid != user) continue;
        if (executableOf(it->path()) != own) continue;
        if (hasEnded(it->path())) continue;
        return true;
    }
    return false;
}

}  // namespace velmo::platform::linux_impl
