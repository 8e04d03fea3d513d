#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace velmo {

// The group a feature is shown under. Its identity is its raw value.
enum class FeatureCategory { essentials, finder, system, privacy };

inline constexpr std::array<FeatureCategory, 4> allFeatureCategories = {
    FeatureCategory::essentials, FeatureCategory::finder, FeatureCategory::system, FeatureCategory::privacy};

// "Tweaks", "Finder", "System", "Privacy".
std::string_view rawValue(FeatureCategory category);
// The category of a raw value; nothing for any other text (also for the case names).
std::optional<FeatureCategory> featureCategoryFromRawValue(std::string_view raw);

}  // namespace velmo
