/*
 * Answers which programs and files this user's processes are running, by walking the process table
 * through proc_. Names are matched in one pass by runningNames; the questions about a path all end
 * in the private processesRunningFileAt, whose two flags choose how early to stop and which files
 * count. No match gives an empty set or false, while nullopt means that the question could not be
 * answered.
 */
#include "platform/linux/ProcProcessTable.h"

#include <sys/stat.h>

#include <map>

namespace velmo::platform::linux_impl {

ProcProcessTable::ProcProcessTable(std::filesystem::path procRoot) : proc_(std::move(procRoot)) {}

std::optional<std::set<std::string>> ProcProcessTable::runningNames(
    const std::set<std::string>& names) const {
    std::set<std::string> found;
    if (names.empty()) return found;
    // Another user's processes hold none of this user's files.
    const bool read = proc_.forEachOwnProcessName([&](std::string_view command, std::string_view first) {
        for (const std::string_view name : {command, first})
            if (!name.empty())
                if (const auto match = names.find(std::string(name)); match != names.end())
                    found.insert(*match);
        // found only ever holds members of names, so equal sizes mean that every name was seen,
        // and returning false ends the pass early.
        return found.size() < names.size();
    });
    if (!read) return std::nullopt;
    return found;
}

std::optional<bool> ProcProcessTable::runsFileAt(const std::filesystem::path& path) const {
    const auto processes = processesRunningFileAt(path, true, false);
    if (!processes) return std::nullopt;
    return !processes->empty();
}

std::optional<std::set<int>> ProcProcessTable::processesRunningFileAt(
    const std::filesystem::path& path) const {
    return processesRunningFileAt(path, false, false);
}

std::optional<std::set<int>> ProcProcessTable::processesRunningProgramAt(
    const std::filesystem::path& path) const {
    return processesRunningFileAt(path, false, true);
}

std::optional<std::set<int>> ProcProcessTable::processesRunningFileAt(const std::filesystem::path& path,
                                                                      bool firstOnly,
                                                                      bool programsOnly) const {
    struct stat target {};
    if (::lstat(path.c_str(), &target) != 0 || !proc_.isReadable()) return std::nullopt;
    const auto isTarget = [&](dev_t device, ino_t inode) {
        return device == target.st_dev && inode == target.st_ino;
    };
    // Folders already looked up, and whether they are the target or lie below it.
    std::map<std::string, bool> folders;
    // Climbs from the file's folder towards the root, comparing folders by device and inode. With
    // /opt/app as the target, /opt/app/lib/x.so looks up /opt/app/lib and then matches at
    // /opt/app; both are remembered as true, so a later /opt/app/lib/y.so needs no lstat.
    const auto liesBelowTarget = [&](const std::string& file) {
        std::vector<std::string> visited;
        bool below = false;
        for (std::filesystem::path at = std::filesystem::path(file).parent_path(); at.has_relative_path();
             at = at.parent_path()) {
            if (const auto known = folders.find(at.native()); known != folders.end()) {
                below = known->second;
                break;
            }
            visited.push_back(at.native());
            struct stat st {};
            if (::lstat(at.c_str(), &st) == 0 && isTarget(st.st_dev, st.st_ino)) {
                below = true;
                break;
            }
        }
        // The folders passed on the way were not the target themselves unless the climb stopped
        // there, so they all share the answer found at its end.
        for (auto& folder : visited) folders.emplace(std::move(folder), below);
        return below;
    };
    std::set<int> found;
    for (const int pid : proc_.ownProcesses()) {
        std::vector<ProcFileSystem::RunningFile> files;
        if (!programsOnly) {
            files = proc_.runningFiles(pid);
        } else if (auto program = proc_.program(pid)) {
            files.push_back(std::move(*program));
        }
        for (const auto& file : files) {
            // A file matches by identity alone; only a folder as target needs the path, and only
            // an absolute path can be climbed.
            if (isTarget(file.device, file.inode) ||
                (S_ISDIR(target.st_mode) && !file.path.empty() && file.path.front() == '/' &&
                 liesBelowTarget(file.path))) {
                found.insert(pid);
                break;
            }
        }
        if (firstOnly && !found.empty()) break;
    }
    return found;
}

}  // namespace velmo::platform::linux_impl
