/*
 * Answers process queries from sets of names and paths held under one mutex. A query first goes
 * through countQuery(), which counts it and runs the test's hook, and only then locks and reads
 * the state, so what the hook sets already shows in that same answer. An empty optional means the
 * table could not be read; an empty set or false means nothing matched.
 */
#include "platform/sim/SimProcessTable.h"

namespace velmo::platform::sim {

void SimProcessTable::countQuery() const {
    std::function<void()> hook;
    {
        std::lock_guard lock(mutex_);
        ++queries_;
        hook = onQuery_;
    }
    // The mutex is not recursive, so the hook runs from a copy after unlocking; it can then call
    // setters such as setRunning() without deadlock.
    if (hook) hook();
}

std::optional<std::set<std::string>> SimProcessTable::runningNames(const std::set<std::string>& names) const {
    countQuery();
    std::lock_guard lock(mutex_);
    if (unreadable_) return std::nullopt;
    std::set<std::string> found;
    for (const auto& name : names)
        if (running_.contains(name)) found.insert(name);
    return found;
}

std::optional<bool> SimProcessTable::runsFileAt(const std::filesystem::path& path) const {
    const auto processes = processesRunningFileAt(path);
    if (!processes) return std::nullopt;
    return !processes->empty();
}

std::optional<std::set<int>> SimProcessTable::processesRunningFileAt(
    const std::filesystem::path& path) const {
    return processesWithFilesAt(path, false);
}

std::optional<std::set<int>> SimProcessTable::processesRunningProgramAt(
    const std::filesystem::path& path) const {
    return processesWithFilesAt(path, true);
}

std::optional<std::set<int>> SimProcessTable::processesWithFilesAt(const std::filesystem::path& path,
                                                                   bool programsOnly) const {
    countQuery();
    std::lock_guard lock(mutex_);
    if (unreadable_) return std::nullopt;
    const auto folder = path.lexically_normal();
    const auto anyAt = [&](const std::set<std::filesystem::path>& files) {
        for (const auto& file : files) {
            // Compares path components without touching the disk. For the folder /opt/app,
            // /opt/app/bin/x gives bin/x and /opt/app itself gives ".", both matches;
            // /opt/application/x gives ../application/x, which is no match. The result is empty
            // when one path is absolute and the other relative.
            const auto relative = file.lexically_normal().lexically_relative(folder);
            if (!relative.empty() && *relative.begin() != "..") return true;
        }
        return false;
    };
    std::set<int> found;
    if (anyAt(runningFiles_)) found.insert(runningProcess_);
    if (!programsOnly && anyAt(mappedFiles_)) found.insert(mappingProcess_);
    return found;
}

void SimProcessTable::setRunningFiles(std::set<std::filesystem::path> files, int processIdentifier) {
    std::lock_guard lock(mutex_);
    // Files and process change under one lock, so no query pairs new files with the old process.
    runningFiles_ = std::move(files);
    runningProcess_ = processIdentifier;
}

void SimProcessTable::setMappedFiles(std::set<std::filesystem::path> files, int processIdentifier) {
    std::lock_guard lock(mutex_);
    mappedFiles_ = std::move(files);
    mappingProcess_ = processIdentifier;
}

void SimProcessTable::setRunning(std::set<std::string> names) {
    std::lock_guard lock(mutex_);
    running_ = std::move(names);
}

void SimProcessTable::setUnreadable(bool unreadable) {
    std::lock_guard lock(mutex_);
    unreadable_ = unreadable;
}

void SimProcessTable::setOnQuery(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    onQuery_ = std::move(hook);
}

std::size_t SimProcessTable::queryCount() const {
    std::lock_guard lock(mutex_);
    return queries_;
}

}  // namespace velmo::platform::sim
