/*
 * Maps feature categories and permissions to their raw texts and back, defines the shared
 * FeatureState constants and adds features to the registry. Both reverse lookups compare against
 * rawValue, so a changed text takes effect in both directions.
 */
#include <algorithm>

#include "core/FeatureCategory.h"
#include "core/FeaturePermission.h"
#include "core/FeatureRegistry.h"
#include "core/FeatureState.h"

namespace velmo {

std::string_view rawValue(FeatureCategory category) {
    switch (category) {
        case FeatureCategory::essentials:
            return "Tweaks";
        case FeatureCategory::finder:
            return "Finder";
        case FeatureCategory::system:
            return "System";
        case FeatureCategory::privacy:
            return "Privacy";
    }
    return "";
}

// The match is exact and case-sensitive: "Tweaks" gives essentials, while "tweaks" gives nothing.
std::optional<FeatureCategory> featureCategoryFromRawValue(std::string_view raw) {
    for (auto category : allFeatureCategories)
        if (rawValue(category) == raw) return category;
    return std::nullopt;
}

std::string_view rawValue(FeaturePermission permission) {
    switch (permission) {
        case FeaturePermission::accessibility:
            return "accessibility";
        case FeaturePermission::inputMonitoring:
            return "inputMonitoring";
    }
    return "";
}

std::optional<FeaturePermission> featurePermissionFromRawValue(std::string_view raw) {
    // The cases are listed by hand here, so a new permission must be added to this list too, or
    // its text will not be recognized.
    for (auto permission : {FeaturePermission::accessibility, FeaturePermission::inputMonitoring})
        if (rawValue(permission) == raw) return permission;
    return std::nullopt;
}

// Built at program start, so static initializers in other source files must not rely on them.
const FeatureState FeatureState::inactive{Kind::inactive};
const FeatureState FeatureState::requestingPermission{Kind::requestingPermission};
const FeatureState FeatureState::awaitingConfirmation{Kind::awaitingConfirmation};
const FeatureState FeatureState::activating{Kind::activating};
const FeatureState FeatureState::active{Kind::active};
const FeatureState FeatureState::deactivating{Kind::deactivating};

// A null pointer is ignored. Registering "a", "b" and "a" again leaves two features, in that
// order.
void FeatureRegistry::registerFeature(std::shared_ptr<Feature> feature) {
    if (!feature) return;
    const std::string id = feature->id();
    // The first registration of an identifier wins; a later object with it is dropped.
    if (std::any_of(features_.begin(), features_.end(), [&](const auto& f) { return f->id() == id; })) return;
    features_.push_back(std::move(feature));
}

}  // namespace velmo
