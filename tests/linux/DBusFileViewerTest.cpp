// Revealing items through a stand-in file manager (org.freedesktop.FileManager1) on a private bus.
#include <gtest/gtest.h>

#include <chrono>

#include "QtTestApp.h"
#include "platform/linux/DBusFileViewer.h"
#include "testkit/FakeDesktopService.h"
#include "testkit/PrivateBus.h"
#include "testkit/ScopedEnvironment.h"
#include "testkit/TempDir.h"

using namespace std::chrono_literals;
using velmo::linux_tests::app;
using velmo::linux_tests::spinUntil;
using velmo::platform::linux_impl::DBusFileViewer;
using velmo::testkit::FakeDesktopService;
using velmo::testkit::PrivateBus;
using velmo::testkit::ScopedEnvironment;
namespace fs = std::filesystem;

namespace {

struct DBusFileViewerTest : ::testing::Test {
    void SetUp() override {
        app();
        velmo::testkit::writeFile(dir / "a b.txt", "1");
        velmo::testkit::writeFile(dir / "#100%.txt", "2");
        fs::create_directories(dir / "folder");
    }
    // Waits until the stand-in has recorded a call (the viewer does not wait for an answer).
    std::string recordOnceCalled(const FakeDesktopService& manager) {
        spinUntil([&] { return !manager.record().empty(); }, 10s);
        return manager.record();
    }

    velmo::testkit::TempDir dir;
    std::string url = "file://" + dir.path().string();
};

TEST_F(DBusFileViewerTest, ShowsTheItemsInOrderAsFileUrlsWithFoldersEndingInASlash) {
    FakeDesktopService manager(FakeDesktopService::Kind::fileManager);
    if (!manager.problem().empty()) GTEST_SKIP() << manager.problem();
    DBusFileViewer viewer(manager.busAddress());
    viewer.revealAndSelect({});  // nothing to show: no call, so the one below is the first
    viewer.revealAndSelect({dir / "a b.txt", dir / "folder", dir / "#100%.txt"});
    EXPECT_EQ(recordOnceCalled(manager),
              "showitems startup='' count=3\n"
              "  " +
                  url +
                  "/a%20b.txt\n"
                  "  " +
                  url +
                  "/folder/\n"
                  "  " +
                  url + "/%23100%25.txt\n");
}

TEST_F(DBusFileViewerTest, UsesTheSessionBus) {
    FakeDesktopService manager(FakeDesktopService::Kind::fileManager);
    if (!manager.problem().empty()) GTEST_SKIP() << manager.problem();
    // Each test runs in a process of its own, whose session bus is not connected yet.
    ScopedEnvironment session("DBUS_SESSION_BUS_ADDRESS", manager.busAddress());
    DBusFileViewer().revealAndSelect({dir / "folder"});
    EXPECT_EQ(recordOnceCalled(manager), "showitems startup='' count=1\n  " + url + "/folder/\n");
}

TEST_F(DBusFileViewerTest, WithoutAFileManagerOrABusNothingHappensAndNothingWaits) {
    PrivateBus bus;
    if (!bus.problem().empty()) GTEST_SKIP() << bus.problem();
    const auto start = std::chrono::steady_clock::now();
    DBusFileViewer(bus.address()).revealAndSelect({dir / "a b.txt"});
    DBusFileViewer(std::string("unix:path=") + (dir / "no-bus").string()).revealAndSelect({dir / "a b.txt"});
    // Far less than the bus's time-out for an answer (25 s): the call is sent, not awaited.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

}  // namespace
