/*
 * Reads facts about processes from a proc-style folder tree: their ids, names, executables, mapped
 * files and whether they have ended. Nothing is cached, and a process may vanish between two
 * reads, so the lookups of a single process answer with an empty value instead of throwing when
 * its files cannot be read. The methods that take a process id build on its folder below root_,
 * while forEachOwnProcessName() walks the tree in one pass with raw descriptors and reused
 * buffers.
 */
#include "platform/linux/ProcFileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <fstream>
#include <set>
#include <string_view>

namespace velmo::platform::linux_impl {

namespace {

// Accepts a folder name only if all of it is a positive number that fits an int: "123" gives 123,
// while "self", "12a", "0" and a number too large give nothing.
std::optional<int> processIdentifier(const std::string& name) {
    int pid = 0;
    const char* end = name.data() + name.size();
    auto [ptr, error] = std::from_chars(name.data(), end, pid);
    if (error != std::errc() || ptr != end || pid <= 0) return std::nullopt;
    return pid;
}

// The path without the kernel's mark for a file removed while in use.
std::string withoutDeletedMark(std::string path) {
    // The mark has 10 characters, so "/usr/bin/app (deleted)" shrinks from 22 to 12. A file whose
    // real name ends this way loses that ending too.
    constexpr std::string_view deleted = " (deleted)";
    if (path.size() > deleted.size() && path.ends_with(deleted)) path.erase(path.size() - deleted.size());
    return path;
}

// One line of "maps": "start-end perms offset major:minor inode   path"; nothing for an anonymous
// mapping.
std::optional<ProcFileSystem::RunningFile> mappedFile(std::string_view line) {
    std::size_t at = 0;
    // Skips spaces and returns the next word, moving at past it; at the end of the line it returns
    // an empty view.
    auto field = [&]() -> std::string_view {
        while (at < line.size() && line[at] == ' ') ++at;
        const std::size_t start = at;
        while (at < line.size() && line[at] != ' ') ++at;
        return line.substr(start, at - start);
    };
    field();  // addresses
    field();  // permissions
    field();  // offset
    const std::string_view device = field();
    const std::string_view inode = field();
    while (at < line.size() && line[at] == ' ') ++at;
    // The path is the whole rest of the line and not one more field, because it may contain
    // spaces.
    const std::string_view path = line.substr(at);
    const auto colon = device.find(':');
    unsigned major = 0, minor = 0;
    unsigned long long number = 0;
    // Entries such as [heap] or [stack] have no leading slash and stop here.
    if (colon == std::string_view::npos || path.empty() || path.front() != '/') return std::nullopt;
    // The device is hexadecimal and the inode decimal: "fd:01 1234" gives major 253, minor 1 and
    // inode 1234. An inode of 0 means that no file stands behind the mapping.
    if (std::from_chars(device.data(), device.data() + colon, major, 16).ec != std::errc() ||
        std::from_chars(device.data() + colon + 1, device.data() + device.size(), minor, 16).ec != std::errc() ||
        std::from_chars(inode.data(), inode.data() + inode.size(), number).ec != std::errc() || number == 0)
        return std::nullopt;
    return ProcFileSystem::RunningFile{makedev(major, minor), static_cast<ino_t>(number),
                                       withoutDeletedMark(std::string(path))};
}

// Reads the file at name below the folder into buffer, up to its size: the bytes read (0 when the
// file cannot be read).
std::size_t readSmallFile(int folder, const char* name, char* buffer, std::size_t size) {
    const int fd = ::openat(folder, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return 0;
    std::size_t got = 0;
    // One read may return less than the file holds, so it goes on until the end, an error or a
    // full buffer. The text gets no terminating NUL; callers must use the returned length.
    while (got < size) {
        const ssize_t n = ::read(fd, buffer + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return got;
}

}  // namespace

// Calls each with the command name and the first argument's base name of every process of this
// user, until it returns false. The result is false only if the folder cannot be opened; stopping
// early still gives true. Both views point into buffers that the next process overwrites, so each
// must copy what it wants to keep.
bool ProcFileSystem::forEachOwnProcessName(
    const std::function<bool(std::string_view command, std::string_view firstArgument)>& each) const {
    const int rootFd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0) return false;
    // On success the stream owns rootFd and closedir() closes it; the descriptor stays usable for
    // the lookups below until then. Only the failure branch closes it directly.
    DIR* dir = ::fdopendir(rootFd);
    if (!dir) {
        ::close(rootFd);
        return false;
    }
    const uid_t user = ::getuid();
    char path[NAME_MAX + 16];  // a process folder and one of its files
    char command[64];
    // A first argument longer than this is cut here; a program's path is far shorter.
    std::string argument(4096, '\0');
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (!processIdentifier(std::string(name))) continue;
        // A process folder belongs to the process's user.
        struct stat st {};
        // A process that has ended since readdir() fails here and is skipped; one that ends a
        // little later is passed on with empty names.
        if (::fstatat(rootFd, entry->d_name, &st, 0) != 0 || st.st_uid != user) continue;
        std::snprintf(path, sizeof path, "%s/comm", entry->d_name);
        std::string_view commandName(command, readSmallFile(rootFd, path, command, sizeof command));
        if (const auto newline = commandName.find('\n'); newline != std::string_view::npos)
            commandName = commandName.substr(0, newline);
        std::snprintf(path, sizeof path, "%s/cmdline", entry->d_name);
        std::string_view first(argument.data(),
                               readSmallFile(rootFd, path, argument.data(), argument.size()));
        // Arguments are separated by NUL, so "/usr/bin/python3", NUL, "a.py" gives "python3" after
        // the two cuts. Without a NUL the whole text counts as the first argument.
        first = first.substr(0, first.find('\0'));
        if (const auto slash = first.find_last_of('/'); slash != std::string_view::npos)
            first = first.substr(slash + 1);
        if (!each(commandName, first)) break;
    }
    ::closedir(dir);
    return true;
}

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
    // The order of directory entries is not specified, so sorting gives callers ascending ids;
    // ownProcesses() keeps that order.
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
    // getline() drops the newline at the end of the file. A process that is gone gives no line and
    // so no name.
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
    // A first argument that ends in a slash leaves no name.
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
        target = withoutDeletedMark(std::move(target));
        const auto slash = target.find_last_of('/');
        std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
        if (!name.empty()) return name;
    }
    // The link cannot be read for kernel threads or, without the rights, for other users'
    // processes. The command name is then the next best, though the kernel cuts it to 15
    // characters.
    return commandName(processIdentifier);
}

