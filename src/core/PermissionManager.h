#pragma once

#include <memory>

#include "core/PermissionManaging.h"
#include "platform/Permissions.h"

namespace velmo {

// The permission manager over the platform's permission facility. It keeps no record of earlier
// prompts, so several instances are interchangeable.
class PermissionManager : public PermissionManaging {
public:
    explicit PermissionManager(std::shared_ptr<platform::Permissions> permissions)
        : permissions_(std::move(permissions)) {}

    bool isGranted(FeaturePermission permission) override;
    bool request(FeaturePermission permission) override;

private:
    std::shared_ptr<platform::Permissions> permissions_;
};

}  // namespace velmo
