#include "platform/sim/SimHost.h"

namespace velmo::platform::sim {

SimHost::SimHost(std::filesystem::path home)
    : mainLoop(std::make_shared<SimMainLoop>()),
      defaults(std::make_shared<SimDefaultsStore>()),
      locations(std::make_shared<Locations>(Locations::fromMap({{"HOME", home.string()}}))),
      log(std::make_shared<SimLog>()),
      notifications(std::make_shared<NotificationCenter>(mainLoop)),
      distributedNotifications(SimDistributedNotificationCenter::make(mainLoop)),
      appInfo(std::make_shared<SimAppInfo>()),
      application(std::make_shared<SimApplication>()),
      http(std::make_shared<SimHttpClient>()),
      processes(std::make_shared<SimProcessLauncher>()),
      workspace(std::make_shared<SimWorkspace>()) {}

Host SimHost::host() const {
    Host h;
    h.mainLoop = mainLoop;
    h.defaults = defaults;
    h.locations = locations;
    h.log = log;
    h.notifications = notifications;
    h.distributedNotifications = distributedNotifications;
    h.appInfo = appInfo;
    h.application = application;
    h.http = http;
    h.processes = processes;
    h.workspace = workspace;
    return h;
}

}  // namespace velmo::platform::sim