std::optional<ProcFileSystem::Executable> ProcFileSystem::executable(int processIdentifier) const {
    if (processIdentifier <= 0) return std::nullopt;
    struct stat st {};
    // stat() follows the link to the file itself, so device and inode identify the running file
    // even after its path was removed or replaced.
    if (::stat((folder(processIdentifier) / "exe").c_str(), &st) != 0) return std::nullopt;
    return Executable{st.st_dev, st.st_ino};
}

std::optional<ProcFileSystem::RunningFile> ProcFileSystem::program(int processIdentifier) const {
    if (processIdentifier <= 0) return std::nullopt;
    const auto link = folder(processIdentifier) / "exe";
    struct stat st {};
    std::error_code error;
    const auto path = std::filesystem::read_symlink(link, error);
    // Path and identity come from two separate calls, and both must succeed for an answer.
    if (error || ::stat(link.c_str(), &st) != 0) return std::nullopt;
    return RunningFile{st.st_dev, st.st_ino, withoutDeletedMark(path.string())};
}

std::vector<ProcFileSystem::RunningFile> ProcFileSystem::runningFiles(int processIdentifier) const {
    std::vector<RunningFile> files;
    if (processIdentifier <= 0) return files;
    // The program itself comes first if it can be read. If maps cannot be opened the loop below
    // reads nothing, and this entry is all that is returned.
    if (auto own = program(processIdentifier)) files.push_back(std::move(*own));
    std::ifstream in(folder(processIdentifier) / "maps");
    std::set<std::pair<dev_t, ino_t>> seen;
    for (std::string line; std::getline(in, line);) {
        auto file = mappedFile(line);
        // A file is mapped in several pieces; one entry each.
        if (file && seen.emplace(file->device, file->inode).second) files.push_back(std::move(*file));
    }
    return files;
}

bool ProcFileSystem::hasEnded(int processIdentifier) const {
    if (processIdentifier <= 0) return true;
    std::ifstream in(folder(processIdentifier) / "stat");
    std::string line;
    if (!in || !std::getline(in, line)) return true;  // gone
    // The command name in parentheses may itself hold parentheses; the state follows the last one.
    const auto close = line.rfind(')');
    // In "42 (a) b) Z 1" the last parenthesis is the one before " Z", and the state stands two
    // characters after it. A line too short for that counts as ended.
    if (close == std::string::npos || close + 2 >= line.size()) return true;
    const char state = line[close + 2];
    // Z is a zombie, which has finished and only waits to be reaped; X and x mark a dead process.
    return state == 'Z' || state == 'X' || state == 'x';
}

}  // namespace velmo::platform::linux_impl
