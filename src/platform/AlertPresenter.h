#pragma once

#include <string>

namespace velmo::platform {

// A modal message with one default button. Main thread only; returns when the user dismissed it.
class AlertPresenter {
public:
    virtual ~AlertPresenter() = default;
    virtual void runModal(const std::string& messageText, const std::string& informativeText) = 0;
};

}  // namespace velmo::platform
