/*
 * Looks up the login item's status first and calls the system only when that status still leaves
 * something to register or remove, so repeating a setting does nothing.
 */
#include "core/LoginItemManager.h"

namespace velmo {

void LoginItemManager::setEnabled(bool enabled) {
    using platform::LoginItemStatus;
    const LoginItemStatus status = loginItems_->status();
    if (enabled) {
        if (status == LoginItemStatus::enabled || status == LoginItemStatus::requiresApproval) return;
        loginItems_->registerApp();
    } else {
        if (status == LoginItemStatus::notRegistered || status == LoginItemStatus::notFound) return;
        loginItems_->unregisterApp();
    }
}

}  // namespace velmo
