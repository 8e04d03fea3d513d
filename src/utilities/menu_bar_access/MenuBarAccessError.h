#pragma once

#include <string>

namespace velmo {

// Why a scan or an open of Menu Bar Access failed. Thrown as the value itself.
enum class MenuBarAccessError {
    permissionRequired,
    itemUnavailable,
    actionUnsupported,
    appUnresponsive,
    scanFailed
};

// The text shown to the user.
std::string description(MenuBarAccessError error);

}  // namespace velmo
