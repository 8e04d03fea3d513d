#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "optimizer/CleanUninstallModels.h"

namespace velmo::optimizer {

// Lists the removable applications and removes one with its leftovers.
class CleanUninstalling {
public:
    // A fraction from 0 to 1 and the text of the step under way.
    using Progress = std::function<void(double fraction, const std::string& text)>;
    using Outcome = std::variant<CleanUninstallResult, CleanUninstallError>;
    using Completion = std::function<void(Outcome outcome)>;

    virtual ~CleanUninstalling() = default;

    // The user's removable applications, sorted by name in the user's locale. Blocks (it reads the
    // file system): call it off the main thread. Never fails: what cannot be read is left out.
    virtual std::vector<InstalledApplication> installedApplications() const = 0;
    // The paths a removal would delete now, the application first; empty when it may not be removed.
    // Blocks like the listing.
    virtual std::vector<std::filesystem::path> removalPreview(const InstalledApplication& application) const = 0;
    // Returns at once. Removes the application and those of its leftovers that are among the
    // approved paths (what the user was shown) and still pass their checks, on a worker. Every
    // progress report and then the completion (exactly once) arrive on the main loop in order.
    virtual void uninstall(const InstalledApplication& application, std::vector<std::filesystem::path> approved,
                           Progress progress, Completion completion) = 0;
};

}  // namespace velmo::optimizer
