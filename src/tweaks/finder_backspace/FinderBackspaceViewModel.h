#pragma once

#include "tweaks/common/PermissionedEventTapViewModel.h"
#include "tweaks/finder_backspace/FinderBackspaceServicing.h"

namespace velmo {

// Delete Key to Trash: the tweak state machine with its own texts.
class FinderBackspaceViewModel : public PermissionedEventTapViewModel {
public:
    static Configuration configuration();
    static std::shared_ptr<FinderBackspaceViewModel> make(
        std::shared_ptr<PermissionManaging> permissionManager,
        std::shared_ptr<FinderBackspaceServicing> service, std::shared_ptr<platform::MainLoop> mainLoop);

protected:
    using PermissionedEventTapViewModel::PermissionedEventTapViewModel;
};

}  // namespace velmo
