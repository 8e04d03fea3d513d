// Screenshots taken by the desktop through Debian's real portal frontend, in front of a stand-in
// desktop on a private session bus, and moved to the Desktop.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <filesystem>

#include "QtTestApp.h"
#include "platform/linux/PortalScreenCapturer.h"
#include "platform/linux/PosixProcessLauncher.h"
#include "platform/linux/QtMainLoop.h"
#include "testkit/FakeDesktopService.h"
#include "testkit/PrivateBus.h"
#include "testkit/ScopedEnvironment.h"
#include "testkit/TempDir.h"
#include "utilities/ScreenCaptureService.h"
#include "utilities/UtilityError.h"

using velmo::ScreenCaptureMode;
using velmo::ScreenCaptureService;
using velmo::SystemCommandContext;
using velmo::linux_tests::app;
using velmo::linux_tests::spinUntil;
using velmo::platform::Locations;
using velmo::platform::linux_impl::PortalScreenCapturer;
using velmo::platform::linux_impl::PosixProcessLauncher;
using velmo::platform::linux_impl::QtMainLoop;
using velmo::testkit::FakeDesktopService;
using velmo::testkit::TempDir;
namespace fs = std::filesystem;

namespace {

// The service over the portal on a bus of its own; each capture gives its error text, empty on success.
struct Screenshots {
    // Declared first, so it is destroyed last, and the folder is still there while the other
    // members go.
    TempDir home;
    QString name;
    QDBusConnection bus;
    std::shared_ptr<PortalScreenCapturer> capturer;
    std::unique_ptr<ScreenCaptureService> service;

    explicit Screenshots(const std::string& address)
        : name(QStringLiteral("velmo-screenshots-%1").arg(++counter())),
          bus(QDBusConnection::connectToBus(QString::fromStdString(address), name)),
          capturer(std::make_shared<PortalScreenCapturer>(bus)) {
        // HOME is the one location given, so the Desktop falls inside the temporary folder and the
        // user's own is not touched. The capture tool is passed as well, but with a capturer
        // present the screenshots come from the portal.
        service = std::make_unique<ScreenCaptureService>(
            SystemCommandContext{
                std::make_shared<PosixProcessLauncher>(), std::make_shared<QtMainLoop>(), {}},
            Locations::fromMap({{"HOME", home.path().string()}}), ScreenCaptureService::kCaptureTool,
            capturer);
    }
    // The service is let go before the capturer it holds, and both before the connection is
    // dropped.
    ~Screenshots() {
        service.reset();
        capturer.reset();
        QDBusConnection::disconnectFromBus(name);
    }
    static int& counter() {
        static int n = 0;
        return n;
    }
    // Turns the asynchronous capture into a plain call by spinning the event loop until the
    // completion has run. A wait that runs out fails the test, because the empty text alone would
    // look like success.
    std::string capture(ScreenCaptureMode mode) {
        bool done = false;
        std::string text;
        service->capture(mode, [&](std::exception_ptr error) {
            done = true;
            if (!error) return;
            // An exception_ptr cannot be looked into directly; rethrowing it is the way to reach
            // its text.
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                text = e.what();
            }
        });
        EXPECT_TRUE(spinUntil([&] { return done; }));
        return text;
    }
    void desktopWill(const QString& how) {
        auto call = QDBusMessage::createMethodCall(FakeDesktopService::kDesktopName, "/org/velmo/Test",
                                                   "org.velmo.Test", "SetScreenshot");
        call << how;
        ASSERT_EQ(bus.call(call).type(), QDBusMessage::ReplyMessage);
    }
    std::size_t desktopFileCount() const {
        // The Desktop need not exist before a first successful capture, and a directory_iterator
        // throws on a missing folder, so that case counts as 0.
        const fs::path desktop = home / "Desktop";
        if (!fs::exists(desktop)) return 0;
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(desktop), fs::directory_iterator()));
    }
};

// Counts by name prefix; rfind with position 0 matches at the start alone. Files from elsewhere
// may share the folder, so callers compare two counts instead of expecting 0.
std::size_t shmShots() {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator("/dev/shm"))
        if (entry.path().filename().string().rfind("velmo-test-shot-", 0) == 0) ++count;
    return count;
}

}  // namespace

