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
      permissions(std::make_shared<SimPermissions>(mainLoop)),
      hotKeys(std::make_shared<SimHotKeys>(mainLoop)),
      eventTaps(std::make_shared<SimEventTaps>()),
      pasteboard(std::make_shared<SimPasteboard>()),
      workspace(std::make_shared<SimWorkspace>()),
      accessibility(std::make_shared<SimAccessibility>()) {}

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
    h.permissions = permissions;
    h.hotKeys = hotKeys;
    h.eventTaps = eventTaps;
    h.pasteboard = pasteboard;
    h.workspace = workspace;
    h.accessibility = accessibility;
    return h;
}

}  // namespace velmo::platform::sim
