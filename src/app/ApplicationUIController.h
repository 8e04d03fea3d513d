#pragma once

#include "platform/Host.h"

#include <functional>
#include <memory>

namespace velmo {

class AppRuntime;

// The application's presence outside the main window. It brings the main window forward on request,
// also when the request arrives before the window's opener exists.
class ApplicationUIController : public std::enable_shared_from_this<ApplicationUIController> {
public:
    ApplicationUIController(std::weak_ptr<AppRuntime> runtime, platform::Host host);

    void start();
    void showMainWindow();

    std::function<void()> openMainWindow;
    bool pendingMainWindowRequest = false;
    int startCount() const { return startCount_; }

private:
    std::weak_ptr<AppRuntime> runtime_;
    platform::Host host_;
    int startCount_ = 0;
};

}  // namespace velmo
