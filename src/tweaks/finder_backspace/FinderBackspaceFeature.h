#pragma once

#include "tweaks/common/TweakFeature.h"
#include "tweaks/finder_backspace/FinderBackspaceViewModel.h"

namespace velmo {

// Delete Key to Trash in the feature registry.
class FinderBackspaceFeature : public TweakFeature<FinderBackspaceViewModel> {
public:
    explicit FinderBackspaceFeature(std::shared_ptr<FinderBackspaceViewModel> viewModel)
        : TweakFeature("finder-backspace", "Delete Key to Trash", FeatureCategory::essentials,
                       std::move(viewModel)) {}
};

}  // namespace velmo
