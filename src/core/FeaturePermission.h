#pragma once

#include <optional>
#include <string_view>

namespace velmo {

// The two privacy permissions that input features need. Features hold them as a set.
enum class FeaturePermission { accessibility, inputMonitoring };

// The raw value equals the case name.
std::string_view rawValue(FeaturePermission permission);
std::optional<FeaturePermission> featurePermissionFromRawValue(std::string_view raw);

}  // namespace velmo
