#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>

namespace velmo::optimizer {

// What the processes running now use, read from the kernel's process table (/proc, or a folder laid
// out like it in tests): the programs they run and the files they hold open. Every answer is read
// afresh; a process that ends meanwhile simply reads as gone.
class RunningProcessUse {
public:
    explicit RunningProcessUse(std::filesystem::path procRoot = "/proc") : root_(std::move(procRoot)) {}

    // Whether a process runs whose kernel name ("comm") or first argument's file name equals the
    // name, letters compared without regard to case. Nothing when the table cannot be listed.
    std::optional<bool> runsProgramNamed(std::string_view name) const;
    // Whether a process holds the file (device and inode) open. Processes whose descriptors cannot
    // be read (another user's, or one that hides its memory) are passed over. Nothing when the table
    // cannot be listed.
    std::optional<bool> holdsOpen(dev_t device, ino_t inode) const;

private:
    std::filesystem::path root_;
};

}  // namespace velmo::optimizer
