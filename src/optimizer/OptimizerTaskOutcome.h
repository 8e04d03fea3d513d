#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/PathChecks.h"

namespace velmo::optimizer {

// How one task of the optimizer ended.
enum class OptimizerTaskOutcome {
    completed,    // it did its job, or found nothing to do
    skipped,      // it stopped short to stay safe; the sequence shows why
    unavailable,  // this system has nothing the task can work on (no such tool or service)
    notRunning,   // the service the task checks does not run, and asking it would start it
};

// A task body's yes/no as an outcome.
constexpr OptimizerTaskOutcome completedIf(bool done) {
    return done ? OptimizerTaskOutcome::completed : OptimizerTaskOutcome::skipped;
}

// How a task ended, and what it has to tell by name: why it passed over what it did not do, and what
// it moved where.
struct OptimizerTaskReport {
    OptimizerTaskOutcome outcome = OptimizerTaskOutcome::completed;
    // Of a skipped task: what was passed over and why. Empty: the task's fixed reason.
    std::string reason;
    // Lines for the result, whatever the outcome.
    std::vector<std::string> details;

    OptimizerTaskReport() = default;
    // A report that names nothing.
    OptimizerTaskReport(OptimizerTaskOutcome outcome) : outcome(outcome) {}  // NOLINT: implicit on purpose
    OptimizerTaskReport(OptimizerTaskOutcome outcome, std::string reason,
                        std::vector<std::string> details = {})
        : outcome(outcome), reason(std::move(reason)), details(std::move(details)) {}
};

// The texts joined by "; ", as one reason names several things.
inline std::string joinedReasons(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& part : parts) {
        if (!out.empty()) out += "; ";
        out += part;
    }
    return out;
}

// A path as the user reads it in a result: below the home folder written from "~".
inline std::string shownPath(const std::filesystem::path& path, const std::filesystem::path& home) {
    const std::string text = support::standardizedPath(path).string();
    const std::string base = support::standardizedPath(home).string();
    if (base.empty() || base == "/" || !text.starts_with(base)) return text;
    if (text.size() == base.size()) return "~";
    return text[base.size()] == '/' ? "~" + text.substr(base.size()) : text;
}

}  // namespace velmo::optimizer
