/*
 * Gives the Return tweak its fixed identifier, title and Finder category and hands its view model
 * to the TweakFeature base; the class adds no behaviour of its own.
 */
#pragma once

#include "tweaks/common/TweakFeature.h"
#include "tweaks/finder_open_with_return/FinderOpenWithReturnViewModel.h"

namespace velmo {

// Open Files with Return in the feature registry.
class FinderOpenWithReturnFeature : public TweakFeature<FinderOpenWithReturnViewModel> {
public:
    explicit FinderOpenWithReturnFeature(std::shared_ptr<FinderOpenWithReturnViewModel> viewModel)
        : TweakFeature("finder-open-with-return", "Open Files with Return", FeatureCategory::finder,
                       std::move(viewModel)) {}
};

}  // namespace velmo
