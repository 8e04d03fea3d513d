/*
 * Registers the Cleaning Mode view model as a feature by handing TweakFeature a fixed identifier,
 * title and category together with the shared view model.
 */
#pragma once

#include "tweaks/cleaning_mode/CleaningModeViewModel.h"
#include "tweaks/common/TweakFeature.h"

namespace velmo {

// Cleaning Mode in the feature registry.
class CleaningModeFeature : public TweakFeature<CleaningModeViewModel> {
public:
    explicit CleaningModeFeature(std::shared_ptr<CleaningModeViewModel> viewModel)
        : TweakFeature("cleaning-mode", "Cleaning Mode", FeatureCategory::essentials, std::move(viewModel)) {}
};

}  // namespace velmo
