#include "cleanup/CleanupModels.h"

#include <limits>

namespace velmo::cleanup {

std::int64_t addBytes(std::int64_t a, std::int64_t b) {
    std::int64_t sum;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

std::vector<CleanupCategorySummary> CleanupPlan::categorySummaries() const {
    std::vector<CleanupCategorySummary> out;
    for (CleanupCategory category : allCleanupCategories) {
        CleanupCategorySummary summary{category, 0, 0};
        for (const auto& file : files) {
            if (file.category != category) continue;
            ++summary.itemCount;
            summary.bytes = addBytes(summary.bytes, file.allocatedSize);
        }
        for (const auto& action : externalActions) {
            if (action.category != category) continue;
            ++summary.itemCount;
            summary.bytes = addBytes(summary.bytes, action.estimatedBytes);
        }
        if (summary.itemCount > 0) out.push_back(summary);
    }
    return out;
}

}  // namespace velmo::cleanup
