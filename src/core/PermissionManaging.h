#pragma once

#include "core/FeaturePermission.h"

namespace velmo {

// Checks and requests the permissions that features need.
class PermissionManaging {
public:
    virtual ~PermissionManaging() = default;
    // Whether the permission is currently granted to the application.
    virtual bool isGranted(FeaturePermission permission) = 0;
    // Asks the system for the permission, with its own prompt where it offers one, and returns whether
    // it is granted at that moment; a prompt still open counts as not granted. Waiting for a later
    // grant is the caller's business.
    virtual bool request(FeaturePermission permission) = 0;
};

}  // namespace velmo
