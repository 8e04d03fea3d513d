#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::platform::linux_impl {

// Reads the kernel's process table, /proc, or a folder laid out like it (tests point it at one). Every
// answer is read afresh; a process that ends meanwhile simply reads as gone.
class ProcFileSystem {
public:
    // The file a process runs, identified by device and inode: a file replaced by an update keeps its
    // identity for the processes that still run it.
    struct Executable {
        dev_t device = 0;
        ino_t inode = 0;
        bool operator==(const Executable&) const = default;
    };

    // A file a process runs: its program or a file it has mapped, with the path the kernel shows for
    // it (as the process sees it; " (deleted)" taken off).
    struct RunningFile {
        dev_t device = 0;
        ino_t inode = 0;
        std::string path;
    };

    explicit ProcFileSystem(std::filesystem::path root = "/proc") : root_(std::move(root)) {}

    // Whether the process table can be listed at all.
    bool isReadable() const;
    // The process identifiers of every process, in ascending order.
    std::vector<int> processes() const;
    // The process identifiers of this user's processes (their folders are theirs), in ascending order.
    std::vector<int> ownProcesses() const;
    // Calls each(commandName, firstArgumentName) for every process of this user, as commandName and
    // firstArgumentName read them (empty for what cannot be read), until it returns false. False when
    // the table cannot be listed. One pass over the table, each process's two names read with plain
    // descriptors: a clean run asks it for every root.
    bool forEachOwnProcessName(
        const std::function<bool(std::string_view command, std::string_view firstArgument)>& each) const;
    // The kernel's short command name (at most 15 bytes), or nothing when it cannot be read.
    std::optional<std::string> commandName(int processIdentifier) const;
    // The file name of the process's first argument, or nothing when it has none.
    std::optional<std::string> firstArgumentName(int processIdentifier) const;
    // The file name of the process's executable; the kernel's short command name when the link cannot
    // be read (another user's process). Nothing when there is no such process.
    std::optional<std::string> executableName(int processIdentifier) const;
    std::optional<Executable> executable(int processIdentifier) const;
    // The file a process executes; nothing when it cannot be read (another user's, or ended).
    std::optional<RunningFile> program(int processIdentifier) const;
    // The program and the mapped files of a process; empty when they cannot be read (another user's).
    std::vector<RunningFile> runningFiles(int processIdentifier) const;
    // Gone, a zombie that only waits for its parent, or being removed.
    bool hasEnded(int processIdentifier) const;

private:
    std::filesystem::path folder(int processIdentifier) const {
        return root_ / std::to_string(processIdentifier);
    }

    std::filesystem::path root_;
};

}  // namespace velmo::platform::linux_impl
