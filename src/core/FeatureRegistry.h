#pragma once

#include <memory>
#include <vector>

#include "core/Feature.h"

namespace velmo {

// The registered features in registration order. Main thread only.
class FeatureRegistry {
public:
    // Adds the feature unless one with the same identifier is registered already.
    void registerFeature(std::shared_ptr<Feature> feature);
    const std::vector<std::shared_ptr<Feature>>& features() const { return features_; }

private:
    std::vector<std::shared_ptr<Feature>> features_;
};

}  // namespace velmo
