/*
 * Picks the one user line from two numbers: a run without repairs and without issues gives
 * nothing, and every other combination gets its own wording, while checkedCount and unchangedCount
 * play no part.
 */
#include "optimizer/StandardFolderRepairReport.h"

namespace velmo::optimizer {

std::optional<std::string> StandardFolderRepairReport::userSummary() const {
    const auto issueCount = std::to_string(issues.size());
    const auto repaired = std::to_string(repairedCount);
    if (repairedCount == 0) {
        if (issues.empty()) return std::nullopt;
        return "Akses folder: " + issueCount + " folder perlu ditinjau.";
    }
    if (issues.empty()) return "Akses folder: " + repaired + " folder berhasil diperbaiki.";
    return "Akses folder: " + repaired + " diperbaiki; " + issueCount + " perlu ditinjau.";
}

}  // namespace velmo::optimizer
