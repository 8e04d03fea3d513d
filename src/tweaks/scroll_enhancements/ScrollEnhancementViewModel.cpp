/*
 * Creates a scroll tweak's view model with the default configuration, moving the permission
 * manager, service and main loop into it, and returns what connected makes of it.
 */
#include "tweaks/scroll_enhancements/ScrollEnhancementViewModel.h"

namespace velmo {

std::shared_ptr<ScrollEnhancementViewModel> ScrollEnhancementViewModel::make(
    std::shared_ptr<PermissionManaging> permissionManager,
    std::shared_ptr<PermissionedEventTapServicing> service, std::shared_ptr<platform::MainLoop> mainLoop) {
    return connected(new ScrollEnhancementViewModel(std::move(permissionManager), std::move(service),
                                                    std::move(mainLoop), defaultConfiguration()));
}

}  // namespace velmo
