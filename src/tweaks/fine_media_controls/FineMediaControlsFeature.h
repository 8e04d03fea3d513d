/*
 * Gives the volume and brightness tweak its fixed identifier, title and system category, and hands
 * its view model to the TweakFeature base, which does the rest.
 */
#pragma once

#include "tweaks/common/TweakFeature.h"
#include "tweaks/fine_media_controls/FineMediaControlsViewModel.h"

namespace velmo {

// Fine Volume & Brightness in the feature registry.
class FineMediaControlsFeature : public TweakFeature<FineMediaControlsViewModel> {
public:
    explicit FineMediaControlsFeature(std::shared_ptr<FineMediaControlsViewModel> viewModel)
        : TweakFeature("fine-media-controls", "Fine Volume & Brightness", FeatureCategory::system,
                       std::move(viewModel)) {}
};

}  // namespace velmo
