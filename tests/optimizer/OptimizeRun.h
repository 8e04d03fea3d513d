#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "cleanup/OptimizerLog.h"
#include "optimizer/SystemOptimizerService.h"
#include "platform/sim/SimMainLoop.h"

namespace velmo::optimizer {

inline void PrintTo(const OptimizationSkippedTask& task, std::ostream* out) { *out << task.id(); }
inline void PrintTo(const OptimizationResult& result, std::ostream* out) {
    *out << "{completed " << result.completedTasks << ", skipped " << result.skippedTasks << ", details [";
    for (const auto& line : result.details) *out << line << "; ";
    *out << "], skipped tasks [";
    for (const auto& task : result.skippedTaskDetails) *out << task.id() << "; ";
    *out << "]}";
}

}  // namespace velmo::optimizer

namespace velmo::optimizer::testing {

// What one Optimize System run reported on the main loop, in order.
struct OptimizeRun {
    struct Report {
        double fraction;
        std::string text;
        bool operator==(const Report&) const = default;
    };
    std::vector<Report> reports;
    std::vector<OptimizationResult> completions;
    // Reports that arrived after the completion, or off the main thread.
    int misplaced = 0;
};

// Starts one run and drives the main loop until its completion arrives.
inline std::shared_ptr<OptimizeRun> optimizeOnce(SystemOptimizing& service,
                                                 platform::sim::SimMainLoop& loop) {
    auto run = std::make_shared<OptimizeRun>();
    service.optimize(
        [run, &loop](double fraction, const std::string& text) {
            if (!run->completions.empty() || !loop.isMainThread()) ++run->misplaced;
            run->reports.push_back({fraction, text});
        },
        [run, &loop](OptimizationResult result) {
            if (!loop.isMainThread()) ++run->misplaced;
            run->completions.push_back(std::move(result));
        });
    loop.runUntil([&] { return !run->completions.empty(); }, std::chrono::seconds(120));
    loop.runUntilIdle();
    return run;
}

// The records of the optimizer log file; the log given is let go first, so it writes what it holds.
inline std::vector<nlohmann::json> logRecords(std::shared_ptr<cleanup::OptimizerLog>& log) {
    const auto file = log->file();
    log.reset();
    std::vector<nlohmann::json> records;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) records.push_back(nlohmann::json::parse(line));
    return records;
}

}  // namespace velmo::optimizer::testing
