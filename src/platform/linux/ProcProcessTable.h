#pragma once

#include <filesystem>

#include "platform/ProcessTable.h"
#include "platform/linux/ProcFileSystem.h"

namespace velmo::platform::linux_impl {

// Reads /proc: a process's own name is its kernel command name ("comm"), and its first argument is
// the first string of "cmdline". The kernel cuts command names to 15 bytes, so a longer name is
// found through the first argument only. The files a process runs are its "exe" and the files of its
// "maps"; a file below a folder is found by looking up the folders of its path.
class ProcProcessTable : public ProcessTable {
public:
    // procRoot is the process table to read; tests point it at a folder laid out like /proc.
    explicit ProcProcessTable(std::filesystem::path procRoot = "/proc");

    std::optional<std::set<std::string>> runningNames(const std::set<std::string>& names) const override;
    std::optional<bool> runsFileAt(const std::filesystem::path& path) const override;
    std::optional<std::set<int>> processesRunningFileAt(const std::filesystem::path& path) const override;
    std::optional<std::set<int>> processesRunningProgramAt(const std::filesystem::path& path) const override;

private:
    std::optional<std::set<int>> processesRunningFileAt(const std::filesystem::path& path, bool firstOnly,
                                                        bool programsOnly) const;

    ProcFileSystem proc_;
};

}  // namespace velmo::platform::linux_impl
