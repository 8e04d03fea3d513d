#pragma once

#include <functional>
#include <string>

#include "optimizer/OptimizationResult.h"

namespace velmo::optimizer {

// Runs the Optimize System sequence.
class SystemOptimizing {
public:
    // A fraction from 0 to 1 and the text of the step under way.
    using Progress = std::function<void(double fraction, const std::string& text)>;
    using Completion = std::function<void(OptimizationResult result)>;

    virtual ~SystemOptimizing() = default;

    // Returns at once. The sequence runs on a worker; every progress report and then the completion
    // (exactly once, after the last report) arrive on the main loop in order. It cannot be cancelled.
    virtual void optimize(Progress progress, Completion completion) = 0;
};

}  // namespace velmo::optimizer
