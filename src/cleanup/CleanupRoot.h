#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>

namespace velmo::cleanup {

// One folder of the clean-up catalog with the rules for the files below it. Made only by the
// catalog's registration (CleanupRootRegistry), consumed by the scan.
struct CleanupRoot {
    std::filesystem::path url;  // standardized; symbolic links not resolved
    // Seconds: a file is deletable only when its content was last modified at least this long ago.
    double minimumAge = 0;
    // While one of these applications (or one whose identifier continues it after a ".") runs, the
    // folder is left alone.
    std::set<std::string> ownerBundleIdentifiers;
    // While a process of one of these exact names runs, the folder is left alone.
    std::set<std::string> ownerProcessNames;
    // Short English description: progress text, skip reasons and, with the path, the category.
    std::string label;
    // When present, only regular files whose lowercased extension is in the set are taken.
    std::optional<std::set<std::string>> allowedExtensions;

    bool operator==(const CleanupRoot&) const = default;
};

}  // namespace velmo::cleanup
