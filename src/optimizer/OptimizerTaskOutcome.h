#pragma once

namespace velmo::optimizer {

// How one task of the optimizer ended.
enum class OptimizerTaskOutcome {
    completed,    // it did its job, or found nothing to do
    skipped,      // it stopped short to stay safe; the sequence shows the task's fixed reason
    unavailable,  // this system has nothing the task can work on (no such tool or service)
    notRunning,   // the service the task checks does not run, and asking it would start it
};

// A task body's yes/no as an outcome.
constexpr OptimizerTaskOutcome completedIf(bool done) {
    return done ? OptimizerTaskOutcome::completed : OptimizerTaskOutcome::skipped;
}

}  // namespace velmo::optimizer
