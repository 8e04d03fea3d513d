#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace velmo::cleanup {

// The groups in which found items are shown and selected. The declaration order is the order of
// allCleanupCategories and of a plan's category summaries.
enum class CleanupCategory {
    applicationCaches,
    browserCaches,
    creativeCaches,
    developerCaches,
    packageManagerCaches,
    temporaryAndLogs,
    trash,
};

inline constexpr std::array<CleanupCategory, 7> allCleanupCategories = {
    CleanupCategory::applicationCaches,
    CleanupCategory::browserCaches,
    CleanupCategory::creativeCaches,
    CleanupCategory::developerCaches,
    CleanupCategory::packageManagerCaches,
    CleanupCategory::temporaryAndLogs,
    CleanupCategory::trash,
};

// The raw value, which is also how a category is written to the optimizer log ("browserCaches").
std::string_view rawValue(CleanupCategory category);
// The category of a raw value; nothing for an unknown text.
std::optional<CleanupCategory> cleanupCategoryFromRawValue(std::string_view raw);

// Folders whose own path takes no part in classification, so that a user whose account name holds a
// keyword ("edge", "nix", "video") does not get every cache in one category.
struct ClassificationBases {
    std::filesystem::path home;
    std::filesystem::path temporary;
    // The user's Trash as this system places it (the freedesktop Trash): it and everything below it
    // read as the home folder's "/.Trash", so the Trash keeps its category wherever it lies.
    std::filesystem::path trash = {};
    // The user's XDG folders, whose own paths take no part either.
    std::vector<std::filesystem::path> userFolders = {};
};

// The category of a clean-up root from its path and label: the first keyword of the fixed table
// (in its order) found in the lowercased text "<path below its base> <label>" decides; no keyword
// gives applicationCaches. The path is taken below the deepest of the bases that holds it, keeping
// the leading "/" (the Trash root reads "/.trash"); a path below neither base counts whole.
CleanupCategory classify(const std::filesystem::path& url, std::string_view label,
                         const ClassificationBases& bases);

}  // namespace velmo::cleanup
