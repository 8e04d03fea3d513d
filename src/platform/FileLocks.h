#pragma once

#include <filesystem>
#include <optional>

namespace velmo::platform {

// The locked flag of files and folders: a locked item cannot be changed by its owner. Both calls
// throw std::filesystem::filesystem_error when the flag cannot be read or set.
class FileLocks {
public:
    virtual ~FileLocks() = default;

    // The flag, or nothing when the item has none.
    virtual std::optional<bool> isLocked(const std::filesystem::path& item) const = 0;
    virtual void setLocked(const std::filesystem::path& item, bool locked) = 0;
};

}  // namespace velmo::platform
