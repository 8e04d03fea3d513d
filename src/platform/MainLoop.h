#pragma once

#include "platform/Cancellable.h"

#include <chrono>
#include <functional>

namespace velmo::platform {

// The one main thread on which everything interactive runs.
class MainLoop {
public:
    using Task = std::function<void()>;
    using Duration = std::chrono::nanoseconds;
    using WallTime = std::chrono::system_clock::time_point;
    using ContinuousTime = std::chrono::steady_clock::time_point;

    virtual ~MainLoop() = default;

    // Runs the task on the main thread after the current work. Safe from any thread.
    virtual void post(Task task) = 0;
    // Runs the task once after the delay unless cancelled first. Main thread only.
    virtual Cancellable after(Duration delay, Task task) = 0;
    // Runs the task every interval until cancelled. Main thread only.
    virtual Cancellable every(Duration interval, Task task) = 0;

    // Wall clock (dates shown and stored) and the continuous clock (time-outs, watchdogs).
    virtual WallTime now() const = 0;
    virtual ContinuousTime continuousNow() const = 0;
    virtual bool isMainThread() const = 0;
};

}  // namespace velmo::platform
