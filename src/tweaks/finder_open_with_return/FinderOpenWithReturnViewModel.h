#pragma once

#include "tweaks/common/PermissionedEventTapViewModel.h"

namespace velmo {

// Open Files with Return: the shared tweak state machine, unchanged.
class FinderOpenWithReturnViewModel : public PermissionedEventTapViewModel {
public:
    static std::shared_ptr<FinderOpenWithReturnViewModel> make(
        std::shared_ptr<PermissionManaging> permissionManager,
        std::shared_ptr<PermissionedEventTapServicing> service, std::shared_ptr<platform::MainLoop> mainLoop);

protected:
    using PermissionedEventTapViewModel::PermissionedEventTapViewModel;
};

}  // namespace velmo
