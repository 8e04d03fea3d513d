#pragma once

#include "platform/Cancellable.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace velmo {

// Cancels one piece of update work from any thread: its transfers stop and a wait in it ends at once.
// Copies share one state.
class UpdateCancellation {
public:
    UpdateCancellation();

    void cancel() const;
    bool isCancelled() const;
    // The handle that the work's HTTP requests carry.
    const platform::Cancellable& transfers() const { return state_->transfers; }
    // Waits for the delay; false when cancelled before or during the wait.
    bool waitFor(std::chrono::nanoseconds delay) const;
    // A cancellation for part of this work: cancelled together with this one, or on its own
    // without touching this one.
    UpdateCancellation child() const;

private:
    struct State {
        std::mutex mutex;
        std::condition_variable woken;
        bool cancelled = false;
        platform::Cancellable transfers = platform::Cancellable::make();
        std::vector<std::weak_ptr<State>> children;
    };
    explicit UpdateCancellation(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

}  // namespace velmo
