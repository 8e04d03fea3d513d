#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "platform/MainLoop.h"

namespace velmo {

// The bounded schedule on which the saved tweaks are tried again after the first attempt at launch:
// the system's privacy permissions may not be ready right after login.
struct StartupRestoreRetrier {
    using Milliseconds = std::chrono::milliseconds;
    // Calls wake once the delay has passed, unless the returned handle is cancelled first.
    using Sleep = std::function<platform::Cancellable(Milliseconds delay, std::function<void()> wake)>;

    // Five retries after the first attempt, about 30 s in all.
    std::vector<Milliseconds> retryDelaysMilliseconds = {
        Milliseconds{1000}, Milliseconds{2000}, Milliseconds{4000}, Milliseconds{8000}, Milliseconds{15000}};
    Sleep sleep;

    // Sleeps on the main loop's timers, which run on the continuous clock.
    static StartupRestoreRetrier onMainLoop(std::shared_ptr<platform::MainLoop> mainLoop) {
        StartupRestoreRetrier retrier;
        retrier.sleep = [mainLoop = std::move(mainLoop)](Milliseconds delay, std::function<void()> wake) {
            return mainLoop->after(delay, std::move(wake));
        };
        return retrier;
    }
};

}  // namespace velmo
