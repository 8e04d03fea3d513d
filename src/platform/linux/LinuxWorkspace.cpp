#include "platform/linux/LinuxWorkspace.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace velmo::platform::linux_impl {

namespace {

std::optional<int> processIdentifier(const std::string& name) {
    int pid = 0;
    const char* end = name.data() + name.size();
    auto [ptr, error] = std::from_chars(name.data(), end, pid);
    if (error != std::errc() || ptr != end || pid <= 0) return std::nullopt;
    return pid;
}

// The file name of the executable; the kernel's short command name when the link cannot be read.
std::optional<std::string> executableName(const std::filesystem::path& processFolder) {
    std::error_code error;
    std::string target = std::filesystem::read_symlink(processFolder / "exe", error).string();
    if (!error) {
        // An executable replaced or removed while it runs reads "/path/name (deleted)".
        const std::string deleted = " (deleted)";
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

}  // namespace

LinuxWorkspace::LinuxWorkspace(std::filesystem::path procRoot) : procRoot_(std::move(procRoot)) {}

std::vector<RunningApplication> LinuxWorkspace::runningApplications() const {
    std::vector<RunningApplication> applications;
    std::error_code error;
    std::filesystem::directory_iterator entries(procRoot_, error);
    if (error) return applications;
    const uid_t user = ::getuid();
    for (auto it = entries; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error) break;
        const auto pid = processIdentifier(it->path().filename().string());
        if (!pid) continue;
        // A process folder belongs to the process's user; other users' applications are not ours.
        struct stat st {};
        if (::stat(it->path().c_str(), &st) != 0 || st.st_uid != user) continue;
        auto name = executableName(it->path());
        if (!name) continue;  // ended meanwhile
        applications.push_back({std::nullopt, std::move(name), *pid});
    }
    std::sort(applications.begin(), applications.end(),
              [](const auto& a, const auto& b) { return a.processIdentifier < b.processIdentifier; });
    return applications;
}

bool LinuxWorkspace::isApplicationInstalled(const std::string&) const { return false; }

}  // namespace velmo::platform::linux_impl
