#pragma once

#include "tweaks/cleaning_mode/CleaningModeViewModel.h"
#include "tweaks/common/TweakFeature.h"

namespace velmo {

// Cat Mode in the feature registry: Cleaning Mode's blocking without the black cover.
class CatModeFeature : public TweakFeature<CleaningModeViewModel> {
public:
    explicit CatModeFeature(std::shared_ptr<CleaningModeViewModel> viewModel)
        : TweakFeature("cat-mode", "Cat Mode", FeatureCategory::system, std::move(viewModel)) {}
};

}  // namespace velmo
