#pragma once

#include <utility>
#include <vector>

#include "platform/AlertPresenter.h"

namespace velmo::platform::sim {

// Records each alert as its message and informative text; the user dismisses it at once.
class SimAlertPresenter : public AlertPresenter {
public:
    struct Alert {
        std::string messageText;
        std::string informativeText;
        bool operator==(const Alert&) const = default;
    };

    void runModal(const std::string& messageText, const std::string& informativeText) override {
        alerts.push_back({messageText, informativeText});
    }

    std::vector<Alert> alerts;
};

}  // namespace velmo::platform::sim
