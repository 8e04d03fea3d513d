#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>

namespace velmo::platform {

// The user's own processes that run now, asked about by name or by the files they run.
class ProcessTable {
public:
    virtual ~ProcessTable() = default;

    // The given names under which a process of this user runs now. A name matches a process when it
    // equals the process's own name or the file name of its first argument, exactly. Nothing when the table
    // cannot be read, so that callers can treat every name as running. Safe from any thread.
    virtual std::optional<std::set<std::string>> runningNames(const std::set<std::string>& names) const = 0;

    // Whether a process of this user runs the file at the path (not following a final link), or,
    // when it is a folder, a file anywhere below it: as its program or as a file it has mapped (a
    // library), told by device and inode. Nothing when the table or the path cannot be read, so that
    // callers can treat the file as running. Safe from any thread.
    virtual std::optional<bool> runsFileAt(const std::filesystem::path& path) const = 0;

    // The processes of this user that run the file at the path, or a file below it, as runsFileAt
    // tells them. Nothing when the table or the path cannot be read. Safe from any thread.
    virtual std::optional<std::set<int>> processesRunningFileAt(const std::filesystem::path& path) const = 0;

    // The processes of this user whose program (the file they execute, not a library they map) is the
    // file at the path or, when it is a folder, a file below it. Nothing when the table or the path
    // cannot be read. Safe from any thread.
    virtual std::optional<std::set<int>> processesRunningProgramAt(
        const std::filesystem::path& path) const = 0;
};

}  // namespace velmo::platform
