#pragma once

#include <memory>
#include <utility>

#include "platform/linux/QtApplication.h"
#include "platform/linux/QtMainLoop.h"
#include "platform/sim/SimHost.h"

namespace velmo::test {

// The simulated host with the real Qt main loop and application object in place of the simulated
// ones, so that a scene runs its launch sequence and event loop for real.
inline platform::Host qtSceneHost(const platform::sim::SimHost& sim,
                                  std::shared_ptr<platform::linux_impl::QtApplication> application) {
    platform::Host host = sim.host();
    host.mainLoop = std::make_shared<platform::linux_impl::QtMainLoop>();
    host.application = std::move(application);
    return host;
}

}  // namespace velmo::test
