#include "platform/linux/ProcFileSystem.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <string_view>

namespace velmo::platform::linux_impl {

namespace {

std::optional<int> processIdentifier(const std::string& name) {
    int pid = 0;
    const char* end = name.data() + name.size();
    auto [ptr, error] = std::from_chars(name.data(), end, pid);
    if (error != std::errc() || ptr != end || pid <= 0) return std::nullopt;
    return pid;
}

}  // namespace

bool ProcFileSystem::isReadable() const {
    std::error_code error;
    std::filesystem::directory_iterator entries(root_, error);
    return !error;
}

std::vector<int> ProcFileSystem::processes() const {
    std::vector<int> found;
    std::error_code error;
    std::filesystem::directory_iterator entries(root_, error);
    if (error) return found;
    for (auto it = entries; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error) break;
        if (const auto pid = processIdentifier(it->path().filename().string())) found.push_back(*pid);
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::vector<int> ProcFileSystem::ownProcesses() const {
    std::vector<int> own;
    const uid_t user = ::getuid();
    for (const int pid : processes()) {
        // A process folder belongs to the process's user.
        struct stat st {};
        if (::stat(folder(pid).c_str(), &st) == 0 && st.st_uid == user) own.push_back(pid);
    }
    return own;
}

std::optional<std::string> ProcFileSystem::commandName(int processIdentifier) const {
    if (processIdentifier <= 0) return std::nullopt;
    std::ifstream in(folder(processIdentifier) / "comm");
    std::string name;
    if (in && std::getline(in, name) && !name.empty()) return name;
    return std::nullopt;
}

std::optional<std::string> ProcFileSystem::firstArgumentName(int processIdentifier) const {
    if (processIdentifier <= 0) return std::nullopt;
    std::ifstream in(folder(processIdentifier) / "cmdline", std::ios::binary);
    // The first argument ends at its NUL; a process that rewrote its arguments may not have one.
    std::string first;
    if (!in || !std::getline(in, first, '\0') || first.empty()) return std::nullopt;
    const auto slash = first.find_last_of('/');
    std::string name = slash == std::string::npos ? first : first.substr(slash + 1);
    if (name.empty()) return std::nullopt;
    return name;
}

std::optional<std::string> ProcFileSystem::executableName(int processIdentifier) const {
    if (processIdentifier <= 0) return std::nullopt;
    const auto processFolder = folder(processIdentifier);
    std::error_code error;
    std::string target = std::filesystem::read_symlink(processFolder / "exe", error).string();
    if (!error) {
        // An executable replaced or removed while it runs reads "/path/name (deleted)".
        constexpr std::string_view deleted = " (deleted)";
        if (target.size() > deleted.size() && target.ends_with(deleted))
            target.erase(target.size() - deleted.size());
        const auto slash = target.find_last_of('/');
        std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
        if (!name.empty()) return name;
    }
    return commandName(processIdentifier);
}

std::optional<ProcFileSystem::Executable> ProcFileSystem::executable(int processIdentifier) const {
    if (processIdentifier <= 0) return std::nullopt;
    struct stat st {};
    if (::stat((folder(processIdentifier) / "exe").c_str(), &st) != 0) return std::nullopt;
    return Executable{st.st_dev, st.st_ino};
}

bool ProcFileSystem::hasEnded(int processIdentifier) const {
    if (processIdentifier <= 0) return true;
    std::ifstream in(folder(processIdentifier) / "stat");
    std::string line;
    if (!in || !std::getline(in, line)) return true;  // gone
    // The command name in parentheses may itself hold parentheses; the state follows the last one.
    const auto close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) return true;
    const char state = line[close + 2];
    return state == 'Z' || state == 'X' || state == 'x';
}

}  // namespace velmo::platform::linux_impl
