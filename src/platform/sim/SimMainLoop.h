#pragma once

#include "platform/MainLoop.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace velmo::platform::sim {

// A main loop on a virtual clock. Nothing runs until the test drives it: advance() moves the clock
// and runs everything that falls due, in deadline order and, for equal deadlines, in the order it
// was scheduled. Posting is safe from any thread; the thread that built the loop is the main thread.
class SimMainLoop : public MainLoop {
public:
    // 2026-01-01T00:00:00Z; the continuous clock starts at 1000 s.
    static constexpr std::int64_t kDefaultWallSeconds = 1767225600;

    SimMainLoop();

    void post(Task task) override;
    Cancellable after(Duration delay, Task task) override;
    Cancellable every(Duration interval, Task task) override;
    WallTime now() const override;
    ContinuousTime continuousNow() const override;
    bool isMainThread() const override { return std::this_thread::get_id() == mainThread_; }

    // Runs what is due now, including what that work schedules for now. Returns the tasks run.
    std::size_t runUntilIdle();
    // Moves both clocks forward by the duration, running everything due on the way.
    std::size_t advance(Duration duration);
    // Waits (in real time, for work of other threads) until predicate() holds, running posted
    // tasks as they arrive. Returns whether the predicate held before the real-time limit.
    bool runUntil(const std::function<bool()>& predicate,
                  std::chrono::milliseconds realLimit = std::chrono::seconds(30));
    // The machine sleeps for the duration: both clocks move on, but timers stand still, as the
    // system's timers do while suspended, so nothing runs and every pending task falls due that much
    // later.
    void suspend(Duration duration);
    // Sets the wall clock without moving the continuous clock (a change of the system date).
    void setWallClock(WallTime time);

    std::size_t pendingCount() const;
    // The virtual time until the next due task, if any.
    std::optional<Duration> nextDeadline() const;

private:
    struct Entry {
        Task task;
        Cancellable handle;
        Duration interval{0};  // zero for one-shot work
    };
    using Key = std::pair<Duration, std::uint64_t>;  // (continuous deadline, sequence)

    bool runOneDueBy(Duration limit);
    Cancellable schedule(Duration deadline, Task task, Duration interval);

    std::thread::id mainThread_;
    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::map<Key, Entry> queue_;
    std::uint64_t sequence_ = 0;
    Duration continuous_;
    Duration wallOffset_;  // wall time = wallOffset_ + continuous_
};

}  // namespace velmo::platform::sim
