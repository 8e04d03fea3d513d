#pragma once

#include "platform/Workspace.h"

namespace velmo::platform::sim {

// A workspace whose frontmost application the test chooses; none at first.
class SimWorkspace : public Workspace {
public:
    std::optional<RunningApplication> frontmostApplication() const override {
        ++frontmostQueries_;
        return frontmost_;
    }

    // Test side.
    void setFrontmostApplication(std::optional<RunningApplication> application) { frontmost_ = std::move(application); }
    // Brings the application with this bundle identifier to the front.
    void bringToFront(std::string bundleIdentifier, std::int32_t processIdentifier = 500) {
        frontmost_ = RunningApplication{std::move(bundleIdentifier), processIdentifier};
    }
    int frontmostQueries() const { return frontmostQueries_; }

private:
    std::optional<RunningApplication> frontmost_;
    mutable int frontmostQueries_ = 0;
};

}  // namespace velmo::platform::sim
