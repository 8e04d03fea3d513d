/*
 * Binds one scroll tweak's view model to the identifier and title it has in the registry, both
 * chosen in the constructor from the kind.
 */
#pragma once

#include "tweaks/common/TweakFeature.h"
#include "tweaks/scroll_enhancements/ScrollEnhancementKind.h"
#include "tweaks/scroll_enhancements/ScrollEnhancementViewModel.h"

namespace velmo {

// Smooth Scrolling or Reverse Scroll in the feature registry; the kind names it.
class ScrollEnhancementFeature : public TweakFeature<ScrollEnhancementViewModel> {
public:
    // Any kind but smoothScrolling gets the Reverse Scroll strings, so a further enumerator needs
    // a branch of its own here.
    ScrollEnhancementFeature(ScrollEnhancementKind kind,
                             std::shared_ptr<ScrollEnhancementViewModel> viewModel)
        : TweakFeature(kind == ScrollEnhancementKind::smoothScrolling ? "smooth-scrolling" : "reverse-scroll",
                       kind == ScrollEnhancementKind::smoothScrolling ? "Smooth Scrolling" : "Reverse Scroll",
                       FeatureCategory::system, std::move(viewModel)),
          kind_(kind) {}

    ScrollEnhancementKind kind() const { return kind_; }

private:
    ScrollEnhancementKind kind_;
};

}  // namespace velmo
