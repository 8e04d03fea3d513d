/*
 * Binds the cut and paste view model to its registry id, title and category; cleanup and the
 * permission set come from the base template.
 */
#pragma once

#include "tweaks/common/TweakFeature.h"
#include "tweaks/finder_cut_paste/FinderCutPasteViewModel.h"

namespace velmo {

// Finder Cut & Paste in the feature registry.
class FinderCutPasteFeature : public TweakFeature<FinderCutPasteViewModel> {
public:
    explicit FinderCutPasteFeature(std::shared_ptr<FinderCutPasteViewModel> viewModel)
        : TweakFeature("finder-cut-paste", "File Manager Cut & Paste", FeatureCategory::essentials,
                       std::move(viewModel)) {}
};

}  // namespace velmo
