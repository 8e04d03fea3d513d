#pragma once

#include "platform/Host.h"
#include "platform/sim/SimAppInfo.h"
#include "platform/sim/SimApplication.h"
#include "platform/sim/SimDefaults.h"
#include "platform/sim/SimDistributedNotificationCenter.h"
#include "platform/sim/SimHttpClient.h"
#include "platform/sim/SimLog.h"
#include "platform/sim/SimMainLoop.h"
#include "platform/sim/SimProcessLauncher.h"
#include "platform/sim/SimWorkspace.h"

#include <filesystem>

namespace velmo::platform::sim {

// The simulated host with typed access to every simulated facility. Its places lie below the given
// home folder (a temporary folder of the test).
struct SimHost {
    explicit SimHost(std::filesystem::path home = "/nonexistent-home");

    std::shared_ptr<SimMainLoop> mainLoop;
    std::shared_ptr<SimDefaultsStore> defaults;
    std::shared_ptr<Locations> locations;
    std::shared_ptr<SimLog> log;
    std::shared_ptr<NotificationCenter> notifications;
    std::shared_ptr<SimDistributedNotificationCenter> distributedNotifications;
    std::shared_ptr<SimAppInfo> appInfo;
    std::shared_ptr<SimApplication> application;
    std::shared_ptr<SimHttpClient> http;
    std::shared_ptr<SimProcessLauncher> processes;
    std::shared_ptr<SimWorkspace> workspace;

    Host host() const;
};

}  // namespace velmo::platform::sim
