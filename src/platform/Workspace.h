#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velmo::platform {

// A running application as the workspace lists it.
struct RunningApplication {
    std::optional<std::string> bundleIdentifier;
    std::int32_t processIdentifier = 0;
    bool operator==(const RunningApplication&) const = default;
};

// The user's session of applications.
class Workspace {
public:
    virtual ~Workspace() = default;
    // The application that has the keyboard focus, or nothing when none is known. Main thread only.
    virtual std::optional<RunningApplication> frontmostApplication() const = 0;
};

}  // namespace velmo::platform
