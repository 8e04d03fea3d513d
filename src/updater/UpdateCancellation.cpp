#include "updater/UpdateCancellation.h"

namespace velmo {

UpdateCancellation::UpdateCancellation() : state_(std::make_shared<State>()) {}

void UpdateCancellation::cancel() const {
    {
        std::lock_guard lock(state_->mutex);
        state_->cancelled = true;
        state_->transfers.cancel();
    }
    state_->woken.notify_all();
}

bool UpdateCancellation::isCancelled() const {
    std::lock_guard lock(state_->mutex);
    return state_->cancelled;
}

bool UpdateCancellation::waitFor(std::chrono::nanoseconds delay) const {
    std::unique_lock lock(state_->mutex);
    const auto deadline = std::chrono::steady_clock::now() + delay;
    return !state_->woken.wait_until(lock, deadline, [&] { return state_->cancelled; });
}

}  // namespace velmo
