#pragma once

#include "CatalogHome.h"
#include "cleanup/CleanupCancellationToken.h"
#include "cleanup/CleanupModels.h"
#include "cleanup/CleanupService.h"
#include "testkit/TempDir.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace velmo::cleanup::testing {

// One progress report as the main loop delivered it.
struct Report {
    double fraction = 0;
    std::string text;
    bool operator==(const Report&) const = default;
};
void PrintTo(const Report& report, std::ostream* out);

template <typename T>
struct Outcome {
    std::optional<T> value;
    std::vector<Report> progress;
    int completions = 0;
    bool progressAfterCompletion = false;
};

// Runs a scan to its completion on the home's main loop (real-time limit 60 s).
Outcome<CleanupPlan> runScan(CatalogHome& home, CleanupService& service,
                             std::shared_ptr<CleanupCancellationToken> token = nullptr);
Outcome<CleanupResult> runClean(CatalogHome& home, CleanupService& service, CleanupPlan plan,
                                std::set<CleanupCategory> categories,
                                std::shared_ptr<CleanupCancellationToken> token = nullptr);
// Sixty days from now: every file made by a test is old enough for every root.
CleanupService::Clock later();

std::set<CleanupCategory> allCategories();
using velmo::testkit::setModified;
// The plan's files as the home describes them, sorted.
std::vector<std::string> describeFiles(const CatalogHome& home, const CleanupPlan& plan);

// Every record of the optimizer log. Every service made from the home must be gone already, so
// that the log has written what it was given.
std::vector<nlohmann::json> logRecords(CatalogHome& home);

}  // namespace velmo::cleanup::testing
