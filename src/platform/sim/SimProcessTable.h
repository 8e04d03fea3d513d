#pragma once

#include <cstddef>
#include <functional>
#include <mutex>

#include "platform/ProcessTable.h"

namespace velmo::platform::sim {

// Answers from the names and files the test set (none at first). Safe from any thread.
class SimProcessTable : public ProcessTable {
public:
    std::optional<std::set<std::string>> runningNames(const std::set<std::string>& names) const override;

    std::optional<bool> runsFileAt(const std::filesystem::path& path) const override;
    std::optional<std::set<int>> processesRunningFileAt(const std::filesystem::path& path) const override;
    std::optional<std::set<int>> processesRunningProgramAt(const std::filesystem::path& path) const override;

    void setRunning(std::set<std::string> names);
    // The programs that run, all in the one process given; a folder runs when one of them is it or lies
    // below it (by their paths).
    void setRunningFiles(std::set<std::filesystem::path> files, int processIdentifier = 1000);
    // The libraries that another process maps, found as running files but not as programs.
    void setMappedFiles(std::set<std::filesystem::path> files, int processIdentifier);
    // An unreadable table answers nothing.
    void setUnreadable(bool unreadable);
    // Runs on the asking thread before each answer, so a test can start a process mid-run.
    void setOnQuery(std::function<void()> hook);
    std::size_t queryCount() const;

private:
    // Counts the query and runs the test's hook, outside the lock.
    void countQuery() const;
    std::optional<std::set<int>> processesWithFilesAt(const std::filesystem::path& path,
                                                      bool programsOnly) const;

    mutable std::mutex mutex_;
    std::set<std::string> running_;
    std::set<std::filesystem::path> runningFiles_;
    int runningProcess_ = 1000;
    std::set<std::filesystem::path> mappedFiles_;
    int mappingProcess_ = 0;
    bool unreadable_ = false;
    std::function<void()> onQuery_;
    mutable std::size_t queries_ = 0;
};

}  // namespace velmo::platform::sim
