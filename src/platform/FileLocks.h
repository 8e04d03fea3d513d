#pragma once

#include <cstdint>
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

    // An item's state as it stands, to be put back exactly by restore(): the flag, and where setting
    // the flag changes more than the flag (the group's and others' write bits), that too.
    struct Saved {
        bool locked = false;
        std::optional<std::uint32_t> mode;
    };
    virtual Saved save(const std::filesystem::path& item) const {
        return {isLocked(item).value_or(false), std::nullopt};
    }
    virtual void restore(const std::filesystem::path& item, const Saved& saved) {
        setLocked(item, saved.locked);
    }
};

}  // namespace velmo::platform
