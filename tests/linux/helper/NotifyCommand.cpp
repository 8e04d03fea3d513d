#include "HelperCommand.h"
#include "platform/linux/DBusDistributedNotificationCenter.h"
#include "platform/linux/QtMainLoop.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <chrono>
#include <cstdio>

namespace {

// Posts each named distributed notification in order, as the other deliverable would, and exits once
// its own last post has come back through the bus, so that every post has left this process.
// Exit status: 0 posted, 1 the post did not come back in time, 2 usage, 3 no bus.
int postNotifications(const std::vector<std::string>& names) {
    using velmo::platform::linux_impl::DBusDistributedNotificationCenter;
    using velmo::platform::linux_impl::QtMainLoop;
    if (names.empty()) {
        std::fprintf(stderr, "usage: velmo_test_helper notify <name>...\n");
        return 2;
    }
    static int argc = 1;
    static char program[] = "velmo_test_helper";
    static char* argv[] = {program, nullptr};
    QCoreApplication application(argc, argv);
    auto center = DBusDistributedNotificationCenter::make(std::make_shared<QtMainLoop>());
    if (!center->isAvailable()) {
        std::fprintf(stderr, "no session bus\n");
        return 3;
    }
    bool returned = false;
    center->addObserver(names.back(), [&] { returned = true; });
    for (const auto& name : names) center->post(name);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!returned && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    return returned ? 0 : 1;
}

}  // namespace

VELMO_HELPER_COMMAND("notify", postNotifications);
