#pragma once

#include <memory>
#include <vector>

#include "platform/DesktopNotifications.h"
#include "platform/MainLoop.h"

namespace velmo::platform::sim {

// A notification service the test can take away; keeps the notices it took. Answers on the main loop.
class SimDesktopNotifications : public DesktopNotifications {
public:
    explicit SimDesktopNotifications(std::shared_ptr<MainLoop> mainLoop) : mainLoop_(std::move(mainLoop)) {}

    void notify(const DesktopNotice& notice, Completion completion) override {
        const bool shown = available_;
        if (shown) notices_.push_back(notice);
        mainLoop_->post([completion = std::move(completion), shown] {
            if (completion) completion(shown);
        });
    }

    // Test side.
    void setAvailable(bool available) { available_ = available; }
    const std::vector<DesktopNotice>& notices() const { return notices_; }

private:
    std::shared_ptr<MainLoop> mainLoop_;
    bool available_ = true;
    std::vector<DesktopNotice> notices_;
};

}  // namespace velmo::platform::sim
