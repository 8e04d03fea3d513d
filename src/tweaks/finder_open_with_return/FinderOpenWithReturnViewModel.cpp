/*
 * Builds the view model with the default configuration of the shared state machine and passes it
 * through connected, so callers get an object that is already wired up.
 */
#include "tweaks/finder_open_with_return/FinderOpenWithReturnViewModel.h"

namespace velmo {

std::shared_ptr<FinderOpenWithReturnViewModel> FinderOpenWithReturnViewModel::make(
    std::shared_ptr<PermissionManaging> permissionManager,
    std::shared_ptr<PermissionedEventTapServicing> service, std::shared_ptr<platform::MainLoop> mainLoop) {
    return connected(new FinderOpenWithReturnViewModel(std::move(permissionManager), std::move(service),
                                                       std::move(mainLoop), defaultConfiguration()));
}

}  // namespace velmo
