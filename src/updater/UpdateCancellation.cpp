/*
 * Keeps the cancelled flag, transfers and child list in a state guarded by its mutex. Cancelling
 * marks the state, wakes its waiters, then goes down to the children, which are held weakly so
 * that a parent does not keep finished work alive.
 */
#include "updater/UpdateCancellation.h"

namespace velmo {

UpdateCancellation::UpdateCancellation() : state_(std::make_shared<State>()) {}

void UpdateCancellation::cancel() const {
    std::vector<std::weak_ptr<State>> children;
    {
        std::lock_guard lock(state_->mutex);
        state_->cancelled = true;
        state_->transfers.cancel();
        // Taking the list out lets the children be cancelled after this mutex is released.
        children.swap(state_->children);
    }
    state_->woken.notify_all();
    for (const auto& weak : children)
        if (auto child = weak.lock()) UpdateCancellation(std::move(child)).cancel();
}

UpdateCancellation UpdateCancellation::child() const {
    UpdateCancellation child;
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->cancelled) {
            std::erase_if(state_->children, [](const auto& weak) { return weak.expired(); });
            state_->children.push_back(child.state_);
            return child;
        }
    }
    // The parent was cancelled already and will not visit this child, so it is cancelled here.
    child.cancel();
    return child;
}

bool UpdateCancellation::isCancelled() const {
    std::lock_guard lock(state_->mutex);
    return state_->cancelled;
}

bool UpdateCancellation::waitFor(std::chrono::nanoseconds delay) const {
    std::unique_lock lock(state_->mutex);
    const auto deadline = std::chrono::steady_clock::now() + delay;
    // The predicate is checked before sleeping and after each wake-up, so an earlier cancel
    // returns false at once.
    return !state_->woken.wait_until(lock, deadline, [&] { return state_->cancelled; });
}

}  // namespace velmo
