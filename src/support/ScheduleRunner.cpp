/*
 * Steps through a list of delays, with one main-loop timer pending at a time. startErased puts
 * everything a schedule needs into a Run, and scheduleStep arms the timer whose callback runs the
 * step and arms the next. The runner holds the Run while timers hold it weakly, so dropping or
 * cancelling it ends the chain.
 */
#include "support/ScheduleRunner.h"

namespace velmo::support {

struct ScheduleRunner::Run {
    std::shared_ptr<platform::MainLoop> mainLoop;
    std::vector<Milliseconds> delays;
    std::function<ScheduleStep(std::size_t)> step;
    std::function<void()> exhausted;
    platform::Cancellable pending;
    bool finished = false;
    bool cancelled = false;
};

// Offsets 500, 300, 800 give delays 500, 0, 300: one that goes backwards runs at once and does not
// shift later ones.
std::vector<Milliseconds> delaysFromOffsets(const std::vector<Milliseconds>& offsets) {
    std::vector<Milliseconds> delays;
    Milliseconds previous{0};
    for (auto offset : offsets) {
        delays.push_back(offset > previous ? offset - previous : Milliseconds{0});
        previous = std::max(previous, offset);
    }
    return delays;
}

ScheduleRunner::ScheduleRunner(std::shared_ptr<platform::MainLoop> mainLoop) : mainLoop_(std::move(mainLoop)) {}

ScheduleRunner::~ScheduleRunner() { cancel(); }

void ScheduleRunner::cancel() {
    if (!current_) return;
    current_->cancelled = true;
    current_->pending.cancel();
    current_.reset();
}

bool ScheduleRunner::isRunning() const { return current_ && !current_->finished && !current_->cancelled; }

void ScheduleRunner::startErased(std::vector<Milliseconds> delays, std::function<ScheduleStep(std::size_t)> step,
                                 std::function<void()> exhausted) {
    cancel();
    auto run = std::make_shared<Run>();
    run->mainLoop = mainLoop_;
    run->delays = std::move(delays);
    run->step = std::move(step);
    run->exhausted = std::move(exhausted);
    // Set before scheduling: with no delays `exhausted` runs inside this call and may itself start
    // another schedule.
    current_ = run;
    scheduleStep(run, 0);
}

void ScheduleRunner::scheduleStep(const std::shared_ptr<Run>& run, std::size_t index) {
    if (index >= run->delays.size()) {
        run->finished = true;
        run->exhausted();
        return;
    }
    std::weak_ptr<Run> weak = run;
    run->pending = run->mainLoop->after(run->delays[index], [weak, index] {
        auto self = weak.lock();
        if (!self || self->cancelled) return;
        // The step may have cancelled or destroyed the runner; `self` keeps the Run alive for this
        // check.
        if (self->step(index) == ScheduleStep::stop || self->cancelled) {
            self->finished = true;
            return;
        }
        scheduleStep(self, index + 1);
    });
}

}  // namespace velmo::support
