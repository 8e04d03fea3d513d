/*
 * Runs scheduled tasks on a clock that moves only when told to. post(), after() and every() all
 * reach schedule(), which files the task under its deadline and a sequence number; runOneDueBy()
 * takes the earliest one, and runUntilIdle() and advance() repeat it up to their limit. Tasks run
 * with the mutex released, so they can schedule more work.
 */
#include "platform/sim/SimMainLoop.h"

namespace velmo::platform::sim {

using namespace std::chrono;

// The offset makes up the difference: 1767224600 s plus the clock's 1000 s gives the default wall
// time.
SimMainLoop::SimMainLoop()
    : mainThread_(std::this_thread::get_id()),
      continuous_(seconds(1000)),
      wallOffset_(seconds(kDefaultWallSeconds) - seconds(1000)) {}

Cancellable SimMainLoop::schedule(Duration deadline, Task task, Duration interval) {
    auto handle = Cancellable::make();
    {
        std::lock_guard lock(mutex_);
        queue_.emplace(Key{deadline, sequence_++}, Entry{std::move(task), handle, interval});
    }
    posted_.notify_all();
    return handle;
}

void SimMainLoop::post(Task task) {
    Duration now;
    {
        std::lock_guard lock(mutex_);
        now = continuous_;
    }
    schedule(now, std::move(task), Duration{0});
}

Cancellable SimMainLoop::after(Duration delay, Task task) {
    std::unique_lock lock(mutex_);
    const Duration deadline = continuous_ + std::max(delay, Duration{0});
    // schedule() locks the same non-recursive mutex, so it must be free by then.
    lock.unlock();
    return schedule(deadline, std::move(task), Duration{0});
}

Cancellable SimMainLoop::every(Duration interval, Task task) {
    // An interval of zero would mark the entry as one-shot, hence at least 1 ms.
    const Duration step = std::max(interval, Duration{milliseconds(1)});
    std::unique_lock lock(mutex_);
    const Duration deadline = continuous_ + step;
    lock.unlock();
    return schedule(deadline, std::move(task), step);
}

MainLoop::WallTime SimMainLoop::now() const {
    std::lock_guard lock(mutex_);
    return WallTime(duration_cast<system_clock::duration>(wallOffset_ + continuous_));
}

MainLoop::ContinuousTime SimMainLoop::continuousNow() const {
    std::lock_guard lock(mutex_);
    return ContinuousTime(duration_cast<steady_clock::duration>(continuous_));
}

void SimMainLoop::setWallClock(WallTime time) {
    std::lock_guard lock(mutex_);
    // Only the offset changes; deadlines are on the continuous clock, so timers are unaffected.
    wallOffset_ = duration_cast<Duration>(time.time_since_epoch()) - continuous_;
}

bool SimMainLoop::runOneDueBy(Duration limit) {
    Entry entry;
    Key key;
    {
        std::lock_guard lock(mutex_);
        // Drop cancelled work first so that it never moves the clock.
        auto it = queue_.begin();
        while (it != queue_.end() && it->second.handle.isCancelled()) it = queue_.erase(it);
        if (it == queue_.end() || it->first.first > limit) return false;
        key = it->first;
        entry = std::move(it->second);
        queue_.erase(it);
        // Overdue work runs at the present time; the clock is never set back to its deadline.
        if (key.first > continuous_) continuous_ = key.first;
        // The next run counts from the deadline, not the clock, so repeats don't drift. It is
        // queued before the task runs and is already pending when the task looks.
        if (entry.interval > Duration{0})
            queue_.emplace(Key{key.first + entry.interval, sequence_++},
                           Entry{entry.task, entry.handle, entry.interval});
    }
    entry.task();
    return true;
}

std::size_t SimMainLoop::runUntilIdle() {
    std::size_t count = 0;
    Duration now;
    {
        std::lock_guard lock(mutex_);
        now = continuous_;
    }
    while (runOneDueBy(now)) ++count;
    return count;
}

std::size_t SimMainLoop::advance(Duration duration) {
    Duration target;
    {
        std::lock_guard lock(mutex_);
        target = continuous_ + std::max(duration, Duration{0});
    }
    std::size_t count = 0;
    while (runOneDueBy(target)) ++count;
    {
        std::lock_guard lock(mutex_);
        // Covers the stretch after the last task. Advancing 5 s from 1000 with a task at 1003 runs
        // it at 1003, then ends at 1005.
        if (continuous_ < target) continuous_ = target;
    }
    return count;
}

void SimMainLoop::suspend(Duration duration) {
    std::lock_guard lock(mutex_);
    const Duration step = std::max(duration, Duration{0});
    std::map<Key, Entry> moved;
    // Equal shifts keep the order. A task due at 1003 moves to 1013 when the clock goes from 1000
    // to 1010, still 3 s away.
    for (auto& [key, entry] : queue_) moved.emplace(Key{key.first + step, key.second}, std::move(entry));
    queue_ = std::move(moved);
    continuous_ += step;
}

bool SimMainLoop::runUntil(const std::function<bool()>& predicate, milliseconds realLimit) {
    const auto deadline = steady_clock::now() + realLimit;
    while (true) {
        runUntilIdle();
        if (predicate()) return true;
        std::unique_lock lock(mutex_);
        const Duration now = continuous_;
        // The condition is checked under the mutex before waiting, so work posted since
        // runUntilIdle() isn't missed. Later timers don't end the wait, as the virtual clock
        // stands still here.
        const bool due = posted_.wait_until(lock, deadline, [&] {
            return !queue_.empty() && queue_.begin()->first.first <= now;
        });
        if (!due) return predicate();
    }
}

std::size_t SimMainLoop::pendingCount() const {
    std::lock_guard lock(mutex_);
    std::size_t count = 0;
    for (const auto& [key, entry] : queue_)
        if (!entry.handle.isCancelled()) ++count;
    return count;
}

std::optional<MainLoop::Duration> SimMainLoop::nextDeadline() const {
    std::lock_guard lock(mutex_);
    // Keys are sorted, so the first live entry is the earliest; an overdue one gives zero.
    for (const auto& [key, entry] : queue_)
        if (!entry.handle.isCancelled()) return std::max(key.first - continuous_, Duration{0});
    return std::nullopt;
}

}  // namespace velmo::platform::sim
