#pragma once

#include "updater/UpdateCancellation.h"

#include <chrono>
#include <exception>
#include <functional>

namespace velmo {

// The wait before a request is sent again. It throws UpdateWaitCancelled when the work is
// cancelled first. Tests put an instant or recording wait in its place.
using UpdateRetryWait = std::function<void(std::chrono::nanoseconds delay, const UpdateCancellation&)>;

class UpdateWaitCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "the wait before the retry was cancelled"; }
};

// The real wait: blocks the calling thread for the delay and wakes at once on cancellation.
void waitBeforeRetry(std::chrono::nanoseconds delay, const UpdateCancellation& cancellation);

}  // namespace velmo
