// A user's running Thunar under a window manager, reached through the program's real Linux
// facilities: closing Finder's windows closes Thunar's, and the hidden-files toggle changes the setting
// Thunar reads, as xfconf-query shows it, and says that Thunar's new windows show it.
// clang-format off
#include "platform/linux/FileManagerHiddenFiles.h"
#include "platform/linux/LinuxAccessibility.h"
#include "platform/linux/LinuxWorkspace.h"
#include "platform/linux/X11WindowBackend.h"
#include "platform/linux/X11WindowElements.h"
#include "testkit/ScopedEnvironment.h"
#include "testkit/TempDir.h"
#include "testkit/ThunarSession.h"
#include "testkit/XvfbServer.h"
#include "utilities/UtilityError.h"
#include "utilities/finder_actions/FinderActionsService.h"
#include "utilities/windows/WindowService.h"

#include <QDBusConnection>
#include <gtest/gtest.h>
// clang-format on

using namespace velmo;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

class RunningThunar : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new testkit::XvfbServer(testkit::XvfbServer::Options{{"800x600x24"}, true});
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        if (!server_->problem().empty()) GTEST_SKIP() << server_->problem();
        for (const char* folder : {"Documents", "Music", "Pictures"}) {
            fs::create_directories(files / folder);
            folders.push_back(files / folder);
        }
    }
    std::string display() const { return server_->display(); }

    static testkit::XvfbServer* server_;
    testkit::TempDir files;
    std::vector<fs::path> folders;
};

testkit::XvfbServer* RunningThunar::server_ = nullptr;

struct NoTerminal : TerminalOpening {
    void open(const fs::path&) override {}
};

std::string errorText(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const UtilityError& error) {
        return error.what();
    }
    return "no error";
}

TEST_F(RunningThunar, ClosingFinderWindowsClosesEveryThunarWindow) {
    testkit::ThunarSession thunar(display(), folders);
    if (!thunar.problem().empty()) GTEST_SKIP() << thunar.problem();
    ASSERT_EQ(thunar.windows().size(), 3u);

    const platform::linux_impl::SessionEnvironment session{display(), std::nullopt, "x11"};
    auto backend = std::make_shared<platform::linux_impl::X11WindowBackend>(display(), session);
    auto workspace = std::make_shared<platform::linux_impl::LinuxWorkspace>("/proc", backend);
    auto accessibility = std::make_shared<platform::linux_impl::LinuxAccessibility>(
        std::vector<std::shared_ptr<const platform::linux_impl::ApplicationAttributeSource>>{
            std::make_shared<platform::linux_impl::X11WindowElements>(backend)});
    WindowService service(workspace, accessibility, nullptr);

    EXPECT_EQ(errorText([&] { service.closeAllFinderWindows(); }), "no error");
    // Thunar, not started as a daemon, ends with its last window.
    EXPECT_EQ(thunar.waitForExit(20s), 0);
    EXPECT_TRUE(thunar.windows().empty());
    EXPECT_EQ(errorText([&] { service.closeAllFinderWindows(); }), "File manager lagi nggak jalan.");
}

TEST_F(RunningThunar, ShowingHiddenFilesChangesThunarsSettingBothWays) {
    testkit::ThunarSession thunar(display(), {folders.front()});
    if (!thunar.problem().empty()) GTEST_SKIP() << thunar.problem();
    // The program's own places and every settings backend in the temporary home, never the user's.
    std::vector<std::unique_ptr<testkit::ScopedEnvironment>> environment;
    for (const auto& [name, value] : thunar.environment())
        environment.push_back(std::make_unique<testkit::ScopedEnvironment>(name.c_str(), value));
    const auto bus =
        QDBusConnection::connectToBus(QString::fromStdString(thunar.busAddress()), "thunar-session");
    ASSERT_TRUE(bus.isConnected());
    platform::Host host;
    host.fileManagerSettings =
        platform::linux_impl::makeFileManagerSettings(platform::Locations::fromProcess(), bus);
    FinderActionsService service(host, std::make_shared<NoTerminal>());

    // The running Thunar shows the change in the windows it opens afterwards; its open window keeps
    // its view, and the line says so.
    const std::string line =
        "Tampilan hidden files udah diubah buat jendela file manager yang baru dibuka; jendela yang udah "
        "kebuka tetep kayak tadi.";
    ASSERT_EQ(thunar.setting("/last-show-hidden"), std::nullopt);  // Thunar's default: hidden
    EXPECT_EQ(service.perform(FinderAction::toggleHiddenFiles, {}), line);
    EXPECT_EQ(thunar.setting("/last-show-hidden"), "true");
    EXPECT_EQ(service.perform(FinderAction::toggleHiddenFiles, {}), line);
    EXPECT_EQ(thunar.setting("/last-show-hidden"), "false");
    QDBusConnection::disconnectFromBus("thunar-session");
}

}  // namespace
