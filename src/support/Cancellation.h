#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace velmo::support {

// A cancel flag shared between the main thread and a worker; copies share one flag.
class CancellationFlag {
public:
    CancellationFlag() : state_(std::make_shared<State>()) {}

    void cancel() const {
        std::lock_guard lock(state_->mutex);
        state_->cancelled = true;
        if (state_->handler) std::exchange(state_->handler, nullptr)();
    }
    bool isCancelled() const {
        std::lock_guard lock(state_->mutex);
        return state_->cancelled;
    }

    // For a worker blocked in a wait that polling cannot end: `handler` runs once, on the cancelling
    // thread, when the flag is cancelled (here and now when it is already). It must not use the flag.
    // clearHandler() returns once the handler no longer runs, so that it may then touch what goes.
    void setHandler(std::function<void()> handler) const {
        std::lock_guard lock(state_->mutex);
        if (state_->cancelled)
            handler();
        else
            state_->handler = std::move(handler);
    }
    void clearHandler() const {
        std::lock_guard lock(state_->mutex);
        state_->handler = nullptr;
    }

private:
    struct State {
        mutable std::mutex mutex;
        bool cancelled = false;
        std::function<void()> handler;
    };
    std::shared_ptr<State> state_;
};

}  // namespace velmo::support
