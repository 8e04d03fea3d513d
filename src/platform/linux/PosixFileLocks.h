#pragma once

#include "platform/FileLocks.h"

namespace velmo::platform::linux_impl {

// Locked means that the owner may not write. Locking clears every write bit; unlocking gives the
// owner's back and leaves the group's and others' cleared; restore() puts back the whole mode.
class PosixFileLocks : public FileLocks {
public:
    std::optional<bool> isLocked(const std::filesystem::path& item) const override;
    void setLocked(const std::filesystem::path& item, bool locked) override;
    Saved save(const std::filesystem::path& item) const override;
    void restore(const std::filesystem::path& item, const Saved& saved) override;
};

}  // namespace velmo::platform::linux_impl
