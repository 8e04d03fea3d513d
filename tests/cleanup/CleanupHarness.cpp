/*
 * Runs a cleanup service's callback-based scan and clean calls to completion by pumping the home's
 * main loop, recording progress and results in an outcome that tests can inspect. Other helpers
 * turn plans and the optimizer log into values that are easy to compare.
 */
#include "CleanupHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace velmo::cleanup::testing {

namespace {

template <typename T, typename Start>
Outcome<T> runToCompletion(CatalogHome& home, Start start) {
    // Shared with both callbacks, so one that fires after a timeout still writes to live memory.
    auto outcome = std::make_shared<Outcome<T>>();
    start(
        [outcome](double fraction, const std::string& text) {
            if (outcome->completions > 0) outcome->progressAfterCompletion = true;
            outcome->progress.push_back({fraction, text});
        },
        [outcome](T value) {
            // Counted rather than flagged, so a repeated completion shows up as 2.
            ++outcome->completions;
            outcome->value = std::move(value);
        });
    // A timeout records a test failure but does not stop here; the caller then gets an outcome
    // with zero completions.
    EXPECT_TRUE(home.mainLoop->runUntil([&] { return outcome->completions > 0; }, std::chrono::seconds(60)));
    // Drains what is still queued, so late progress or a second completion is recorded before the
    // copy is returned.
    home.mainLoop->runUntilIdle();
    return *outcome;
}

}  // namespace

void PrintTo(const Report& report, std::ostream* out) {
    *out << "{" << report.fraction << ", \"" << report.text << "\"}";
}

Outcome<CleanupPlan> runScan(CatalogHome& home, CleanupService& service,
                             std::shared_ptr<CleanupCancellationToken> token) {
    return runToCompletion<CleanupPlan>(home, [&](auto progress, auto completion) {
        service.scan(token, std::move(progress), std::move(completion));
    });
}

Outcome<CleanupResult> runClean(CatalogHome& home, CleanupService& service, CleanupPlan plan,
                                std::set<CleanupCategory> categories,
                                std::shared_ptr<CleanupCancellationToken> token) {
    return runToCompletion<CleanupResult>(home, [&](auto progress, auto completion) {
        // Moving the captured arguments is sound because runToCompletion calls this lambda exactly
        // once, before returning.
        service.clean(std::move(plan), std::move(categories), token, std::move(progress),
                      std::move(completion));
    });
}

std::set<CleanupCategory> allCategories() {
    return {allCleanupCategories.begin(), allCleanupCategories.end()};
}

std::vector<std::string> describeFiles(const CatalogHome& home, const CleanupPlan& plan) {
    std::vector<std::string> files;
    for (const auto file : plan.files) files.push_back(home.describe(file.url()));
    // Sorting makes comparisons independent of plan order; duplicates stay.
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<nlohmann::json> logRecords(CatalogHome& home) {
    const auto file = platform::Locations::fromMap(home.environment).programLogs() / "optimizer.log";
    home.log = std::make_shared<OptimizerLog>(
        platform::Locations::fromMap(home.environment));  // the old one writes and ends
    std::vector<nlohmann::json> records;
    std::ifstream in(file);
    // A file that cannot be opened yields no records, while a malformed or blank line makes parse
    // throw.
    for (std::string line; std::getline(in, line);) records.push_back(nlohmann::json::parse(line));
    return records;
}

CleanupService::Clock later() {
    // 24 * 60 hours is 60 days ahead; now() is read on each call, so the clock keeps moving.
    return [] { return std::chrono::system_clock::now() + std::chrono::hours(24 * 60); };
}

}  // namespace velmo::cleanup::testing
