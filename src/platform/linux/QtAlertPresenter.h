#pragma once

#include "platform/AlertPresenter.h"

namespace velmo::platform::linux_impl {

// A modal alert in the bundle's one form: the message as its title, the description below it, and one
// default button. Needs the widgets application; main thread only.
class QtAlertPresenter : public AlertPresenter {
public:
    void runModal(const std::string& messageText, const std::string& informativeText) override;
};

}  // namespace velmo::platform::linux_impl
