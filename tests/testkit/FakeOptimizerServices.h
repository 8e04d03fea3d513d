#pragma once

// Stand-ins for the clean-up engine and the Optimize System sequence that keep every call and deliver
// progress and completions on the simulated main loop when the test says so. Header-only: the test kit
// itself does not link the clean-up and optimizer layers.
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cleanup/CleanupServicing.h"
#include "optimizer/SystemOptimizing.h"
#include "platform/sim/SimMainLoop.h"

namespace velmo::testkit {

class FakeCleanupService : public cleanup::CleanupServicing {
public:
    struct Scan {
        std::shared_ptr<cleanup::CleanupCancellationToken> token;
        Progress progress;
        ScanCompletion completion;
    };
    struct Clean {
        cleanup::CleanupPlan plan;
        std::set<cleanup::CleanupCategory> categories;
        std::shared_ptr<cleanup::CleanupCancellationToken> token;
        Progress progress;
        CleanCompletion completion;
    };

    explicit FakeCleanupService(std::shared_ptr<platform::sim::SimMainLoop> loop) : loop_(std::move(loop)) {}

    void scan(std::shared_ptr<cleanup::CleanupCancellationToken> token, Progress progress,
              ScanCompletion completion) override {
        scans.push_back({std::move(token), std::move(progress), std::move(completion)});
    }
    void clean(cleanup::CleanupPlan plan, std::set<cleanup::CleanupCategory> categories,
               std::shared_ptr<cleanup::CleanupCancellationToken> token, Progress progress,
               CleanCompletion completion) override {
        cleans.push_back(
            {std::move(plan), std::move(categories), std::move(token), std::move(progress), std::move(completion)});
    }

    // A report of the last scan or clean run, on the main loop.
    void reportScan(double fraction, std::string text) { report(scans.back().progress, fraction, std::move(text)); }
    void reportClean(double fraction, std::string text) { report(cleans.back().progress, fraction, std::move(text)); }
    // The completion of the last scan or clean run, on the main loop; the run's handlers are let go.
    void finishScan(cleanup::CleanupPlan plan) {
        auto& scan = scans.back();
        loop_->post([completion = std::move(scan.completion), plan = std::move(plan)] { completion(plan); });
        scan.progress = nullptr;
        loop_->runUntilIdle();
    }
    void finishClean(cleanup::CleanupResult result) {
        auto& clean = cleans.back();
        loop_->post([completion = std::move(clean.completion), result] { completion(result); });
        clean.progress = nullptr;
        loop_->runUntilIdle();
    }

    // Lets go of every run's handlers, as the service does once its runs ended: a progress handler
    // holds its view model.
    void forgetRuns() {
        scans.clear();
        cleans.clear();
    }

    std::vector<Scan> scans;
    std::vector<Clean> cleans;

private:
    void report(const Progress& progress, double fraction, std::string text) {
        loop_->post([progress, fraction, text = std::move(text)] { progress(fraction, text); });
        loop_->runUntilIdle();
    }

    std::shared_ptr<platform::sim::SimMainLoop> loop_;
};

class FakeSystemOptimizer : public optimizer::SystemOptimizing {
public:
    struct Run {
        Progress progress;
        Completion completion;
    };

    explicit FakeSystemOptimizer(std::shared_ptr<platform::sim::SimMainLoop> loop) : loop_(std::move(loop)) {}

    void optimize(Progress progress, Completion completion) override {
        runs.push_back({std::move(progress), std::move(completion)});
    }
    void report(double fraction, std::string text) {
        loop_->post([progress = runs.back().progress, fraction, text = std::move(text)] { progress(fraction, text); });
        loop_->runUntilIdle();
    }
    void finish(optimizer::OptimizationResult result) {
        auto& run = runs.back();
        loop_->post([completion = std::move(run.completion), result = std::move(result)] { completion(result); });
        run.progress = nullptr;
        loop_->runUntilIdle();
    }

    void forgetRuns() { runs.clear(); }

    std::vector<Run> runs;

private:
    std::shared_ptr<platform::sim::SimMainLoop> loop_;
};

// A plan with one file of the given size in each category named.
// A plan of one file per category with the given size, which left out the given places.
inline cleanup::CleanupPlan planWith(
    const std::vector<std::pair<cleanup::CleanupCategory, std::int64_t>>& sizes,
    std::vector<cleanup::CleanupSkip> skips = {}) {
    cleanup::CleanupPlan plan;
    for (const auto& [category, bytes] : sizes) {
        cleanup::CleanupFile file;
        file.url = "/home/user/.cache/" + std::string(cleanup::rawValue(category));
        file.allocatedSize = bytes;
        file.category = category;
        plan.files.push_back(file);
        plan.reclaimableBytes += bytes;
    }
    plan.skippedCount = static_cast<int>(skips.size());
    plan.skips = std::move(skips);
    return plan;
}

}  // namespace velmo::testkit
