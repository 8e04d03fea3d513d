// On this OS no tweak can take part in the stream of input events.
#include <gtest/gtest.h>

#include "core/SystemFinderContextProvider.h"
#include "platform/linux/LinuxEventTaps.h"
#include "platform/linux/LinuxPermissions.h"
#include "platform/sim/SimHost.h"
#include "tweaks/finder_cut_paste/FinderCutPasteService.h"

using namespace velmo;

namespace {

EventTapServiceError::Case activationFailure(const platform::Host& host) {
    auto service = FinderCutPasteService::make(
        host, std::make_shared<SystemFinderContextProvider>(host.workspace, host.accessibility),
        host.pasteboard, nullptr);
    try {
        service->activate();
    } catch (const EventTapServiceError& error) {
        EXPECT_FALSE(service->isActive());
        return error.errorCase();
    }
    ADD_FAILURE() << "the tweak started";
    return {};
}

}  // namespace

TEST(LinuxEventTaps, ATweakIsRefusedItsTapAsWhenTheSystemRefusesOne) {
    platform::sim::SimHost sim;
    auto host = sim.host();
    host.eventTaps = std::make_shared<platform::linux_impl::LinuxEventTaps>();

    // The program's own permissions here: never granted, so the first check already says why.
    host.permissions = std::make_shared<platform::linux_impl::LinuxPermissions>();
    EXPECT_EQ(activationFailure(host), EventTapServiceError::Case::accessibilityUnavailable);

    // Even with both permissions no tap is had.
    host.permissions = sim.permissions;
    sim.permissions->setGranted(platform::Permission::accessibility, true);
    sim.permissions->setGranted(platform::Permission::inputMonitoring, true);
    EXPECT_EQ(activationFailure(host), EventTapServiceError::Case::eventTapUnavailable);
}
