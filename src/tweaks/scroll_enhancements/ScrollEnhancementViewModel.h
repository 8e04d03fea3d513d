#pragma once

#include "tweaks/common/PermissionedEventTapViewModel.h"

namespace velmo {

// Smooth Scrolling or Reverse Scroll: the shared tweak state machine, unchanged.
class ScrollEnhancementViewModel : public PermissionedEventTapViewModel {
public:
    static std::shared_ptr<ScrollEnhancementViewModel> make(
        std::shared_ptr<PermissionManaging> permissionManager,
        std::shared_ptr<PermissionedEventTapServicing> service, std::shared_ptr<platform::MainLoop> mainLoop);

protected:
    using PermissionedEventTapViewModel::PermissionedEventTapViewModel;
};

}  // namespace velmo
