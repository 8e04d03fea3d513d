#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "optimizer/OptimizerTaskOutcome.h"
#include "platform/Locations.h"

namespace velmo::optimizer {

// Two tasks of Optimize System that only look: whether what the session starts for the user on its
// own (the autostart entries and the user's own service units) still points at programs that exist.
// Every entry is judged; a task that finds problems is skipped and names each entry with its
// problem. Both block the calling worker thread and never throw.
class OptimizerStartupAudits {
public:
    // Larger autostart entries and unit files are not read (and fail their audit).
    static constexpr std::size_t kLargestEntry = 1024 * 1024;

    using MountCheck = std::function<bool(const std::filesystem::path& folder)>;

    struct Context {
        std::filesystem::path home;        // what "%h" of a unit means
        std::filesystem::path configHome;  // $XDG_CONFIG_HOME
        // Where a relative TryExec program is looked for ($PATH).
        std::string searchPath;
        // The folders below which removable disks are mounted, as <root>/<user>/<volume>.
        std::vector<std::filesystem::path> removableMediaRoots{"/media", "/run/media"};
        MountCheck isMountPoint = &OptimizerStartupAudits::isMountPoint;
    };

    static Context contextFor(const platform::Locations& locations, std::string searchPath);

    explicit OptimizerStartupAudits(Context context);

    // Entries that are symbolic links are read through the link while it leads to a file within the
    // home folder; one that leaves it fails its audit.
    //
    // The direct "*.desktop" children of the autostart folder: each must be a desktop entry, and its
    // program, when absolute, must exist. Entries that never start (Hidden, switched off, a TryExec
    // program that is missing) are not examined. A missing folder passes; one that cannot be listed
    // does not.
    OptimizerTaskReport auditLoginItems() const;
    // The direct "*.service" children of the user's unit folder: each must be readable and a unit
    // file, and its program, when absolute and free of other specifiers, must exist. Masked units
    // (linked to /dev/null) never start and are not examined. A folder that cannot be listed passes.
    OptimizerTaskReport auditLaunchAgents() const;

    // Whether the folder is a mount point of this process's mount table; a table that cannot be read
    // counts every folder as mounted.
    static bool isMountPoint(const std::filesystem::path& folder);

private:
    // A program on a removable disk that is not attached: it cannot be judged now.
    bool isOnDetachedVolume(const std::filesystem::path& program) const;
    bool isInstalled(const std::string& program) const;

    Context context_;
};

}  // namespace velmo::optimizer
