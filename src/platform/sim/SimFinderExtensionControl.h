#pragma once

#include <string>
#include <vector>

#include "platform/FinderExtensionControl.h"

namespace velmo::platform::sim {

// An extension the test switches on and off; every call is logged by name.
class SimFinderExtensionControl : public FinderExtensionControl {
public:
    bool isExtensionEnabled() const override {
        calls_.emplace_back("isExtensionEnabled");
        return enabled;
    }
    void showExtensionManagementInterface() override {
        calls_.emplace_back("showExtensionManagementInterface");
    }

    // Test side.
    bool enabled = false;
    // The user switches it in the system's place: the change is announced.
    void setExtensionEnabled(bool value) {
        enabled = value;
        extensionEnabledChanged.emit();
    }
    const std::vector<std::string>& calls() const { return calls_; }

private:
    mutable std::vector<std::string> calls_;
};

}  // namespace velmo::platform::sim
