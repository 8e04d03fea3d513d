#pragma once

#include "platform/Cancellable.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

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

private:
    struct State {
        std::mutex mutex;
        std::condition_variable woken;
        bool cancelled = false;
        platform::Cancellable transfers = platform::Cancellable::make();
    };
    std::shared_ptr<State> state_;
};

}  // namespace velmo
