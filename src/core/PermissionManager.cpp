/*
 * Translates a feature permission into the platform's own enumeration and returns the platform's
 * answer to the check or request unchanged.
 */
#include "core/PermissionManager.h"

namespace velmo {

namespace {

platform::Permission platformPermission(FeaturePermission permission) {
    switch (permission) {
        case FeaturePermission::accessibility:
            return platform::Permission::accessibility;
        case FeaturePermission::inputMonitoring:
            return platform::Permission::inputMonitoring;
    }
    // Reached only by a value that matches neither case above, since both of them return.
    return platform::Permission::accessibility;
}

}  // namespace

bool PermissionManager::isGranted(FeaturePermission permission) {
    return permissions_->isGranted(platformPermission(permission));
}

bool PermissionManager::request(FeaturePermission permission) {
    return permissions_->request(platformPermission(permission));
}

}  // namespace velmo
