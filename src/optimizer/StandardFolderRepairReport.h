#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velmo::optimizer {

// What one run of the standard folder repair found and did.
struct StandardFolderRepairReport {
    int checkedCount = 0;             // folders that exist
    int repairedCount = 0;            // folders whose missing owner bits were added and verified
    int unchangedCount = 0;           // folders that already had owner read, write and search
    std::vector<std::string> issues;  // one text per folder that needs a look, in folder order

    // The line for the user; nothing when nothing was repaired and nothing needs a look.
    std::optional<std::string> userSummary() const;

    bool operator==(const StandardFolderRepairReport&) const = default;
};

}  // namespace velmo::optimizer
