#pragma once

#include "platform/Workspace.h"

namespace velmo::platform::linux_impl {

// The session's applications. Which application has the focus is not known to the program here, so no
// frontmost application is reported.
class LinuxWorkspace : public Workspace {
public:
    std::optional<RunningApplication> frontmostApplication() const override { return std::nullopt; }
};

}  // namespace velmo::platform::linux_impl
