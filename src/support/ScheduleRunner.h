#pragma once

#include "platform/MainLoop.h"

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace velmo::support {

using Milliseconds = std::chrono::milliseconds;

enum class ScheduleStep { next, stop };

// Turns offsets from a start ("at 500, 1500, 3500 ms") into the delays between steps.
std::vector<Milliseconds> delaysFromOffsets(const std::vector<Milliseconds>& offsets);

// Runs one literal schedule at a time on the main loop: step 0 after delays[0], step 1 after a
// further delays[1], and so on while each step asks for the next. When every step asked for the
// next, `exhausted` runs. The owner is held weakly: once it is gone nothing more runs. Starting
// a schedule cancels the running one first; destroying the runner cancels it too.
class ScheduleRunner {
public:
    explicit ScheduleRunner(std::shared_ptr<platform::MainLoop> mainLoop);
    ~ScheduleRunner();
    ScheduleRunner(const ScheduleRunner&) = delete;
    ScheduleRunner& operator=(const ScheduleRunner&) = delete;

    template <class Owner>
    void start(std::vector<Milliseconds> delays, std::weak_ptr<Owner> owner,
               std::function<ScheduleStep(Owner&, std::size_t)> step,
               std::function<void(Owner&)> exhausted = nullptr) {
        startErased(
            std::move(delays),
            [owner, step = std::move(step)](std::size_t index) {
                auto strong = owner.lock();
                return strong ? step(*strong, index) : ScheduleStep::stop;
            },
            [owner, exhausted = std::move(exhausted)] {
                if (!exhausted) return;
                if (auto strong = owner.lock()) exhausted(*strong);
            });
    }

    void cancel();
    bool isRunning() const;

private:
    struct Run;
    void startErased(std::vector<Milliseconds> delays, std::function<ScheduleStep(std::size_t)> step,
                     std::function<void()> exhausted);
    static void scheduleStep(const std::shared_ptr<Run>& run, std::size_t index);

    std::shared_ptr<platform::MainLoop> mainLoop_;
    std::shared_ptr<Run> current_;
};

}  // namespace velmo::support
