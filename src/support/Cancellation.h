#pragma once

#include <memory>
#include <mutex>

namespace velmo::support {

// A cancel flag shared between the main thread and a worker; copies share one flag.
class CancellationFlag {
public:
    CancellationFlag() : state_(std::make_shared<State>()) {}

    void cancel() const {
        std::lock_guard lock(state_->mutex);
        state_->cancelled = true;
    }
    bool isCancelled() const {
        std::lock_guard lock(state_->mutex);
        return state_->cancelled;
    }

private:
    struct State {
        mutable std::mutex mutex;
        bool cancelled = false;
    };
    std::shared_ptr<State> state_;
};

}  // namespace velmo::support
