#include <gtest/gtest.h>

#include "platform/linux/LinuxPermissions.h"

using velmo::platform::Permission;
using velmo::platform::linux_impl::LinuxPermissions;

TEST(LinuxPermissions, NeitherPermissionIsGrantedAndARequestChangesNothing) {
    LinuxPermissions permissions;
    for (auto p : {Permission::accessibility, Permission::inputMonitoring}) {
        EXPECT_FALSE(permissions.isGranted(p));
        EXPECT_FALSE(permissions.request(p));
        EXPECT_FALSE(permissions.isGranted(p));
    }
}
