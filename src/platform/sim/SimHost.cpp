#include "platform/sim/SimHost.h"

namespace velmo::platform::sim {

SimHost::SimHost(std::filesystem::path home)
    : mainLoop(std::make_shared<SimMainLoop>()),
      defaults(std::make_shared<SimDefaultsStore>()),
      locations(std::make_shared<Locations>(Locations::fromMap({{"HOME", home.string()}}))),
      log(std::make_shared<SimLog>()),
      notifications(std::make_shared<NotificationCenter>(mainLoop)),
      distributedNotifications(SimDistributedNotificationCenter::make(mainLoop)),
      appInfo(std::make_shared<SimAppInfo>()) {}

Host SimHost::host() const {
    return Host{mainLoop, defaults, locations, log, notifications, distributedNotifications, appInfo};
}

}  // namespace velmo::platform::sim
