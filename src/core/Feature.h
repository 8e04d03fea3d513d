#pragma once

#include <set>
#include <string>

#include "core/FeatureCategory.h"
#include "core/FeaturePermission.h"

namespace velmo {

// A user-facing feature: a shared object identified by its stable kebab-case identifier. The
// runtime reaches features through this interface only to clean them up.
class Feature {
public:
    virtual ~Feature() = default;

    virtual std::string id() const = 0;
    // The English title shown to the user.
    virtual std::string title() const = 0;
    virtual FeatureCategory category() const = 0;
    virtual std::set<FeaturePermission> requiredPermissions() const = 0;
    // Stops whatever the feature runs and returns it to its idle state.
    virtual void cleanup() = 0;
};

}  // namespace velmo
