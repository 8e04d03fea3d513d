#include <QCoreApplication>
#include <QEventLoop>
#include <chrono>
#include <cstdio>

#include "HelperCommand.h"
#include "platform/Locations.h"
#include "platform/linux/DBusDistributedNotificationCenter.h"
#include "platform/linux/PlistFileDefaults.h"
#include "platform/linux/QtMainLoop.h"

namespace {

using velmo::platform::kAppGroupSuiteName;
using velmo::platform::Locations;
using velmo::platform::linux_impl::DBusDistributedNotificationCenter;
using velmo::platform::linux_impl::PlistFileDefaultsStore;
using velmo::platform::linux_impl::QtMainLoop;

// menu-listen <name> <end name>
// Listens as the file-manager extension does: at each <name> it re-reads the shared suite of the
// preferences folder that the environment names and prints one line, the menu switches that read
// true ("finder.menu." keys other than markers), sorted and joined by ",". It prints "ready" once its
// subscription is in force and exits 0 at <end name>; 1 when that does not come in time, 2 usage,
// 3 no bus.
int listenForMenuChanges(const std::vector<std::string>& args) {
    if (args.size() != 2) return 2;
    static int argc = 1;
    static char program[] = "velmo_test_helper";
    static char* argv[] = {program, nullptr};
    QCoreApplication application(argc, argv);
    auto center = DBusDistributedNotificationCenter::make(std::make_shared<QtMainLoop>());
    if (!center->isAvailable()) return 3;
    PlistFileDefaultsStore store(Locations::fromProcess());
    auto defaults = store.suite(kAppGroupSuiteName);
    if (!defaults) return 2;

    center->addObserver(args[0], [&] {
        defaults->synchronize();
        std::string line;
        for (const auto& [key, value] : defaults->dictionaryRepresentation()) {
            if (!key.starts_with("finder.menu.") || key.starts_with("finder.menu.defaultOff.")) continue;
            if (!velmo::platform::lenientBool(value)) continue;
            if (!line.empty()) line += ',';
            line += key.substr(std::string_view("finder.menu.").size());
        }
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    });
    bool ended = false, ready = false;
    center->addObserver(args[1], [&] { ended = true; });
    const std::string readyName = "com.quintel.Velmo.test.listener-ready";
    center->addObserver(readyName, [&] { ready = true; });
    center->post(readyName);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool announced = false;
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        if (ready && !announced) {
            std::printf("ready\n");
            std::fflush(stdout);
            announced = true;
        }
    }
    return ended ? 0 : 1;
}

}  // namespace

VELMO_HELPER_COMMAND("menu-listen", listenForMenuChanges);
