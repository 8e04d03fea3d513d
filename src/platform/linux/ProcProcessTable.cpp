#include "platform/linux/ProcProcessTable.h"

#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string_view>
#include <unistd.h>

namespace velmo::platform::linux_impl {

namespace {

bool isProcessFolder(const char* name) {
    if (*name == '\0') return false;
    for (const char* c = name; *c; ++c)
        if (*c < '0' || *c > '9') return false;
    return true;
}

// Up to capacity bytes of a small file below the process folder; empty when it cannot be read.
std::string readSmall(int folder, const char* file, std::size_t capacity) {
    const int fd = ::openat(folder, file, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string text(capacity, '\0');
    std::size_t used = 0;
    while (used < capacity) {
        const ssize_t n = ::read(fd, text.data() + used, capacity - used);
        if (n <= 0) break;
        used += static_cast<std::size_t>(n);
    }
    ::close(fd);
    text.resize(used);
    return text;
}

}  // namespace

ProcProcessTable::ProcProcessTable(std::filesystem::path procRoot) : procRoot_(std::move(procRoot)) {}

std::optional<std::set<std::string>> ProcProcessTable::runningNames(
    const std::set<std::string>& names) const {
    std::set<std::string> found;
    if (names.empty()) return found;
    std::unique_ptr<DIR, int (*)(DIR*)> table(::opendir(procRoot_.c_str()), ::closedir);
    if (!table) return std::nullopt;
    const int tableFd = ::dirfd(table.get());
    while (const dirent* entry = ::readdir(table.get())) {
        if (!isProcessFolder(entry->d_name)) continue;
        const int folder = ::openat(tableFd, entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0) continue;  // ended meanwhile
        std::string command = readSmall(folder, "comm", 64);
        if (!command.empty() && command.back() == '\n') command.pop_back();
        // The first argument ends at its NUL; a process that rewrote its arguments may not have one.
        std::string arguments = readSmall(folder, "cmdline", 4096);
        ::close(folder);
        const std::string_view first(arguments.c_str());
        const std::size_t slash = first.rfind('/');
        const std::string_view base = slash == std::string_view::npos ? first : first.substr(slash + 1);
        if (!command.empty() && names.contains(command)) found.insert(command);
        if (!base.empty()) {
            auto it = names.find(std::string(base));
            if (it != names.end()) found.insert(*it);
        }
        if (found.size() == names.size()) break;
    }
    return found;
}

}  // namespace velmo::platform::linux_impl