TEST(PortalScreenCapturer, TheDesktopsScreenshotLandsOnTheDesktopAndLeavesItsPlace) {
    app();
    FakeDesktopService portal(FakeDesktopService::Kind::shortcutsPortal);
    if (!portal.problem().empty()) GTEST_SKIP() << portal.problem();
    Screenshots s(portal.busAddress());
    // The frontend says its desktop takes screenshots.
    int answers = 0;
    s.capturer->setAvailabilityHandler([&] { ++answers; });
    // The answer arrives over the bus, so the value stays empty until the event loop has run.
    ASSERT_TRUE(spinUntil([&] { return s.capturer->isAvailableInSession().has_value(); }));
    EXPECT_EQ(s.capturer->isAvailableInSession(), true);
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(s.capture(ScreenCaptureMode::fullScreen), "");
    EXPECT_EQ(s.capture(ScreenCaptureMode::area), "");
    EXPECT_EQ(s.capture(ScreenCaptureMode::window), "");
    // Full screen is taken without asking, while area and window both leave the choice to the
    // desktop's own dialog, which is why their requests look alike.
    EXPECT_EQ(portal.record(),
              "screenshot interactive=False\nscreenshot interactive=True\nscreenshot interactive=True\n");
    // Three captures in quick succession must give three files; a name used twice would leave
    // fewer.
    EXPECT_EQ(s.desktopFileCount(), 3u);
    // The portal's copy has to go as well, or each screenshot would stay behind in its folder.
    EXPECT_TRUE(fs::is_empty(portal.screenshotFolder()));

    // From /dev/shm, another file system: copied, and gone from there.
    const std::size_t before = shmShots();
    // A rename cannot cross file systems, so this exercises the other way of moving: copy the
    // file, then delete the source.
    s.desktopWill("shm");
    EXPECT_EQ(s.capture(ScreenCaptureMode::area), "");
    EXPECT_EQ(s.desktopFileCount(), 4u);
    EXPECT_EQ(shmShots(), before);
}

TEST(PortalScreenCapturer, ACancelAnUnusableFileOrNoPortalGiveTheirTexts) {
    app();
    FakeDesktopService portal(FakeDesktopService::Kind::shortcutsPortal);
    if (!portal.problem().empty()) GTEST_SKIP() << portal.problem();
    Screenshots s(portal.busAddress());
    // A cancel has its own text, while an empty file and a remote one share the text for a
    // screenshot that was not created.
    const struct {
        const char* how;
        std::string text;
    } cases[] = {
        {"cancel", "Screenshot dibatalin atau belum bisa disimpan."},
        {"empty", "File screenshot belum berhasil dibuat."},
        {"remote", "File screenshot belum berhasil dibuat."},
    };
    for (const auto& c : cases) {
        s.desktopWill(c.how);
        EXPECT_EQ(s.capture(ScreenCaptureMode::area), c.text) << c.how;
    }
    // No failed capture may leave a file behind, not even an empty or partly written one.
    EXPECT_EQ(s.desktopFileCount(), 0u);
    EXPECT_TRUE(fs::is_empty(portal.screenshotFolder()));

    velmo::testkit::PrivateBus bare;
    if (!bare.problem().empty()) GTEST_SKIP() << bare.problem();
    // No portal is not a cancel, and nothing about a capture tool that this session does not use; asked
    // before the answer came and after it, the same.
    const std::string noDesktop =
        "Nggak bisa di sesi desktop ini: desktop-nya nggak punya portal Screenshot buat ambil gambar layar.";
    Screenshots without(bare.address());
    // Runs straight after construction, before the event loop could deliver the session's answer,
    // so the capture has to cope with not knowing yet.
    EXPECT_EQ(without.capture(ScreenCaptureMode::fullScreen), noDesktop);
    ASSERT_TRUE(spinUntil([&] { return without.capturer->isAvailableInSession().has_value(); }));
    EXPECT_EQ(without.capturer->isAvailableInSession(), false);
    // Now the absence is already known, and the user must still read the same text.
    EXPECT_EQ(without.capture(ScreenCaptureMode::area), noDesktop);
}
