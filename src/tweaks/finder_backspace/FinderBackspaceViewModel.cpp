/*
 * Supplies the tweak's own waiting and failure texts to the shared state machine, whose behaviour
 * it leaves unchanged.
 */
#include "tweaks/finder_backspace/FinderBackspaceViewModel.h"

namespace velmo {

PermissionedEventTapViewModel::Configuration FinderBackspaceViewModel::configuration() {
    return {
        "Nunggu izin ",
        "Delete Key to Trash berhenti karena desktop terus menolak pemantauan input. Cek izin Velmo, lalu "
        "nyalain lagi."};
}

std::shared_ptr<FinderBackspaceViewModel> FinderBackspaceViewModel::make(
    std::shared_ptr<PermissionManaging> permissionManager, std::shared_ptr<FinderBackspaceServicing> service,
    std::shared_ptr<platform::MainLoop> mainLoop) {
    // Goes through connected so that the service's emergency callback is hooked up before the
    // caller gets the object.
    return connected(new FinderBackspaceViewModel(std::move(permissionManager), std::move(service),
                                                  std::move(mainLoop), configuration()));
}

}  // namespace velmo
