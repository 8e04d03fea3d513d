#pragma once

#include <string>
#include <vector>

namespace velmo::optimizer {

// One step of Optimize System that was passed over, with the fixed reason shown to the user.
struct OptimizationSkippedTask {
    std::string title;
    std::string reason;

    // Equal steps with equal reasons share it.
    std::string id() const { return title + "|" + reason; }

    bool operator==(const OptimizationSkippedTask&) const = default;
};

// The outcome of one Optimize System run: completedTasks + skippedTasks is always the 16 steps.
struct OptimizationResult {
    int completedTasks = 0;
    int skippedTasks = 0;
    // Extra lines for the user: the folder summary when there is one, then what the tasks name (the
    // files they moved and where they went).
    std::vector<std::string> details;
    // One entry per skipped step, in the order the steps ran.
    std::vector<OptimizationSkippedTask> skippedTaskDetails;

    bool operator==(const OptimizationResult&) const = default;
};

}  // namespace velmo::optimizer
