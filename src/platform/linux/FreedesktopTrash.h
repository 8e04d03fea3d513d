#pragma once

#include "platform/Trash.h"

namespace velmo::platform::linux_impl {

// The freedesktop Trash through Qt, in $XDG_DATA_HOME/Trash (or the Trash at the top of the item's
// own mount, where the freedesktop Trash layout puts it). Qt gives no reason for a refusal.
class FreedesktopTrash : public Trash {
public:
    // `dataHome`: the $XDG_DATA_HOME that Qt reads from the process environment.
    explicit FreedesktopTrash(std::filesystem::path dataHome);
    Result moveToTrash(const std::filesystem::path& item) override;

private:
    std::filesystem::path dataHome_;
};

}  // namespace velmo::platform::linux_impl
